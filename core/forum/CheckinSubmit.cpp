#include "core/forum/CheckinSubmit.h"

#include <QRandomGenerator>

#include "core/forum/SignPage.h"
#include "core/net/FormEncode.h"
#include "core/net/MatchFirst.h"
#include "core/net/CodePage.h"
#include "core/text/Trim.h"

#include <QStringList>

namespace checkinsubmit {

QString postAddress(const QString& forumBase)
{
    return forumBase + QStringLiteral("/plugin.php?id=dsu_paulsign:sign&operation=qiandao&infloat=1&inajax=1");
}

QString referer(const QString& forumBase) { return signpage::address(forumBase); }

QString spaceAddress(const QString& forumBase, const QString& memberId)
{
    return forumBase + QStringLiteral("/space-uid-") + memberId + QStringLiteral(".html");
}

const QStringList& moodCodes()
{
    static const QStringList codes = {"kx", "ng", "ym", "wl", "nu", "ch", "fd", "yl", "shuai"};
    return codes;
}

std::optional<QString> prepareSentence(const QString& typed, const QString& nickname)
{
    QString sentence = trimControls(typed);
    if (sentence.isEmpty())
        return std::nullopt;
    if (!nickname.isEmpty())
        sentence = signpage::replaceFirst(sentence, QStringLiteral("{昵称}"), nickname);
    return sentence;
}

QString buildBody(const QString& formhash, const Choice& choice, const QString& sentence, const QString& codePage)
{
    const QString head = QStringLiteral("formhash=") + formEncoded(formhash, codePage)
                       + QStringLiteral("&qdxq=") + formEncoded(choice.mood, codePage);
    if (choice.sayMode == u"2")
        return head + QStringLiteral("&qdmode=2&todaysay=&fastreply=") + formEncoded(choice.fastReply, codePage);
    const QByteArray encoded = FormEncode(codepage::fromUnicode(sentence, codePage));
    return head + QStringLiteral("&qdmode=1&todaysay=") + QString::fromLatin1(encoded) + QStringLiteral("&fastreply=1");
}

Answer classify(const QString& answer)
{
    Answer a;
    if (answer.contains(QStringLiteral("恭喜你签到成功"))) {
        a.outcome = Answer::Success;
        const PageText page(answer);
        if (const Match m = MatchFirst(page, QStringLiteral("获得随机奖励 青贝 (.*?) . </div>"))) {
            a.reward = Reward{QStringLiteral("青贝"), m.group(1).left(100), {}, {}}; // a number, in a sane answer
        } else if (const Match any = MatchFirst(page, QStringLiteral("获得随机奖励 ([^\\s<]{1,20}) (\\d{1,12})"))) {
            Reward reward{any.group(1), any.group(2), {}, {}};
            if (const Match extra = MatchFirst(page, QStringLiteral("额外奖励 ([^\\s<]{1,20}) (\\d{1,12})"))) {
                reward.extraCredit = extra.group(1);
                reward.extraAmount = extra.group(2);
            }
            a.reward = reward;
        }
    } else if (answer.contains(QStringLiteral("您今日已经签到"))) {
        a.outcome = Answer::AlreadyDone;
    } else if (answer.contains(QStringLiteral("未被加入允许签到"))) {
        a.outcome = Answer::GroupRefused;
    } else if (answer.contains(QStringLiteral("修改后再次提交"))) {
        a.outcome = Answer::SentenceRefused;
    } else if (answer.contains(QStringLiteral("您需要先登录"))) {
        a.outcome = Answer::LoginGone;
    }
    return a;
}

QString successStatus(const Reward& reward)
{
    QString status = QStringLiteral("签到成功!获得 ") + reward.credit + u' ' + reward.amount;
    if (!reward.extraCredit.isEmpty())
        status += QStringLiteral("，额外奖励 ") + reward.extraCredit + u' ' + reward.extraAmount;
    return status;
}

QString unreadableStatus(const QString& forumText)
{
    return QStringLiteral("签到失败：") + (forumText.isEmpty() ? QStringLiteral("论坛没有回答") : forumText);
}

const QStringList& defaultSentences()
{
    static const QStringList rows = {
        "青禾签到机，一机在手，青贝我有",
        "学而时习之，不亦说乎？有朋自青禾来，不亦乐乎？",
        "{昵称}，今日到此一游",
        "学霸在此，尔等受死",
        "那些年，我们一起在青禾签到的日子",
        "阿澄，我爱你，^_^o~ 努力！",
        "我是条江中的小鱼，正在努力游向大海",
        "肚子好饿，也不能不忘来签到",
        "为什么我常来青禾转转，因为我对这社区爱得深沉",
        "给时间一点时间，让过去过去，让开始开始。",
        "开心生活，丢掉烦恼，安排目标，完成规划！",
        "从学而终，绝不放松！",
        "我们一起来晒呀晒太阳",
        "你见或者不见我，我就在那里，不悲不喜",
        "真对真，假对假，真对不了假，假对得了真",
        "{昵称}还是处男啊，求破！",
        "拿青春赌命运，何不潇洒走一回！",
        "活到老，学到老，加油！",
        "刚忙完了，偷一下合懒先.......嘻嘻~~~",
        "生活中最大的快乐，莫过于学习",
    };
    return rows;
}

QString randomDefaultSentence()
{
    const QStringList& rows = defaultSentences();
    return rows[static_cast<int>(QRandomGenerator::global()->bounded(static_cast<quint32>(rows.size())))];
}

} // namespace checkinsubmit
