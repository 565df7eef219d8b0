#include "core/command/CommandMain.h"

#include "core/command/CheckinCommand.h"
#include "core/command/Handover.h"
#include "core/command/Notify.h"
#include "core/command/ProfileAccess.h"
#include "core/config/AppConfig.h"
#include "core/files/FileLocks.h"
#include "core/net/CookieStore.h"
#include "core/forum/Countdown.h"
#include "core/history/History.h"
#include "core/notify/ForumWallClock.h"
#include "core/notify/UnattendedPushes.h"
#include "core/text/PlainText.h"
#include "core/terminal/Terminal.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

namespace command {
namespace {
void printOutcome(const Outcome& outcome)
{
    console::writeLine(stdout, printable(outcome.line));
}

using profile::printError;

int handOver(const FileLocks& locks, bool atMidnight)
{
    const handover::Answer answer = handover::checkIn(
        locks.socketPath(), atMidnight ? std::chrono::milliseconds(handover::nightLimit) : handover::checkInLimit, atMidnight);
    if (answer.outcome) {
        printOutcome(*answer.outcome);
        return answer.outcome->exitStatus;
    }
    if (answer.failure == handover::Failure::NoListener) {
        printOutcome({NotDone, QStringLiteral("另一个签到命令正在为这个配置签到，本次不签到")});
        return NotDone;
    }
    if (answer.failure == handover::Failure::OtherAccount) {
        printOutcome({NotDone, QStringLiteral("签到失败：交接管道由另一个账户的程序提供，没有把签到交给它")});
        return NotDone;
    }
    printOutcome({NotDone, QStringLiteral("签到失败：正在运行的窗口没有回答")});
    return NotDone;
}

// The pushes under way when the night has ended are waited for at most
// this long (their pauses are shortened to fit): the timer's run ends.
constexpr std::chrono::minutes pushWaitLimit{4};

void awaitPushes(UnattendedPushes& pushes)
{
    if (!pushes.busy())
        return;
    QEventLoop loop;
    QObject::connect(&pushes.notifier().sender(), &PushSender::allEnded, &loop, &QEventLoop::quit);
    QTimer::singleShot(pushWaitLimit, &loop, &QEventLoop::quit);
    if (pushes.busy())
        loop.exec();
    if (pushes.busy())
        printError(QStringLiteral("推送仍未完成，不再等待"));
}

// How long a failed night's balloon stays in the notification area.
constexpr std::chrono::seconds balloonShown{12};

// An unattended night that ended before any check-in was sent (no login
// held, the forum not answering, its clock never read) still goes into the
// history: the member reads there what the night did.
void recordUnsentNight(const AppConfig& config, const Outcome& outcome)
{
    HistoryEntry entry;
    entry.forumTime = QDateTime::currentDateTimeUtc();
    entry.localClock = true;
    entry.unattended = true;
    entry.byCommand = true;
    entry.outcome = outcome.exitStatus == NoLogin ? QStringLiteral("login-gone") : QStringLiteral("unreadable");
    entry.cause = outcome.line.left(200);
    if (!config.historyFile.isEmpty() && !history::append(config.historyFile, entry))
        printError(unableToWrite(config.historyFile));
}

// Seconds left to the forum's midnight, on one line of the terminal.
void showCountdown(int seconds)
{
    console::write(stderr, QString::asprintf("\r距论坛零点 %02d:%02d:%02d ", seconds / 3600, seconds / 60 % 60, seconds % 60));
}
} // namespace

QString printable(const QString& line) { return withoutControls(line); }

int run(const QString& profile, bool atMidnight)
{
    AppConfig config = AppConfig::defaults();
    config.useProfile(profile);
    for (const QString& problem : applyForumSettings(config))
        printError(problem);
    FileLocks locks({config.settingsPath(), config.cookieFile, config.historyFile});
    switch (locks.claim()) {
    case FileLocks::Claim::Held:
        break;
    case FileLocks::Claim::SettingsHeld:
        return handOver(locks, atMidnight);
    case FileLocks::Claim::FileShared:
    case FileLocks::Claim::Unusable:
        printOutcome({NotDone, locks.refusal() + QStringLiteral("，本次不签到")});
        return NotDone;
    }
    if (config.forumBase.isEmpty()) {
        printOutcome({NotDone, QStringLiteral("请在“参数设置”中填写论坛地址")});
        return NotDone;
    }
    const SettingsRecord settings = readSettings(settingsFileOf(config));

    // The clock outlives the session: a clock question still on the
    // session's thread at the end reads it.
    SystemClock clock;
    CookieStore cookies(config.cookieFile);
    ForumSession session(config, cookies);
    session.chooseMechanism(settings.mechanism, settings.dailyTask);
    CheckinCommand checkin(session, clock, choiceFrom(settings));
    LoginRenewal renewal(session, settingsFileOf(config), config.historyFile, true);
    checkin.setLoginRenewal(&renewal);
    QObject::connect(&checkin, &CheckinCommand::loginRenewed, [](const QString& line) { printError(line); });
    // The line on stdout says what the forum did; a file left unwritten
    // (the renewed login, the history) is said beside it.
    QObject::connect(&session, &ForumSession::fileNotWritten, [](const QString& path) { printError(unableToWrite(path)); });
    QObject::connect(&session, &ForumSession::forumMoved, [](const QString&, const QString& words) { printError(words); });
    // A check-in sent has its history entry from the session.
    bool sent = false;
    QObject::connect(&session, &ForumSession::checkInFinished, [&sent](const CheckinResult&) { sent = true; });
    Outcome outcome;
    bool finished = false;
    bool countdownShown = false;
    QObject::connect(&checkin, &CheckinCommand::finished, [&](const Outcome& o) {
        outcome = o;
        finished = true;
        QCoreApplication::exit(0);
    });
    // Whatever the forum's words carried, no cookie of the jar and not the
    // password reaches the output (nor the journal that keeps it).
    auto secrets = [&] { return cookies.secretValues() << settings.password; };
    QObject::connect(&checkin, &CheckinCommand::progress, [&](const QString& line, int exitStatus) {
        if (countdownShown)
            std::fputc('\n', stderr);
        countdownShown = false;
        printError(withoutSecrets(line, secrets()));
        if (atMidnight && !notify::outcome(config, withoutSecrets(line, secrets()), exitStatus))
            printError(QStringLiteral("通知命令无法启动"));
    });
    // The timer's night is unattended: its outcomes go to the push services
    // too, as the policy says, never a secret in them.
    std::unique_ptr<UnattendedPushes> pushes;
    bool toldFinal = false;
    // The policy's forum day and hours on the forum's own clock, not the machine's.
    ForumWallClock forumClock(clock);
    forumClock.follow(session);
    if (atMidnight) {
        pushes = std::make_unique<UnattendedPushes>(
            clock, [&forumClock] { return forumClock.now(); },
            UnattendedPushes::Profile{settingsFileOf(config), AppConfig::isDefaultProfile(profile) ? QStringLiteral("default") : profile,
                                      config.forumBase, config.historyFile});
        pushes->notifier().sender().setPauses({std::chrono::seconds(20), std::chrono::minutes(2)});
        QObject::connect(pushes.get(), &UnattendedPushes::pushFailed, [](const QString& line) { printError(line); });
        QObject::connect(pushes.get(), &UnattendedPushes::settingsProblem, [](const QString& line) { printError(line); });
        QObject::connect(&checkin.day(), &CheckinDay::outcomeForPush, pushes.get(), [&](UnattendedOutcome told) {
            told.text = withoutSecrets(told.text, secrets());
            toldFinal = toldFinal || told.final;
            pushes->outcome(told);
        });
        // 每日汇总 when no window runs: once the forum's clock was read (its
        // day and hour), and again at the end (a day that turned meanwhile).
        auto firstReading = std::make_shared<QMetaObject::Connection>();
        *firstReading = QObject::connect(&session, &ForumSession::forumTimeRead, pushes.get(), [&pushes, firstReading] {
            QObject::disconnect(*firstReading);
            pushes->digestIfDue();
        });
    }
    if (::isatty(STDERR_FILENO)) {
        QObject::connect(&checkin, &CheckinCommand::countdownChanged, [&](int seconds) {
            countdownShown = true;
            showCountdown(seconds);
        });
    }
    if (atMidnight)
        checkin.checkInAtMidnight();
    else
        checkin.checkInNow();
    if (!finished) // a refusal before anything was sent ends at once
        QCoreApplication::exec();
    if (countdownShown)
        std::fputc('\n', stderr);
    printOutcome({outcome.exitStatus, withoutSecrets(outcome.line, secrets())});
    // The timer's run is unattended: its outcome also goes to the member's
    // notify command.
    if (atMidnight && !notify::outcome(config, withoutSecrets(outcome.line, secrets()), outcome.exitStatus))
        printError(QStringLiteral("通知命令无法启动"));
    if (atMidnight && !sent && outcome.exitStatus != Done)
        recordUnsentNight(config, {outcome.exitStatus, withoutSecrets(outcome.line, secrets())});
    // A failed night with nobody to read its line (the task's program has
    // no console): told on the desktop. (No window runs: it would have
    // taken the night over.)
    if (atMidnight && outcome.exitStatus != Done && !console::hasReader(stdout))
        notify::balloon(QStringLiteral("青禾论坛签到机：今晚没有签到"), printable(withoutSecrets(outcome.line, secrets())),
                        balloonShown);
    if (pushes) {
        // A night the check-in day did not end itself (the login gone at the
        // start, the forum's clock never read) is the command's outcome.
        if (!toldFinal)
            pushes->outcome({withoutSecrets(outcome.line, secrets()), outcome.exitStatus,
                             forumClock.now().date(), true});
        pushes->digestIfDue();
        awaitPushes(*pushes);
    }
    return outcome.exitStatus;
}

} // namespace command
