// qinghe-checkin --import-login SOURCE: the forum's login taken from the
// member's browser (or a pasted string, or cookies.txt), checked with the
// forum at once and then held in the profile's cookie store.
#include "core/command/TerminalCommands.h"

#include "core/browser/LoginImport.h"
#include "core/command/CommandMain.h"
#include "core/command/ProfileAccess.h"
#include "core/net/CookieStore.h"
#include "core/terminal/Terminal.h"
#include "core/text/PlainText.h"

#include <QDateTime>
#include <QUrl>

#include <cstdio>
#include <unistd.h>

namespace command {
namespace {
using namespace command::profile;

constexpr qint64 maxInputBytes = 4 * 1024 * 1024;

// A pasted string comes from standard input, never from the command line
// (every process could read it there); typed into a terminal, it is not echoed.
std::optional<QByteArray> standardInput(Terminal& terminal)
{
    if (::isatty(STDIN_FILENO)) {
        const auto typed = terminal.askSecret(QStringLiteral("请粘贴论坛的 Cookie 字符串，然后回车："));
        if (!typed)
            return std::nullopt;
        return typed->toUtf8();
    }
    QByteArray bytes;
    char buffer[65536];
    for (ssize_t n; (n = ::read(STDIN_FILENO, buffer, sizeof buffer)) > 0;) {
        bytes.append(buffer, n);
        if (bytes.size() > maxInputBytes)
            break;
    }
    return bytes;
}

QList<QByteArray> storeLines(const QList<BrowserCookie>& cookies, qint64 now)
{
    QList<QByteArray> lines;
    for (const BrowserCookie& c : cookies)
        lines << browsercookies::storeLine(c, now);
    return lines;
}
} // namespace

int importLogin(const QString& profile, const QString& sourceWord, Terminal& terminal)
{
    const AppConfig config = configOf(profile);
    FileLocks locks({config.settingsPath(), config.cookieFile, config.historyFile});
    if (const auto refused = claimForWriting(config, locks))
        return *refused;
    if (config.forumBase.isEmpty()) {
        printError(QStringLiteral("请在“参数设置”中填写论坛地址"));
        return 1;
    }
    QByteArray input;
    if (sourceWord == u"-") {
        const auto read = standardInput(terminal);
        if (!read)
            return 2;
        input = *read;
    }
    const QString host = QUrl(config.forumBase).host();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const loginimport::Found found = loginimport::collect(loginimport::sourceNamed(sourceWord, input), host, now);
    if (!found.error.isEmpty()) {
        printError(printable(found.error));
        return 1;
    }
    QStringList secrets;
    for (const BrowserCookie& c : found.cookies)
        secrets << QString::fromUtf8(c.value);
    const QList<QByteArray> lines = storeLines(found.cookies, now);

    // The forum is asked first, on a jar of its own: what it does not
    // greet is not kept.
    CookieStore trial{QString()};
    trial.add(lines);
    ForumSession session(config, trial);
    session.probeLogin();
    const auto probe = awaitResult<ProbeResult>(session, &ForumSession::probeFinished);
    if (!probe || !probe->greeted) {
        printError(probe && !probe->unreachable.isEmpty() ? probe->unreachable : loginimport::notGreetedError);
        return probe && !probe->unreachable.isEmpty() ? 1 : 3;
    }
    CookieStore store(config.cookieFile);
    store.add(lines);
    if (!store.save()) {
        printError(unableToWrite(config.cookieFile));
        return 1;
    }
    // Held as a login made with 自动登录 is.
    if (!writeAutoLogin(settingsFileOf(config), true) || !writeLoggedOut(settingsFileOf(config), false))
        printError(unableToWrite(config.settingsPath()));
    const QString name = withoutSecrets(withoutControls(session.state().nickname).left(64), secrets);
    console::writeLine(stdout, QStringLiteral("登录成功：%1").arg(name));
    if (const auto warning = session.loginExpiryWarning())
        console::writeLine(stdout, *warning);
    return 0;
}

} // namespace command
