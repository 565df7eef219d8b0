#include "core/notify/MailPush.h"

#include "core/net/AbortSignal.h"
#include "core/net/HttpRequest.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUuid>
#include <curl/curl.h>

#include <cstring>

namespace {
QByteArray resolveForTesting;
QByteArray caForTesting;

struct Upload {
    QByteArray data;
    qsizetype sent = 0;
};

size_t readMail(char* buffer, size_t size, size_t count, void* source)
{
    auto* upload = static_cast<Upload*>(source);
    const size_t room = size * count;
    const size_t left = static_cast<size_t>(upload->data.size() - upload->sent);
    const size_t n = std::min(room, left);
    std::memcpy(buffer, upload->data.constData() + upload->sent, n);
    upload->sent += static_cast<qsizetype>(n);
    return n;
}

int checkAbort(void* abort, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return abort && static_cast<AbortSignal*>(abort)->aborted() ? 1 : 0;
}

QByteArray base64Lines(const QByteArray& bytes)
{
    const QByteArray all = bytes.toBase64();
    QByteArray out;
    for (qsizetype at = 0; at < all.size(); at += 76)
        out += all.mid(at, 76) + "\r\n";
    return out;
}

QByteArray encodedWord(const QString& text) { return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?="; }

// No line break may reach a header line.
QString headerSafe(QString text)
{
    text.remove(u'\r');
    text.remove(u'\n');
    return text;
}

QString loginUser(const PushTarget& t) { return t.credential.section(u':', 0, 0); }
QString loginPassword(const PushTarget& t) { return t.credential.section(u':', 1); }
} // namespace

void setMailResolveForTesting(const QString& entry) { resolveForTesting = entry.toUtf8(); }
void setMailCaForTesting(const QString& pemFile) { caForTesting = pemFile.toUtf8(); }

QString mailFrom(const PushTarget& t) { return loginUser(t); }
QString mailRecipient(const PushTarget& t) { return t.mailTo.isEmpty() ? loginUser(t) : t.mailTo; }

QByteArray mailText(const QString& from, const QString& to, const PushMessage& message, const QDateTime& nowUtc)
{
    const QByteArray domain = from.section(u'@', 1).toUtf8();
    QByteArray mail;
    mail += "Date: " + nowUtc.toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    mail += "From: <" + headerSafe(from).toUtf8() + ">\r\n";
    mail += "To: <" + headerSafe(to).toUtf8() + ">\r\n";
    mail += "Subject: " + encodedWord(message.title()) + "\r\n";
    mail += "Message-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + "@"
            + (domain.isEmpty() ? QByteArray("qinghe-checkin") : domain) + ">\r\n";
    mail += "MIME-Version: 1.0\r\n";
    mail += "Content-Type: text/plain; charset=UTF-8\r\n";
    mail += "Content-Transfer-Encoding: base64\r\n";
    mail += "\r\n";
    mail += base64Lines(message.text().toUtf8());
    return mail;
}

bool mailTlsRequired(const QUrl& server)
{
    const QString host = server.host().toLower();
    if (host == u"localhost")
        return false;
    static const QRegularExpression loopbackV4(QStringLiteral("^127\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$"));
    return host != u"::1" && !loopbackV4.match(host).hasMatch();
}

PushAttempt sendMail(const PushTarget& t, const PushMessage& message, const QDateTime& nowUtc, AbortSignal* abort)
{
    using Result = PushAttempt::Result;
    ensureCurlReady();
    const QUrl server(t.server);
    if (t.server.isEmpty() || serverProblem(PushKind::Mail, t.server))
        return {Result::Refused, QStringLiteral("没有设置邮件服务器")};
    CURL* curl = curl_easy_init();
    if (!curl)
        return {Result::Failed, QStringLiteral("the mail client could not be created")};
    const QByteArray url = t.server.toUtf8();
    const QByteArray user = loginUser(t).toUtf8();
    const QByteArray password = loginPassword(t).toUtf8();
    const QByteArray from = "<" + mailFrom(t).toUtf8() + ">";
    const QByteArray to = "<" + mailRecipient(t).toUtf8() + ">";
    Upload upload{mailText(mailFrom(t), mailRecipient(t), message, nowUtc)};

    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(mailTlsRequired(server) ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    curl_slist* recipients = curl_slist_append(nullptr, to.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &readMail);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 15000L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 30000L);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &checkAbort);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, abort);
    curl_slist* resolve = resolveForTesting.isEmpty() ? nullptr : curl_slist_append(nullptr, resolveForTesting.constData());
    curl_easy_setopt(curl, CURLOPT_RESOLVE, resolve);
    if (!caForTesting.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caForTesting.constData());

    const CURLcode rc = curl_easy_perform(curl);
    long reply = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply);
    curl_easy_cleanup(curl);
    curl_slist_free_all(recipients);
    curl_slist_free_all(resolve);

    switch (rc) {
    case CURLE_OK: return {Result::Delivered, {}};
    case CURLE_LOGIN_DENIED: return {Result::Refused, QStringLiteral("邮件服务器拒绝了登录（用户名或密码不对）")};
    case CURLE_USE_SSL_FAILED: return {Result::Refused, QStringLiteral("邮件服务器不支持 STARTTLS 加密：请改用 smtps://")};
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        if (reply >= 500)
            return {Result::Refused, QStringLiteral("邮件服务器拒绝了邮件（%1）").arg(reply)};
        break;
    case CURLE_ABORTED_BY_CALLBACK: return {Result::Failed, QStringLiteral("已取消")};
    case CURLE_COULDNT_CONNECT: return {Result::Failed, QStringLiteral("连接被拒绝")};
    case CURLE_OPERATION_TIMEDOUT: return {Result::Failed, QStringLiteral("超时")};
    case CURLE_COULDNT_RESOLVE_HOST: return {Result::Failed, QStringLiteral("找不到主机")};
    default: break;
    }
    if (reply >= 500 && reply < 600)
        return {Result::Refused, QStringLiteral("邮件服务器拒绝了邮件（%1）").arg(reply)};
    return {Result::Failed, QString::fromUtf8(curl_easy_strerror(rc))};
}
