#include "core/browser/LoginImport.h"

#include <QFile>

namespace loginimport {
namespace {
constexpr qint64 maxTextBytes = 4 * 1024 * 1024;

Found fromCookies(const QList<BrowserCookie>& cookies, const QString& host, qint64 now)
{
    const browsercookies::Selection s = browsercookies::selectLogin(cookies, host, now);
    return {s.cookies, s.problem, s.loginExpiry};
}

Found fromText(const QByteArray& text, const QString& host, qint64 now)
{
    if (browsercookies::looksLikeCookiesTxt(text))
        return fromCookies(browsercookies::parseCookiesTxt(text), host, now);
    const QList<BrowserCookie> pasted = browsercookies::parsePasted(QString::fromUtf8(text), host, now);
    if (pasted.isEmpty())
        return {{}, QStringLiteral("没有读到 Cookie：请粘贴“名称=值; 名称=值”形式的字符串"), 0};
    return fromCookies(pasted, host, now);
}

browserstores::Browser guessedBrowser(const QString& path)
{
    const QString p = path.toLower();
    if (p.contains(QStringLiteral("google-chrome")) || p.contains(QStringLiteral("google/chrome")))
        return browserstores::Browser::Chrome;
    if (p.contains(QStringLiteral("edge")))
        return browserstores::Browser::Edge;
    return browserstores::Browser::Chromium;
}
} // namespace

Source sourceNamed(const QString& word, const QByteArray& standardInput)
{
    Source s;
    if (const auto browser = browserstores::browserNamed(word)) {
        s.kind = Source::Kind::Browser;
        s.browser = *browser;
    } else if (word == u"-") {
        s.kind = Source::Kind::Text;
        s.text = standardInput;
    } else {
        s.kind = Source::Kind::File;
        s.path = word;
    }
    return s;
}

Found collect(const Source& source, const QString& host, qint64 now, const browserstores::KeyringPassword& keyring)
{
    switch (source.kind) {
    case Source::Kind::Text:
        return fromText(source.text, host, now);
    case Source::Kind::File: {
        QFile file(source.path);
        if (!file.open(QIODevice::ReadOnly))
            return {{}, QStringLiteral("无法读取 %1：%2").arg(source.path, file.errorString()), 0};
        if (browserstores::isDatabase(file.peek(16))) {
            file.close();
            if (!browserstores::databasesReadable())
                return {{}, browserstores::notReadableHere, 0};
            const browserstores::Read read = browserstores::readStore(source.path, guessedBrowser(source.path), host, keyring);
            if (!read.error.isEmpty())
                return {{}, read.error, 0};
            return fromCookies(read.cookies, host, now);
        }
        if (file.size() > maxTextBytes)
            return {{}, QStringLiteral("%1 太大，不是 cookies.txt").arg(source.path), 0};
        return fromText(file.readAll(), host, now);
    }
    case Source::Kind::Browser: {
        const QString name = browserstores::browserName(source.browser);
        if (!browserstores::databasesReadable())
            return {{}, browserstores::notReadableHere, 0};
        const QList<browserstores::StoreFile> stores = browserstores::find(source.browser);
        if (stores.isEmpty())
            return {{}, QStringLiteral("没有找到 %1 的 Cookie 数据库（这个账户没有用过 %1？）").arg(name), 0};
        Found first;
        for (const browserstores::StoreFile& store : stores) {
            const browserstores::Read read = browserstores::readStore(store.path, source.browser, host, keyring);
            Found found = read.error.isEmpty() ? fromCookies(read.cookies, host, now) : Found{{}, read.error, 0};
            if (found.error.isEmpty())
                return found;
            if (first.error.isEmpty())
                first = found;
        }
        return first;
    }
    }
    return {};
}

} // namespace loginimport
