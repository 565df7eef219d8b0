#pragma once
#include "core/forum/ForumMoods.h"

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

// The check-in page: today's state, the form hash, the nickname and the
// member's record filled into the information template.
namespace signpage {

QString address(const QString& forumBase);

// The information panel's template, with its twelve placeholders.
QString infoTemplate();
// What the information panel shows while no record is known (before a
// login, after a logout, when the page could not be read): never the bare
// placeholders.
QString idleInfo();

struct SignPage {
    enum Today { NotCheckedIn, CheckedIn, Unknown } today = Unknown;
    std::optional<QString> formhash;
    std::optional<QString> nickname;
    QString info; // the template filled from this page
    // Which markup the counts were read in.
    enum Markup { NoCounts, Classic, Plugin48 } markup = NoCounts;
    QString creditName; // the reward's credit name when the page names one other than the template's
    // The day of the member's last check-in, on the forum's calendar: the
    // page writes "您上次签到时间:2026-12-16 00:00" in the member's own time
    // zone (its footer names it: "GMT+9, 2026-12-17 10:46"); invalid when
    // the page does not say, or says only a date in a zone other than the
    // forum's.
    QDate lastCheckinDay;
    // The zone the page writes its times in, minutes east of GMT (the
    // forum's UTC+8 when the footer does not say).
    int shownOffsetMinutes = forumOffsetMinutes;
    static constexpr int forumOffsetMinutes = 8 * 60;
    // Another check-in plugin's record, line by line (caption, value) in its
    // page's order; empty for dsu_paulsign, whose record is `info`.
    QList<QPair<QString, QString>> lines;
    // The moods the forum's check-in offers, in its order (empty: not read).
    QList<moods::Mood> moods;
};

// The zone a page's footer names ("GMT+9, 2026-12-17 10:46", "GMT, ..." for
// UTC, "GMT-3.5, ..."), minutes east of GMT.
std::optional<int> shownOffsetMinutes(const QString& page);

SignPage read(const QString& page, const QString& infoTemplate);

// Replaces the first occurrence of placeholder, exactly as written.
QString replaceFirst(const QString& text, const QString& placeholder, const QString& value);

inline const QString notCheckedInStatus = QStringLiteral("未签到");
inline const QString checkedInStatus = QStringLiteral("已签到");

} // namespace signpage
