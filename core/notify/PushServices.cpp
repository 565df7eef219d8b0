#include "core/notify/PushServices.h"

#include "core/net/AbortSignal.h"
#include "core/net/HttpRequest.h"
#include "core/notify/MailPush.h"
#include "core/text/PlainText.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QUrl>

namespace {
// A push never holds anything up for long: one attempt ends within this.
constexpr long attemptLimitMs = 20000;

const QString jsonType = QStringLiteral("application/json; charset=utf-8");

// Splits "A:B" at the first colon (at the last for Telegram, whose token
// holds one itself); B is empty when there is no colon.
QPair<QString, QString> split(const QString& value, bool atLast = false)
{
    const qsizetype at = atLast ? value.lastIndexOf(u':') : value.indexOf(u':');
    if (at < 0)
        return {value, {}};
    return {value.left(at), value.mid(at + 1)};
}

QString encoded(const QString& part) { return QString::fromLatin1(QUrl::toPercentEncoding(part)); }

QByteArray json(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

QString fullText(const PushMessage& m) { return m.title() + u'\n' + m.text(); }

// Server酱³ keys ("sctp<number>t...") have their own host per number.
std::optional<QString> serverChan3Number(const QString& key)
{
    static const QRegularExpression shape(QStringLiteral("^sctp(\\d+)t"));
    const auto match = shape.match(key);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

QString base(const PushTarget& t)
{
    QString b = t.serverOrDefault();
    while (b.endsWith(u'/'))
        b.chop(1);
    return b;
}
} // namespace

const std::vector<PushServiceInfo>& pushServices()
{
    static const std::vector<PushServiceInfo> all{
        {PushKind::Telegram, QStringLiteral("Telegram"), QStringLiteral("telegram"), QStringLiteral("BOT_TOKEN:CHAT_ID"),
         QStringLiteral("https://api.telegram.org")},
        {PushKind::WeCom, QStringLiteral("企业微信"), QStringLiteral("wecom"), QStringLiteral("KEY (the group bot's webhook key)"),
         QStringLiteral("https://qyapi.weixin.qq.com")},
        {PushKind::DingTalk, QStringLiteral("钉钉"), QStringLiteral("dingtalk"), QStringLiteral("ACCESS_TOKEN[:SECRET]"),
         QStringLiteral("https://oapi.dingtalk.com")},
        {PushKind::Feishu, QStringLiteral("飞书"), QStringLiteral("feishu"), QStringLiteral("HOOK_ID[:SECRET]"),
         QStringLiteral("https://open.feishu.cn")},
        {PushKind::Bark, QStringLiteral("Bark"), QStringLiteral("bark"), QStringLiteral("DEVICE_KEY"), QStringLiteral("https://api.day.app")},
        {PushKind::Ntfy, QStringLiteral("ntfy"), QStringLiteral("ntfy"), QStringLiteral("TOPIC[:ACCESS_TOKEN]"), QStringLiteral("https://ntfy.sh")},
        {PushKind::Gotify, QStringLiteral("Gotify"), QStringLiteral("gotify"), QStringLiteral("APP_TOKEN (with notify.gotify-server)"), {}},
        {PushKind::ServerChan, QStringLiteral("Server酱"), QStringLiteral("serverchan"), QStringLiteral("SENDKEY"),
         QStringLiteral("https://sctapi.ftqq.com")},
        {PushKind::PushPlus, QStringLiteral("pushplus"), QStringLiteral("pushplus"), QStringLiteral("TOKEN"), QStringLiteral("https://www.pushplus.plus")},
        {PushKind::Mail, QStringLiteral("邮件"), QStringLiteral("mail"), QStringLiteral("USER:PASSWORD (with notify.mail-server, notify.mail-to)"), {}},
        {PushKind::Webhook, QStringLiteral("网址"), QStringLiteral("webhook"), QStringLiteral("URL (a JSON post)"), {}},
    };
    return all;
}

const PushServiceInfo& serviceInfo(PushKind kind)
{
    for (const PushServiceInfo& info : pushServices())
        if (info.kind == kind)
            return info;
    return pushServices().back();
}

QString PushTarget::serverOrDefault() const { return server.isEmpty() ? serviceInfo(kind).publicServer : server; }

QStringList PushTarget::secrets() const
{
    QStringList parts{credential};
    const auto [first, second] = split(credential, kind == PushKind::Telegram);
    for (const QString& part : {first, second})
        if (part.size() >= 4 && (kind != PushKind::Telegram || part != second)) // a chat id is not a secret
            parts << part;
    if (kind == PushKind::Webhook) {
        // A hook's address often carries its token in the path or the query.
        const QUrl url(credential);
        for (const QString& piece : url.path().split(u'/', Qt::SkipEmptyParts) + url.query().split(u'&', Qt::SkipEmptyParts))
            if (piece.size() >= 8)
                parts << piece.section(u'=', -1);
    }
    parts.removeDuplicates();
    return parts;
}

std::optional<QString> credentialProblem(PushKind kind, const QString& credential)
{
    static const QRegularExpression token(QStringLiteral("^[A-Za-z0-9._~-]{1,200}$"));
    static const QRegularExpression telegramToken(QStringLiteral("^\\d{1,20}:[A-Za-z0-9_-]{10,100}$"));
    static const QRegularExpression chat(QStringLiteral("^(-?\\d{1,20}|@[A-Za-z0-9_]{4,64})$"));
    const PushServiceInfo& info = serviceInfo(kind);
    const QString shapeWords = QStringLiteral("%1 的设置应为 %2").arg(info.caption, info.shape.section(u' ', 0, 0));
    const auto [first, second] = split(credential, kind == PushKind::Telegram);
    switch (kind) {
    case PushKind::Telegram:
        if (!telegramToken.match(first).hasMatch() || !chat.match(second).hasMatch())
            return shapeWords + QStringLiteral("（机器人令牌形如 123456:ABC…，聊天 ID 为数字或 @频道名）");
        return std::nullopt;
    case PushKind::DingTalk:
    case PushKind::Feishu:
    case PushKind::Ntfy:
        if (!token.match(first).hasMatch() || (credential.contains(u':') && !token.match(second).hasMatch()))
            return shapeWords;
        return std::nullopt;
    case PushKind::Mail: {
        const QString user = first;
        if (user.isEmpty() || second.isEmpty() || user.size() > 200 || second.size() > 200
            || user.contains(QRegularExpression(QStringLiteral("[\\s<>,;\"]")))
            || second.contains(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f]"))))
            return shapeWords + QStringLiteral("（用户名与密码之间用冒号分开）");
        return std::nullopt;
    }
    case PushKind::Webhook: {
        const QUrl url(credential, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty() || credential.size() > 900)
            return QStringLiteral("网址 的设置应为 http:// 或 https:// 开头的地址");
        return std::nullopt;
    }
    default:
        if (!token.match(credential).hasMatch())
            return shapeWords;
        return std::nullopt;
    }
}

std::optional<QString> serverProblem(PushKind kind, const QString& server)
{
    const QUrl url(server, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const bool mail = kind == PushKind::Mail;
    const bool schemeOk = mail ? (scheme == u"smtp" || scheme == u"smtps") : (scheme == u"http" || scheme == u"https");
    if (!url.isValid() || !schemeOk || url.host().isEmpty() || url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty()
        || url.port() == 0 || (mail && url.path().size() > 1))
        return mail ? QStringLiteral("邮件服务器应为 smtps://主机[:端口]（或要求 STARTTLS 的 smtp://主机[:端口]）")
                    : QStringLiteral("%1 的服务器地址应为 http:// 或 https:// 开头的地址（不带查询）").arg(serviceInfo(kind).caption);
    return std::nullopt;
}

QByteArray dingTalkSignature(qint64 timestampMs, const QString& secret)
{
    const QByteArray toSign = QByteArray::number(timestampMs) + '\n' + secret.toUtf8();
    return QMessageAuthenticationCode::hash(toSign, secret.toUtf8(), QCryptographicHash::Sha256).toBase64();
}

QByteArray feishuSignature(qint64 timestampSeconds, const QString& secret)
{
    const QByteArray key = QByteArray::number(timestampSeconds) + '\n' + secret.toUtf8();
    return QMessageAuthenticationCode::hash(QByteArray(), key, QCryptographicHash::Sha256).toBase64();
}

PushRequest buildPushRequest(const PushTarget& t, const PushMessage& m, const QDateTime& nowUtc)
{
    PushRequest r;
    r.headers << QPair<QString, QString>{QStringLiteral("Content-Type"), jsonType};
    const QString b = base(t);
    switch (t.kind) {
    case PushKind::Telegram: {
        // https://core.telegram.org/bots/api#sendmessage
        const auto [token, chat] = split(t.credential, true);
        r.url = b + QStringLiteral("/bot") + encoded(token).replace(QStringLiteral("%3A"), QStringLiteral(":")) + QStringLiteral("/sendMessage");
        r.body = json({{QStringLiteral("chat_id"), chat}, {QStringLiteral("text"), fullText(m)}});
        break;
    }
    case PushKind::WeCom:
        r.url = b + QStringLiteral("/cgi-bin/webhook/send?key=") + encoded(t.credential);
        r.body = json({{QStringLiteral("msgtype"), QStringLiteral("text")},
                       {QStringLiteral("text"), QJsonObject{{QStringLiteral("content"), fullText(m)}}}});
        break;
    case PushKind::DingTalk: {
        const auto [token, secret] = split(t.credential);
        r.url = b + QStringLiteral("/robot/send?access_token=") + encoded(token);
        if (!secret.isEmpty()) {
            const qint64 ms = nowUtc.toMSecsSinceEpoch();
            r.url += QStringLiteral("&timestamp=%1&sign=%2")
                         .arg(ms)
                         .arg(QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(dingTalkSignature(ms, secret)))));
        }
        r.body = json({{QStringLiteral("msgtype"), QStringLiteral("text")},
                       {QStringLiteral("text"), QJsonObject{{QStringLiteral("content"), fullText(m)}}}});
        break;
    }
    case PushKind::Feishu: {
        const auto [hook, secret] = split(t.credential);
        r.url = b + QStringLiteral("/open-apis/bot/v2/hook/") + encoded(hook);
        QJsonObject body{{QStringLiteral("msg_type"), QStringLiteral("text")},
                         {QStringLiteral("content"), QJsonObject{{QStringLiteral("text"), fullText(m)}}}};
        if (!secret.isEmpty()) {
            const qint64 seconds = nowUtc.toSecsSinceEpoch();
            body.insert(QStringLiteral("timestamp"), QString::number(seconds));
            body.insert(QStringLiteral("sign"), QString::fromLatin1(feishuSignature(seconds, secret)));
        }
        r.body = json(body);
        break;
    }
    case PushKind::Bark:
        // The key in the body (POST /push), not in the path.
        r.url = b + QStringLiteral("/push");
        r.body = json({{QStringLiteral("device_key"), t.credential},
                       {QStringLiteral("title"), m.title()},
                       {QStringLiteral("body"), m.text()},
                       {QStringLiteral("group"), QStringLiteral("qinghe-checkin")}});
        break;
    case PushKind::Ntfy: {
        // Published as JSON to the server's root, the topic in the body.
        const auto [topic, accessToken] = split(t.credential);
        r.url = b + u'/';
        if (!accessToken.isEmpty())
            r.headers << QPair<QString, QString>{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + accessToken};
        r.body = json({{QStringLiteral("topic"), topic}, {QStringLiteral("title"), m.title()}, {QStringLiteral("message"), m.text()},
                       {QStringLiteral("priority"), m.exitStatus == 0 || m.test ? 3 : 4}});
        break;
    }
    case PushKind::Gotify:
        r.url = b + QStringLiteral("/message");
        r.headers << QPair<QString, QString>{QStringLiteral("X-Gotify-Key"), t.credential};
        r.body = json({{QStringLiteral("title"), m.title()}, {QStringLiteral("message"), m.text()}, {QStringLiteral("priority"), 5}});
        break;
    case PushKind::ServerChan: {
        const auto number = serverChan3Number(t.credential);
        if (t.server.isEmpty() && number)
            r.url = QStringLiteral("https://%1.push.ft07.com/send/%2.send").arg(*number, encoded(t.credential));
        else
            r.url = b + (number ? QStringLiteral("/send/") : QStringLiteral("/")) + encoded(t.credential) + QStringLiteral(".send");
        r.headers = {{QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded")}};
        r.body = "title=" + QUrl::toPercentEncoding(m.title()) + "&desp=" + QUrl::toPercentEncoding(m.text().replace(u'\n', QStringLiteral("\n\n")));
        break;
    }
    case PushKind::PushPlus:
        r.url = b + QStringLiteral("/send");
        r.body = json({{QStringLiteral("token"), t.credential},
                       {QStringLiteral("title"), m.title()},
                       {QStringLiteral("content"), m.text()},
                       {QStringLiteral("template"), QStringLiteral("txt")}});
        break;
    case PushKind::Webhook:
        r.url = t.credential;
        r.body = json({{QStringLiteral("profile"), m.profile.isEmpty() ? QStringLiteral("default") : m.profile},
                       {QStringLiteral("forum"), m.forum},
                       {QStringLiteral("outcome"), m.outcomeLine()},
                       {QStringLiteral("exit_status"), m.exitStatus},
                       {QStringLiteral("time"), m.forumTime.isValid() ? m.forumTime.toString(Qt::ISODate) : QString()},
                       {QStringLiteral("test"), m.test},
                       {QStringLiteral("title"), m.title()},
                       {QStringLiteral("text"), m.text()}});
        break;
    case PushKind::Mail:
        break; // not HTTP: see MailPush
    }
    return r;
}

namespace {
// The service's own words for a refusal, bounded.
QString serviceWords(PushKind kind, const QJsonObject& o, const QByteArray& body)
{
    QStringList keys;
    switch (kind) {
    case PushKind::Telegram: keys = {QStringLiteral("description")}; break;
    case PushKind::WeCom:
    case PushKind::DingTalk: keys = {QStringLiteral("errmsg")}; break;
    case PushKind::Feishu: keys = {QStringLiteral("msg"), QStringLiteral("StatusMessage")}; break;
    case PushKind::Gotify: keys = {QStringLiteral("errorDescription"), QStringLiteral("error")}; break;
    case PushKind::Ntfy: keys = {QStringLiteral("error")}; break;
    case PushKind::PushPlus: keys = {QStringLiteral("msg")}; break;
    default: keys = {QStringLiteral("message"), QStringLiteral("msg"), QStringLiteral("error")}; break;
    }
    for (const QString& key : keys)
        if (const QString words = o.value(key).toVariant().toString(); !words.isEmpty())
            return readableText(words, 120);
    return readableText(QString::fromUtf8(body.left(2000)), 120);
}

bool accepted(PushKind kind, long status, const QJsonObject& o)
{
    if (status < 200 || status > 299)
        return false;
    switch (kind) {
    case PushKind::Telegram: return o.value(QStringLiteral("ok")).toBool();
    case PushKind::WeCom:
    case PushKind::DingTalk: return o.contains(QStringLiteral("errcode")) && o.value(QStringLiteral("errcode")).toInt(-1) == 0;
    case PushKind::Feishu:
        return (o.contains(QStringLiteral("code")) && o.value(QStringLiteral("code")).toInt(-1) == 0)
               || (o.contains(QStringLiteral("StatusCode")) && o.value(QStringLiteral("StatusCode")).toInt(-1) == 0);
    case PushKind::Bark:
    case PushKind::PushPlus: return o.value(QStringLiteral("code")).toInt(-1) == 200;
    case PushKind::ServerChan: return o.contains(QStringLiteral("code")) && o.value(QStringLiteral("code")).toInt(-1) == 0;
    case PushKind::Ntfy:
    case PushKind::Gotify:
    case PushKind::Webhook:
    case PushKind::Mail: return true;
    }
    return false;
}
} // namespace

PushAttempt judgeAnswer(PushKind kind, long status, const QByteArray& body)
{
    using Result = PushAttempt::Result;
    const QJsonObject o = QJsonDocument::fromJson(body.left(64 * 1024)).object();
    if (accepted(kind, status, o))
        return {Result::Delivered, {}};
    if (status == 429 || status >= 500)
        return {Result::Failed, QStringLiteral("HTTP %1").arg(status)};
    QString words = serviceWords(kind, o, body);
    if (status < 200 || status > 299)
        words = words.isEmpty() ? QStringLiteral("HTTP %1").arg(status) : QStringLiteral("HTTP %1：%2").arg(status).arg(words);
    return {Result::Refused, words.isEmpty() ? QStringLiteral("服务没有接受") : words};
}

PushAttempt deliverOnce(const PushTarget& target, const PushMessage& message, AbortSignal* abort)
{
    PushAttempt attempt;
    if (target.kind == PushKind::Mail) {
        attempt = sendMail(target, message, QDateTime::currentDateTimeUtc(), abort);
    } else {
        const PushRequest request = buildPushRequest(target, message, QDateTime::currentDateTimeUtc());
        try {
            HttpRequest http(nullptr, abort);
            http.open(QStringLiteral("POST"), request.url);
            for (const auto& [name, value] : request.headers)
                http.setRequestHeader(name, value);
            http.setTimeLimit(attemptLimitMs);
            http.send(request.body, true);
            attempt = judgeAnswer(target.kind, http.status(), http.responseBody());
        } catch (const HttpError& e) {
            attempt = {PushAttempt::Result::Failed, plainReason(e)};
        } catch (const std::exception& e) {
            attempt = {PushAttempt::Result::Failed, QString::fromUtf8(e.what())};
        }
    }
    attempt.reason = withoutSecrets(attempt.reason, target.secrets());
    return attempt;
}
