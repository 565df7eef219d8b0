#pragma once
#include <QString>
#include <optional>

struct ForumState;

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

// The form body: "formhash=..&qdxq=..&qdmode=..&todaysay=..&fastreply=..".
// The sentence is only used in mode "1".
QString buildBody(const ForumState& state, const QString& sentence, const QString& codePage);

struct Answer {
    enum Outcome { Success, AlreadyDone, GroupRefused, SentenceRefused, None } outcome = None;
    std::optional<QString> reward;
};
Answer classify(const QString& answer);

QString successStatus(const QString& reward);
inline const QString alreadyDoneStatus = QStringLiteral("您今日已经签到");
inline const QString groupRefusedStatus = QStringLiteral("您的用户组不允许签到");
inline const QString sentenceRefusedStatus = QStringLiteral("语句限制最少3个,最多50个中文字数");
inline const QString notLoggedInWarning = QStringLiteral("请先登录后获取信息");
inline const QString emptySentenceWarning = QStringLiteral("请输入签到的语句");

} // namespace checkinsubmit
