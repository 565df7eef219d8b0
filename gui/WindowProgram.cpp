#include "gui/WindowProgram.h"

#include "core/command/Notify.h"
#include "core/command/WatchCommand.h"
#include "core/settings/Settings.h"

namespace {
QString profileName(const AppConfig& config)
{
    return AppConfig::isDefaultProfile(config.profile) ? QStringLiteral("default") : config.profile;
}
} // namespace

WindowProgram::WindowProgram(AppConfig& config, Clock& clock)
    : config_(config), cookies_(config.cookieFile), session_(config, cookies_), midnight_(session_, clock),
      day_(session_, midnight_, clock, {}), window_(config, session_, midnight_, day_), forumClock_(clock),
      pushes_(clock, [this] { return forumClock_.now(); }, {settingsFileOf(config), profileName(config), config.forumBase, config.historyFile}),
      morning_(session_, day_, clock, [this] { return forumClock_.now(); }, command::watchedDayFile(config.historyFile),
               [this] { return readNotifySettings(settingsFileOf(config_)).watchHour; }),
      handover_(session_, day_, clock)
{
    // The policies count the forum's day and hours on the forum's own clock.
    forumClock_.follow(session_);
    // Every unattended outcome also goes to the member's notify command.
    QObject::connect(&day_, &CheckinDay::unattendedOutcome, &window_, [this](const QString& line, int exitStatus) {
        if (!notify::outcome(config_, line, exitStatus))
            qWarning("%s", qUtf8Printable(QStringLiteral("通知命令无法启动")));
    });
    // ... and to the profile's push services, as the policy says; a push
    // that did not go is said in the status panel (and kept in the history).
    pushes_.follow(day_);
    QObject::connect(&pushes_, &UnattendedPushes::pushFailed, &window_, &MainWindow::showMessage);
    QObject::connect(&pushes_, &UnattendedPushes::settingsProblem, &window_, &MainWindow::showMessage);
    QObject::connect(&session_, &ForumSession::forumChanged, &pushes_, [this] { pushes_.setForum(session_.config().forumBase); });
    // The morning's look while the window runs, as --watch does from the timer.
    QObject::connect(&morning_, &MorningWatch::notDone, &window_, [this](const QString& line, int exitStatus) {
        onMorningNotDone(line, exitStatus);
    });
    // The command's hand-overs are the server's; the window shows what the session and the day do.
    handover_.setChoiceSource([this] { return window_.shownChoice(); });
    QObject::connect(&handover_, &HandoverServer::refused, &window_, &MainWindow::showMessage);
}

void WindowProgram::onMorningNotDone(const QString& line, int exitStatus)
{
    window_.showMessage(line);
    pushes_.pushNow(line, exitStatus);
    if (!notify::outcome(config_, line, exitStatus))
        qWarning("%s", qUtf8Printable(QStringLiteral("通知命令无法启动")));
}
