#include "core/command/TerminalCommands.h"

#include "core/command/ProfileAccess.h"
#include "core/forum/Countdown.h"
#include "core/forum/ForumTime.h"
#include "core/history/DayMarks.h"
#include "core/history/History.h"
#include "core/net/CookieStore.h"
#include "core/text/PlainText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include "core/terminal/Terminal.h"

#include <cstdio>

namespace command {
namespace {
using namespace command::profile;

// On the forum's clock, named so, and the machine's beside it where it differs.
QString shownTime(const QDateTime& utc) { return forumtime::dateAndClock(utc); }

// How an attempt was made, after its line: " [零点]", " [补签]", or nothing by hand.
QString kindMark(const HistoryEntry& entry)
{
    switch (daymarks::kindOf(entry)) {
    case DayMark::Kind::AtMidnight: return QStringLiteral(" [零点]");
    case DayMark::Kind::CaughtUp: return QStringLiteral(" [补签]");
    default: return {};
    }
}

// The check-in plugin in use, as chosen or as found on the forum.
QString mechanismLine(const ForumSession& session, const SettingsRecord& settings)
{
    const bool automatic = !mechanism::kindNamed(settings.mechanism);
    const auto used = session.mechanismInUse();
    QString line = QStringLiteral("签到方式：");
    if (used)
        line += mechanism::nameOf(*used) + (automatic ? QStringLiteral("（自动找到）") : QString());
    else
        line += automatic ? QStringLiteral("自动（论坛上没有找到签到插件）") : settings.mechanism;
    if (settings.dailyTask)
        line += QStringLiteral("，另领每日任务");
    return line;
}

} // namespace

// An attempt of the history in the member's words; one that never had the
// forum's answer says why instead of a failure.
QString outcomeWords(const HistoryEntry& entry)
{
    static const QHash<QString, QString> words{
        {QStringLiteral("success"), QStringLiteral("签到成功")},
        {QStringLiteral("confirmed"), QStringLiteral("签到成功（论坛已记录）")},
        {QStringLiteral("already"), QStringLiteral("今日已经签到")},
        {QStringLiteral("group-refused"), QStringLiteral("用户组不允许签到")},
        {QStringLiteral("sentence-refused"), QStringLiteral("签到语句被拒绝")},
        {QStringLiteral("unreadable"), QStringLiteral("签到失败：论坛的回答无法识别")},
        {QStringLiteral("login-gone"), QStringLiteral("登录已失效")},
        {QStringLiteral("push-failed"), QStringLiteral("通知未送达")},
        {QStringLiteral("login-renewed"), QStringLiteral("登录已自动更新")},
        {QStringLiteral("blacklisted"), QStringLiteral("签到黑名单中")},
        {QStringLiteral("mood-refused"), QStringLiteral("心情被拒绝")},
        {QStringLiteral("filter-refused"), QStringLiteral("论坛拒绝了请求：含有非法字符")},
        {QStringLiteral("outside-hours"), QStringLiteral("不在签到时间内")},
        {QStringLiteral("no-plugin"), QStringLiteral("论坛没有签到插件")},
    };
    if (entry.outcome == u"unreadable" && !entry.cause.isEmpty())
        return (entry.answered ? QStringLiteral("签到失败：") : QStringLiteral("未送达：")) + entry.cause;
    if (entry.outcome == u"push-failed" && !entry.cause.isEmpty())
        return entry.cause; // "推送失败（钉钉）：…"
    const QString word = words.value(entry.outcome, QStringLiteral("结果不明"));
    return entry.answered ? word + QStringLiteral("（") + entry.cause + QStringLiteral("）") : word;
}

TodayLine todayOf(const std::optional<DayResult>& day, bool daily)
{
    if (!day || !day->received) {
        // A page that came but could not be read (no check-in form while the
        // login page still greets) says so; one that did not come, why.
        const QString why = !day                        ? QStringLiteral("论坛没有回答")
                            : !day->unreadable.isEmpty() ? day->unreadable
                            : !day->unreachable.isEmpty() ? day->unreachable
                                                          : QStringLiteral("论坛没有回答");
        return {QStringLiteral("今日签到：无法得知（%1）").arg(why), QStringLiteral("day-unknown")};
    }
    // The page had no form and the login page no longer greets: the login
    // lapsed since the probe a moment ago.
    if (day->loginGone)
        return {QStringLiteral("今日签到：无法得知（登录已失效，请用 qinghe-checkin --login 登录）"), QStringLiteral("login-gone"), 3};
    if (day->checkedIn)
        return {QStringLiteral("今日签到：已签到"), {}};
    return {daily ? QStringLiteral("今日签到：未签到（现在签到：qinghe-checkin --check-in）")
                  : QStringLiteral("今日签到：未签到（零点签到关着，今天不会自动签到；现在签到：qinghe-checkin --check-in）"),
            QStringLiteral("not-checked-in")};
}
const char* kindWord(DayMark::Kind kind)
{
    switch (kind) {
    case DayMark::Kind::ByHand: return "by-hand";
    case DayMark::Kind::AtMidnight: return "at-midnight";
    case DayMark::Kind::CaughtUp: return "caught-up";
    case DayMark::Kind::Missed: return "missed";
    case DayMark::Kind::NotTried: break;
    }
    return "not-tried";
}

// The same 30 days as the text's line of marks, one object per day.
QJsonObject lastDaysJson(const std::vector<DayMark>& marks, const QDate& today)
{
    QJsonArray days;
    for (const DayMark& m : marks)
        days.append(QJsonObject{{QStringLiteral("day"), m.day.toString(Qt::ISODate)},
                                {QStringLiteral("mark"), QString(daymarks::markOf(m.kind))},
                                {QStringLiteral("kind"), QString::fromLatin1(kindWord(m.kind))}});
    return {{QStringLiteral("marks"), daymarks::line(marks)},
            {QStringLiteral("streak"), daymarks::streak(marks)},
            {QStringLiteral("thisMonth"), daymarks::doneInMonth(marks, today)},
            {QStringLiteral("days"), days}};
}

int showStatus(const QString& profile, bool json)
{
    const AppConfig config = configOf(profile);
    const SettingsRecord settings = readSettings(settingsFileOf(config));
    QJsonObject o{{QStringLiteral("profile"), config.profile.isEmpty() ? QStringLiteral("default") : config.profile},
                  {QStringLiteral("forum"), config.forumBase},
                  {QStringLiteral("daily"), settings.dailyMidnight}};
    QStringList lines{QStringLiteral("论坛：%1").arg(config.forumBase.isEmpty() ? QStringLiteral("未设置") : config.forumBase)};
    QString state;
    int status = 0;
    QString movedTo; // the https address the forum's pages came from
    // The forum's clock when its page told it, this machine's otherwise.
    QDateTime forumNow = QDateTime::currentDateTimeUtc();
    if (config.forumBase.isEmpty()) {
        state = QStringLiteral("no-forum");
        status = 1;
    } else {
        // A look only: the cookie file stays as the profile's owner wrote it.
        CookieStore cookies(config.cookieFile, true);
        ForumSession session(config, cookies);
        session.chooseMechanism(settings.mechanism, settings.dailyTask);
        // Only a look: a forum that moved is said, its new address written by the next check-in.
        session.setAdoptsMoves(false);
        session.probeLogin();
        const auto probe = awaitResult<ProbeResult>(session, &ForumSession::probeFinished);
        if (probe)
            movedTo = probe->movedTo;
        const auto expiry = cookies.loginExpiry(QUrl(config.forumBase).host());
        const bool loginGone = probe && probe->answered && !probe->greeted;
        // The cookie file may still date a login the forum no longer knows.
        if (expiry && !loginGone)
            o.insert(QStringLiteral("loginHeldUntil"), QDateTime::fromSecsSinceEpoch(*expiry, Qt::UTC).toString(Qt::ISODate));
        if (!probe || !probe->answered) {
            state = QStringLiteral("unreachable");
            status = 1;
            lines << QStringLiteral("会员：无法得知（%1）").arg(probe && !probe->unreachable.isEmpty() ? probe->unreachable
                                                                                                      : QStringLiteral("论坛没有回答"));
        } else if (loginGone) {
            state = QStringLiteral("login-gone");
            status = 3;
            lines << QStringLiteral("会员：未登录（请用 qinghe-checkin --login 登录）");
        } else {
            state = QStringLiteral("ok");
            const QString nickname = withoutControls(session.state().nickname);
            o.insert(QStringLiteral("member"), nickname);
            lines << QStringLiteral("会员：%1%2").arg(nickname,
                                                   expiry ? QStringLiteral("（登录保持到 %1）")
                                                                .arg(shownTime(QDateTime::fromSecsSinceEpoch(*expiry, Qt::UTC)))
                                                          : QString());
            session.readDay();
            const auto day = awaitResult<DayResult>(session, &ForumSession::dayRead);
            if (day && movedTo.isEmpty())
                movedTo = day->movedTo;
            lines << mechanismLine(session, settings);
            if (const auto used = session.mechanismInUse())
                o.insert(QStringLiteral("mechanism"), mechanism::nameOf(*used));
            o.insert(QStringLiteral("task"), settings.dailyTask);
            const TodayLine today = todayOf(day, settings.dailyMidnight);
            lines << today.line;
            if (!today.state.isEmpty()) {
                state = today.state;
                status = today.status;
            }
            if (day && day->received && !day->loginGone) {
                o.insert(QStringLiteral("checkedInToday"), day->checkedIn);
                if (day->forumDate.isValid())
                    forumNow = day->forumDate;
                const QDateTime now = forumNow;
                const QDateTime next = now.addMSecs(countdown::msToNextForumDay(now.toMSecsSinceEpoch()));
                if (settings.dailyMidnight)
                    o.insert(QStringLiteral("nextCheckin"), next.toString(Qt::ISODate));
                lines << (settings.dailyMidnight ? QStringLiteral("零点签到：开，下一次 %1").arg(shownTime(next))
                                                 : QStringLiteral("零点签到：关"));
            } else {
                lines << (settings.dailyMidnight ? QStringLiteral("零点签到：开") : QStringLiteral("零点签到：关"));
            }
        }
    }
    // The pages came through a redirect to https; a post to the address in
    // the profile is answered with one: not all is well until it is adopted.
    if (!movedTo.isEmpty()) {
        lines << QStringLiteral("论坛已改用 %1，下一次签到或登录时地址会更新（现在更新：qinghe-checkin --set forum=%1）").arg(movedTo);
        o.insert(QStringLiteral("movedTo"), movedTo);
        if (status != 3) { // a lapsed login stays the first thing to mend
            state = QStringLiteral("forum-moved");
            status = 1;
        }
    }
    o.insert(QStringLiteral("state"), state);
    const QDate forumToday = countdown::forumDay(forumNow);
    const auto monthEntries = history::read(config.historyFile, forumNow.addDays(-31));
    lines << daymarks::statusLine(monthEntries, forumToday);
    o.insert(QStringLiteral("lastDays"), lastDaysJson(daymarks::lastDays(monthEntries, forumToday, 30), forumToday));
    QJsonArray recent;
    const auto entries = history::read(config.historyFile, QDateTime::currentDateTimeUtc().addDays(-7));
    if (!entries.empty())
        lines << QStringLiteral("最近的签到：");
    for (size_t i = entries.size() > 5 ? entries.size() - 5 : 0; i < entries.size(); ++i) {
        const HistoryEntry& e = entries[i];
        QJsonObject attempt{{QStringLiteral("time"), e.forumTime.toString(Qt::ISODate)},
                            {QStringLiteral("outcome"), withoutControls(e.outcome)},
                            {QStringLiteral("unattended"), e.unattended},
                            {QStringLiteral("kind"), QString::fromLatin1(kindWord(daymarks::kindOf(e)))},
                            {QStringLiteral("reward"), withoutControls(e.reward)}};
        if (!e.cause.isEmpty())
            attempt.insert(QStringLiteral("cause"), withoutControls(e.cause));
        recent.append(attempt);
        lines << QStringLiteral("  %1 %2%3%4").arg(shownTime(e.forumTime), outcomeWords(e),
                                                  e.reward.isEmpty() ? QString() : QStringLiteral("（%1）").arg(e.reward),
                                                  kindMark(e));
    }
    o.insert(QStringLiteral("recent"), recent);
    o.insert(QStringLiteral("exitStatus"), status);
    if (json)
        console::writeLine(stdout, QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
    else
        for (const QString& line : lines)
            console::writeLine(stdout, withoutControls(line));
    return status;
}

} // namespace command
