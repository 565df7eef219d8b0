#pragma once
// The forum's check-in, whichever mechanism the forum runs it with: the
// dsu_paulsign plugin, the k_misign plugin, the dc_signin plugin, or
// Discuz's own task system (a daily red packet). Each one reads today's
// state and the record from its page(s), builds the check-in request and
// classifies the answer; everything above (the day, the midnight, retries,
// history, the command and the window) is the same for each. The forum
// session does the HTTP: these are pure functions on page text.
#include "core/forum/CheckinSubmit.h"
#include "core/forum/ForumMoods.h"
#include "core/forum/SignPage.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace mechanism {

enum class Kind { DsuPaulsign, KMisign, DcSignin, DailyTask };

// The name settings and the command use: "dsu_paulsign", "k_misign",
// "dc_signin", "task".
QString nameOf(Kind kind);
std::optional<Kind> kindNamed(const QString& name);
// The name in the dialog's words ("签到插件 k_misign", "每日任务").
QString captionOf(Kind kind);

// One line of the member's record, as the mechanism's page states it
// ("连续签到", "3"). Values are bounded and free of control characters.
struct RecordLine {
    QString caption;
    QString value;
    bool operator==(const RecordLine&) const = default;
};

// What a mechanism's page(s) said about today and the member.
struct DayPage {
    // Guest: the page offers the login instead of the check-in.
    // Absent: the forum answers that the plugin is not there or switched off.
    enum Today { NotCheckedIn, CheckedIn, Guest, Absent, Unknown } today = Unknown;
    std::optional<QString> formhash; // what the check-in is sent with
    std::optional<QString> nickname;
    QList<RecordLine> record;        // the mechanism's own lines, in the page's order
    // The forum's calendar day of the last check-in, when the page names it.
    QDate lastCheckinDay;
    // The moods the forum offers (dsu_paulsign's and dc_signin's), in its order.
    QList<moods::Mood> moods;
    // dsu_paulsign: the page as the information panel reads it.
    std::optional<signpage::SignPage> signPage;
    // The daily task: the task the list offers to apply for.
    QString taskId;

    QString valueOf(const QString& caption) const;
};

// One request to the forum.
struct Request {
    QString address;
    QString method = QStringLiteral("GET");
    QString body;    // form-encoded, ASCII
    QString referer; // empty: the address itself
    // The mood sent: the member's, or the forum's first when the forum no
    // longer offers the member's (moodFellBack).
    QString mood;
    bool moodFellBack = false;
};

// The answer to a check-in, in the outcome kinds the session knows (the
// first six are those of the dsu_paulsign answer) and the ones the other
// mechanisms add.
struct Answer {
    enum Outcome {
        Success,
        AlreadyDone,
        GroupRefused,
        SentenceRefused,
        LoginGone,
        None,                // none of the mechanism's phrases
        GuestOrGroupRefused, // k_misign says the same to a guest and to a refused group: the login decides
        Blacklisted,
        MoodRefused,         // the forum does not know the mood sent
        StaleFormhash,       // the URL filter refused the form hash: a fresh one may pass
        Absent,              // the plugin is not there or switched off
        Unavailable,         // the task does not exist, or the forum's task system is closed
        OutsideHours,        // the plugin's time window is not open
    } outcome = None;
    std::optional<checkinsubmit::Reward> reward;
    // The plugin's own sentence for the outcomes that have one (bounded, plain).
    QString forumWords;
};

// What the member chose for a check-in: the mood is a key of the forum's
// list (dc_signin: its number); the sentence is prepared (trimmed, nickname
// filled in).
struct Choice {
    QString mood;
    QString sayMode = QStringLiteral("1");
    QString fastReply = QStringLiteral("1");
    QString sentence;
};

class Mechanism {
public:
    virtual ~Mechanism() = default;
    virtual Kind kind() const = 0;
    // The pages today's state and the record are read from, in this order.
    virtual QStringList pageAddresses(const QString& forumBase) const = 0;
    // pages[i] is the text of pageAddresses()[i]; an empty text stands for a
    // page that did not come.
    virtual DayPage read(const QStringList& pages) const = 0;
    // Nothing when the page gave nothing to send it with (no form hash, a
    // guest's page, no task offered).
    virtual std::optional<Request> checkinRequest(const QString& forumBase, const DayPage& page, const Choice& choice,
                                                  const QString& codePage) const = 0;
    virtual Answer classify(long status, const QString& text) const = 0;
};

std::unique_ptr<Mechanism> make(Kind kind);

// The forum's answer "插件不存在或已关闭": the plugin is not installed, or
// switched off.
bool saysAbsent(const QString& text);

// Discuz's URL filter refusing a request (HTTP 503, "您当前的访问请求当中含
// 有非法字符，已经被系统拒绝"). After a form hash was sent it means the hash
// is stale: read the page again and send once more.
bool isFilterRefusal(long status, const QString& text);
// What the member is told when the fresh form hash is refused too.
inline const QString filterRefusedStatus = QStringLiteral("论坛拒绝了请求：含有非法字符");

// ---- Which mechanism a forum runs ----

// A plugin's page as the forum answered it.
enum class Presence { Present, Absent, Unknown };
Presence presenceOf(bool received, long status, const QString& text);

// The plugins in the order they are preferred when the forum has several.
const QList<Kind>& detectionOrder();

struct Detection {
    std::optional<Kind> found;
    // True when every plugin before the found one (or every one, when none
    // was found) said it is absent; false when a page did not come, and the
    // forum has not said.
    bool settled = false;
    bool operator==(const Detection&) const = default;
};
// `answers[i]` is the presence of detectionOrder()[i]; a shorter list stands
// for pages not asked for. The first present plugin wins, but only when no
// plugin before it went unanswered.
Detection detect(const QList<Presence>& answers);

} // namespace mechanism
