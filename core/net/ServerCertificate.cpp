#include "core/net/ServerCertificate.h"

#include "core/net/HttpRequest.h"
#include "core/text/PlainText.h"

#include <QCryptographicHash>
#include <QLocale>
#include <QRegularExpression>
#include <QUrl>
#include <curl/curl.h>

namespace {
// libcurl prints certificate dates as OpenSSL does ("Dec  8 05:00:00 2026
// GMT"), or, over Schannel, from the certificate itself ("2026-12-08 05:00:00 GMT").
QDateTime certificateDate(const QString& text)
{
    const QString date = text.simplified();
    for (const char* format : {"MMM d HH:mm:ss yyyy 'GMT'", "yyyy-MM-dd HH:mm:ss 'GMT'", "yyyy-MM-dd HH:mm:ss"}) {
        QDateTime utc = QLocale::c().toDateTime(date, QString::fromLatin1(format));
        if (utc.isValid()) {
            utc.setTimeSpec(Qt::UTC);
            return utc;
        }
    }
    return {};
}

// "IP Address:127.0.0.1, DNS:forum.example.org" -> its names.
QStringList alternativeNames(const QString& text)
{
    QStringList names;
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) {
        const qsizetype colon = part.indexOf(u':');
        const QString kind = part.left(colon).trimmed();
        if (colon > 0 && (kind == u"DNS" || kind.startsWith(u"IP")))
            names << part.mid(colon + 1).trimmed().toLower();
    }
    return names;
}

QString commonNameOf(const QString& subject)
{
    // "O=Qinghe Test; CN=127.0.0.1" or "O = x, CN = y": the value after the last CN.
    const qsizetype at = subject.lastIndexOf(QStringLiteral("CN"));
    if (at < 0)
        return {};
    QString rest = subject.mid(at + 2).trimmed();
    if (!rest.startsWith(u'='))
        return {};
    rest = rest.mid(1).trimmed();
    const qsizetype end = rest.indexOf(QRegularExpression(QStringLiteral("[,;/]")));
    return (end < 0 ? rest : rest.left(end)).trimmed().toLower();
}

QString shortDate(const QDateTime& utc) { return utc.isValid() ? utc.toString(QStringLiteral("yyyy-MM-dd")) : QStringLiteral("未知"); }
} // namespace

QString ServerCertificate::fingerprint() const
{
    if (der.isEmpty())
        return {};
    const QByteArray hex = QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex().toUpper();
    QStringList pairs;
    for (qsizetype i = 0; i < hex.size(); i += 2)
        pairs << QString::fromLatin1(hex.mid(i, 2));
    return pairs.join(u':');
}

QByteArray ServerCertificate::pem() const
{
    QByteArray out = "-----BEGIN CERTIFICATE-----\n";
    const QByteArray base64 = der.toBase64();
    for (qsizetype i = 0; i < base64.size(); i += 64)
        out += base64.mid(i, 64) + '\n';
    return out + "-----END CERTIFICATE-----\n";
}

std::optional<ServerCertificate> ServerCertificate::fromPem(const QByteArray& pem)
{
    const QByteArray begin = "-----BEGIN CERTIFICATE-----", end = "-----END CERTIFICATE-----";
    const qsizetype from = pem.indexOf(begin), to = pem.indexOf(end);
    if (from < 0 || to < from)
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(pem.mid(from + begin.size(), to - from - begin.size()).simplified().replace(' ', ""),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    ServerCertificate c;
    c.der = decoded.decoded;
    return c;
}

bool ServerCertificate::covers(const QString& host) const
{
    QString wanted = host.toLower();
    if (wanted.startsWith(u'[') && wanted.endsWith(u']'))
        wanted = wanted.mid(1, wanted.size() - 2);
    // An address (IPv4 digits and dots, or IPv6) is never matched by a wildcard.
    static const QRegularExpression addressPattern(QStringLiteral("^[0-9.]+$|:"));
    const bool address = addressPattern.match(wanted).hasMatch();
    for (const QString& name : names) {
        if (name == wanted)
            return true;
        // A wildcard covers exactly one label.
        if (!address && name.startsWith(QStringLiteral("*.")) && wanted.endsWith(name.mid(1))
            && !wanted.left(wanted.size() - name.size() + 1).contains(u'.') && wanted.size() > name.size() - 1)
            return true;
    }
    return false;
}

std::optional<ServerCertificate> serverCertificateOf(const curl_certinfo* info)
{
    if (!info || info->num_of_certs < 1)
        return std::nullopt;
    ServerCertificate c;
    QString commonName;
    for (const curl_slist* field = info->certinfo[0]; field; field = field->next) {
        const QString line = QString::fromUtf8(field->data);
        const qsizetype colon = line.indexOf(u':');
        if (colon <= 0)
            continue;
        // (OpenSSL's libcurl says "Start date", its own certificate reader "Start Date".)
        const QString key = line.left(colon).toLower(), value = line.mid(colon + 1);
        if (key == u"subject")
            c.subject = value.trimmed();
        else if (key == u"issuer")
            c.issuer = value.trimmed();
        else if (key == u"start date")
            c.notBefore = certificateDate(value);
        else if (key == u"expire date")
            c.notAfter = certificateDate(value);
        else if (key == u"x509v3 subject alternative name")
            c.names = alternativeNames(value);
        else if (key == u"cert")
            if (auto read = ServerCertificate::fromPem(value.toLatin1()))
                c.der = read->der;
    }
    if (c.names.isEmpty())
        if (const QString cn = commonNameOf(c.subject); !cn.isEmpty())
            c.names << cn;
    if (c.der.isEmpty())
        return std::nullopt;
    return c;
}

std::optional<ServerCertificate> lookAtCertificate(const QString& url, long timeLimitMs)
{
    ensureCurlReady();
    CURL* h = curl_easy_init();
    if (!h)
        return std::nullopt;
    const QByteArray address = url.toUtf8();
    curl_easy_setopt(h, CURLOPT_URL, address.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    // Only the handshake: the request is never written.
    curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(h, CURLOPT_CERTINFO, 1L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeLimitMs);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeLimitMs);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    std::optional<ServerCertificate> seen;
    if (curl_easy_perform(h) == CURLE_OK) {
        curl_certinfo* info = nullptr;
        if (curl_easy_getinfo(h, CURLINFO_CERTINFO, &info) == CURLE_OK)
            seen = serverCertificateOf(info);
    }
    curl_easy_cleanup(h);
    return seen;
}

QString TlsProblem::words() const
{
    switch (kind) {
    case Kind::Untrusted: return QStringLiteral("论坛的证书不受信任");
    case Kind::Expired: return QStringLiteral("论坛的证书已过期（到 %1）").arg(shortDate(certificate ? certificate->notAfter : QDateTime()));
    case Kind::WrongName: {
        const QString names = certificate ? readableText(withoutControls(certificate->names.join(QStringLiteral("、"))), 120) : QString();
        return QStringLiteral("论坛的证书属于另一个网站（%1）").arg(names.isEmpty() ? QStringLiteral("未知") : names);
    }
    case Kind::Changed:
        return QStringLiteral("论坛的证书已更换，与信任的不同（信任的 SHA-256 %1，现在的 %2），没有连接")
            .arg(pinnedFingerprint, certificate ? certificate->fingerprint() : QString());
    case Kind::Failed: break;
    }
    return QStringLiteral("与论坛的加密连接失败：") + readableText(withoutControls(clientWords), 200);
}

QString TlsProblem::wordsWithClient() const
{
    if (kind == Kind::Failed || clientWords.isEmpty())
        return words();
    return words() + QStringLiteral("（") + readableText(withoutControls(clientWords), 200) + QStringLiteral("）");
}

TlsProblem tlsProblemOf(const QString& host, const QString& clientWords, const std::optional<ServerCertificate>& seen,
                        const QString& pinnedFingerprint, const QDateTime& nowUtc)
{
    TlsProblem p;
    p.clientWords = clientWords;
    p.host = host;
    p.certificate = seen;
    p.pinnedFingerprint = pinnedFingerprint;
    if (!seen)
        p.kind = TlsProblem::Kind::Failed;
    else if (seen->notAfter.isValid() && seen->notAfter < nowUtc)
        p.kind = TlsProblem::Kind::Expired;
    else if (!seen->covers(host))
        p.kind = TlsProblem::Kind::WrongName;
    else if (!pinnedFingerprint.isEmpty() && seen->fingerprint() != pinnedFingerprint)
        p.kind = TlsProblem::Kind::Changed;
    else if (!pinnedFingerprint.isEmpty()) {
        // The very certificate trusted, still refused: the client's library
        // does not take it alone (never asked about again).
        p.kind = TlsProblem::Kind::Failed;
        p.clientWords = QStringLiteral("信任的证书没有被加密库接受（%1）").arg(clientWords);
    }
    else if (seen->notBefore.isValid() && seen->notBefore > nowUtc)
        p.kind = TlsProblem::Kind::Failed; // not valid yet: libcurl's words say so
    else
        p.kind = TlsProblem::Kind::Untrusted;
    return p;
}
