#include "core/browser/BrowserCookie.h"

#include <QDateTime>

namespace browsercookies {
namespace {
// RFC 6265's cookie-name: a token; its value: no blanks, quotes aside, no
// ";" "," "\" and no controls. Anything else would break the store's line.
bool validName(const QString& name)
{
    if (name.isEmpty() || name.size() > 256)
        return false;
    for (QChar c : name)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f || QStringLiteral("()<>@,;:\\\"/[]?={}").contains(c))
            return false;
    return true;
}

bool validValue(const QByteArray& value)
{
    if (value.size() > 4096)
        return false;
    for (char c : value) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7f || c == ';' || c == ',' || c == '\\' || c == '"')
            return false;
    }
    return true;
}

bool validCookie(const BrowserCookie& c)
{
    if (!validName(c.name) || !validValue(c.value) || c.domain.isEmpty() || !c.path.startsWith(u'/'))
        return false;
    for (const QString& field : {c.domain, c.path})
        for (QChar ch : field)
            if (ch.unicode() <= 0x20 || ch.unicode() == 0x7f)
                return false;
    return true;
}

bool isLoginName(const QString& name) { return name.endsWith(QStringLiteral("_auth")); }

QString dateText(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}
} // namespace

QList<BrowserCookie> parsePasted(const QString& text, const QString& host, qint64 now)
{
    QString s = text;
    s.replace(u'\r', u' ').replace(u'\n', u' ').replace(u'\t', u' ');
    s = s.trimmed();
    if (s.size() >= 2 && (s.front() == u'"' || s.front() == u'\'') && s.back() == s.front())
        s = s.mid(1, s.size() - 2).trimmed();
    if (s.startsWith(QStringLiteral("cookie:"), Qt::CaseInsensitive))
        s = s.mid(7).trimmed();
    QList<BrowserCookie> cookies;
    for (const QString& part : s.split(u';', Qt::SkipEmptyParts)) {
        const QString pair = part.trimmed();
        const qsizetype eq = pair.indexOf(u'=');
        if (eq <= 0)
            continue;
        BrowserCookie c;
        c.domain = host.toLower();
        c.name = pair.left(eq).trimmed();
        c.value = pair.mid(eq + 1).trimmed().toUtf8();
        c.expiry = now + heldSeconds;
        cookies << c;
    }
    return cookies;
}

bool looksLikeCookiesTxt(const QByteArray& content)
{
    for (const QByteArray& raw : content.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith("# Netscape HTTP Cookie File") || line.startsWith("# HTTP Cookie File"))
            return true;
        if (line.isEmpty() || (line.startsWith('#') && !line.startsWith("#HttpOnly_")))
            continue;
        return raw.count('\t') >= 6;
    }
    return false;
}

QList<BrowserCookie> parseCookiesTxt(const QByteArray& content)
{
    QList<BrowserCookie> cookies;
    for (QByteArray line : content.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        BrowserCookie c;
        if (line.startsWith("#HttpOnly_")) {
            c.httpOnly = true;
            line.remove(0, 10);
        } else if (line.startsWith('#') || line.trimmed().isEmpty()) {
            continue;
        }
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() < 7)
            continue;
        bool numeric = false;
        c.domain = QString::fromUtf8(fields[0]).toLower();
        c.path = QString::fromUtf8(fields[2]);
        c.secure = fields[3].toUpper() == "TRUE";
        c.expiry = fields[4].toLongLong(&numeric);
        c.name = QString::fromUtf8(fields[5]);
        c.value = fields.mid(6).join('\t');
        if (numeric)
            cookies << c;
    }
    return cookies;
}

bool sentTo(const BrowserCookie& cookie, const QString& host)
{
    const QString h = host.toLower();
    QString domain = cookie.domain.toLower();
    if (domain.startsWith(u'.'))
        domain.remove(0, 1);
    return !domain.isEmpty() && (h == domain || h.endsWith(u'.' + domain));
}

Selection selectLogin(const QList<BrowserCookie>& cookies, const QString& host, qint64 now)
{
    Selection s;
    std::optional<qint64> expiredLogin;
    bool loginFound = false;
    for (const BrowserCookie& c : cookies) {
        if (!sentTo(c, host) || !validCookie(c))
            continue;
        const bool expired = c.expiry != 0 && c.expiry <= now;
        if (isLoginName(c.name)) {
            if (expired) {
                expiredLogin = std::max(expiredLogin.value_or(0), c.expiry);
                continue;
            }
            loginFound = true;
            s.loginExpiry = c.expiry;
        }
        if (!expired)
            s.cookies << c;
    }
    if (!loginFound) {
        s.cookies.clear();
        s.problem = expiredLogin
                        ? QStringLiteral("浏览器中论坛的登录已于 %1 过期，请先在浏览器中重新登录论坛").arg(dateText(*expiredLogin))
                        : QStringLiteral("没有找到论坛（%1）的登录 Cookie（…_auth），请先在浏览器中登录论坛").arg(host);
    }
    return s;
}

QByteArray storeLine(const BrowserCookie& c, qint64 now)
{
    const qint64 expiry = c.expiry == 0 ? now + heldSeconds : c.expiry;
    const bool domainCookie = c.domain.startsWith(u'.');
    QByteArray line = c.httpOnly ? QByteArrayLiteral("#HttpOnly_") : QByteArray();
    line += c.domain.toUtf8() + '\t' + (domainCookie ? "TRUE" : "FALSE") + '\t' + c.path.toUtf8() + '\t'
            + (c.secure ? "TRUE" : "FALSE") + '\t' + QByteArray::number(expiry) + '\t' + c.name.toUtf8() + '\t' + c.value;
    return line;
}

} // namespace browsercookies
