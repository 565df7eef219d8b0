#include "core/command/ProfileAccess.h"

#include "core/text/PlainText.h"

#include "core/terminal/Terminal.h"

#include <cstdio>

namespace command::profile {

AppConfig configOf(const QString& profile)
{
    AppConfig config = AppConfig::defaults();
    config.useProfile(profile);
    applyForumSettings(config);
    return config;
}

// Errors carry the forum's words (refusals, the caught-up day's line).
void printError(const QString& line)
{
    console::writeLine(stderr, QStringLiteral("qinghe-checkin: ") + withoutControls(line));
}

std::optional<int> claimForWriting(const AppConfig& config, FileLocks& locks)
{
    if (!config.ensureSettingsDir()) {
        printError(unableToWrite(config.settingsPath()));
        return 1;
    }
    switch (locks.claim()) {
    case FileLocks::Claim::Held:
        return std::nullopt;
    case FileLocks::Claim::SettingsHeld:
        printError(QStringLiteral("这个配置的窗口或签到命令正在运行，请先关闭它"));
        return 1;
    case FileLocks::Claim::FileShared:
    case FileLocks::Claim::Unusable:
        printError(locks.refusal());
        return 1;
    }
    return 1;
}

QString encodingName(const QString& codePage)
{
    if (codePage.isEmpty())
        return {};
    return codePage == u"UTF-8" ? QStringLiteral("UTF-8") : QStringLiteral("GBK");
}

void settle(ForumSession& session)
{
    if (session.isIdle())
        return;
    QEventLoop loop;
    QObject::connect(&session, &ForumSession::idle, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace command::profile
