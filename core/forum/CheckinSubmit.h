#pragma once
#include <QString>
#include <optional>

// The check-in post and the forum's answer to it.
namespace checkinsubmit {

QString postAddress(const QString& forumBase);
QString referer(const QString& forumBase);
QString spaceAddress(const QString& forumBase, const QString& memberId);

// The mood codes in the order of the mood buttons.
const QStringList& moodCodes();

// The own sentence made ready to send: trimmed, with the first "{昵称}"
// replaced by the nickname when one is known; nullopt when it is empty.
std::optional<QString> prepareSentence(const QString& typed, const QString& nickname);

// The twenty sentences one of which the sentence starts as, when the member
// has saved none.
const QStringList& defaultSentences();
QString randomDefaultSentence();

// What the member chose for the check-in.
struct Choice {
    QString mood = QStringLiteral("kx"); // one of moodCodes()
    QString sayMode = QStringLiteral("1"); // "1" own sentence, "2" quick sentence
    QString fastReply = QStringLiteral("1"); // 1-based number of the quick sentence
    QString sentence;                      // the own sentence as typed
};

// The form body: "formhash=..&qdxq=..&qdmode=..&todaysay=..&fastreply..".
// The prepared sentence is only used in mode "1".
QString buildBody(const QString& formhash, const Choice& choice, const QString& preparedSentence,
                  const QString& codePage);

// What a successful check-in earned, in the forum's own credit names; the
// first members of the day get an extra reward.
struct Reward {
    QString credit;
    QString amount;
    QString extraCredit; // empty: no extra reward
    QString extraAmount;
};

struct Answer {
    // LoginGone: the forum no longer knows the member (a login that lapsed).
    enum Outcome { Success, AlreadyDone, GroupRefused, SentenceRefused, LoginGone, None } outcome = None;
    std::optional<Reward> reward;
};
Answer classify(const QString& answer);

// "签到成功!获得 金钱 7" and, with an extra reward, "，额外奖励 金钱 9".
QString successStatus(const Reward& reward);
// An answer that is none of the four: the forum's own words, or that it gave none.
QString unreadableStatus(const QString& forumText);
inline const QString confirmedStatus = QStringLiteral("签到成功!论坛已记录今日的签到");
inline const QString alreadyDoneStatus = QStringLiteral("您今日已经签到");
inline const QString groupRefusedStatus = QStringLiteral("您的用户组不允许签到");
inline const QString sentenceRefusedStatus = QStringLiteral("语句限制最少3个,最多50个中文字数");
inline const QString notLoggedInWarning = QStringLiteral("请先登录后获取信息");
// The forum no longer knows the member: a held login that lapsed.
inline const QString loginLapsedWarning = QStringLiteral("登录已失效，请重新登录");
inline const QString emptySentenceWarning = QStringLiteral("请输入签到的语句");

} // namespace checkinsubmit
