// dc_signin: its page (the record), its form (the form hash and the moods)
// and the form's post, which it accepts only with a Referer of its own host.
#include "core/forum/MechanismParts.h"

#include "core/net/FormEncode.h"
#include "core/net/MatchFirst.h"

namespace mechanism::detail {
namespace {

QString pageAddress(const QString& forumBase) { return forumBase + QStringLiteral("/plugin.php?id=dc_signin"); }

QString formAddress(const QString& forumBase)
{
    return forumBase + QStringLiteral("/plugin.php?id=dc_signin:sign&infloat=yes&handlekey=sign&inajax=1");
}

constexpr int maxMoods = 30;
constexpr qsizetype moodSlice = 600;

// The plugin's own ten, for a form that did not come.
QList<moods::Mood> installMoods()
{
    static const char* const names[] = {"开心", "难过", "无聊", "郁闷", "擦汗", "大哭", "慵懒", "萌哒", "可爱", "闭嘴"};
    QList<moods::Mood> list;
    for (int i = 0; i < 10; ++i) {
        const QString id = QString::number(i + 1);
        list.append({id, QString::fromUtf8(names[i]),
                     QStringLiteral("source/plugin/dc_signin/images/emot/") + id + QStringLiteral(".jpg")});
    }
    return list;
}

// <li .. onclick="check(this, ID)"><div ..><img .. id="emot_ID" src="PICTURE" title="WORDS" alt="NAME">NAME
QList<moods::Mood> formMoods(const QString& form)
{
    static const QString marker = QStringLiteral("onclick=\"check(this, ");
    QList<moods::Mood> found;
    for (qsizetype at = form.indexOf(marker); at >= 0 && found.size() < maxMoods; at = form.indexOf(marker, at + 1)) {
        const QString slice = form.mid(at, moodSlice);
        const Match m = MatchFirst(slice, QStringLiteral("^onclick=\"check\\(this, (\\d{1,3})\\)\".*?src=\"([^\"<>\\s]{1,300})\""
                                                         "[^>]*?alt=\"([^\"]{0,100})\""));
        if (!m || std::any_of(found.cbegin(), found.cend(), [&](const moods::Mood& x) { return x.key == m.group(1); }))
            continue;
        found.append({m.group(1), pageValue(m.group(3)).left(20), m.group(2)});
    }
    return found;
}

struct Statistic {
    const char* pattern;
    const char* caption; // nullptr: the caption is group 1 and the value group 2
};
const Statistic statistics[] = {
    {"累计已签到：(\\d{1,12})天", "累计已签到"},
    {"本月已签到：(\\d{1,12})天", "本月已签到"},
    {"已获得([^：<\\s]{1,20})：(\\d{1,12})个", nullptr},
    {"class=\"sign-num\">(\\d{1,12})</div>", "连续签到"},
    {"您上次签到时间: <b>(.*?)</b>", "上次签到时间"},
    {"上次获得的奖励为: ([^<\\s]{1,20} <b>\\d{1,12})</b>", "上次奖励"},
    {"您目前的等级:\\s*<b>(.*?)</b>", "目前等级"},
    {"<span class=\"y xi2 xg1\">(\\d{1,12}) 人</span>今日已签到", "今日已签到"},
    {"<span class=\"y xi2 xg1\">(\\d{1,12}) 人</span>昨日共签到", "昨日共签到"},
    {"<span class=\"y xi2 xg1\">(\\d{1,12}) 人</span>历史最高数", "历史最高数"},
};

const QString guestWords = QStringLiteral("抱歉，您尚未登录，无法进行此操作");

class DcSignin final : public Mechanism {
public:
    Kind kind() const override { return Kind::DcSignin; }

    QStringList pageAddresses(const QString& forumBase) const override
    {
        return {pageAddress(forumBase), formAddress(forumBase)};
    }

    DayPage read(const QStringList& pages) const override
    {
        DayPage day;
        const QString text = pages.value(0);
        const QString form = pages.value(1);
        if (saysAbsent(text) || saysAbsent(form)) {
            day.today = DayPage::Absent;
            return day;
        }
        if (text.contains(guestWords) || form.contains(guestWords))
            day.today = DayPage::Guest;
        else if (text.contains(QStringLiteral("<a href=\"javascript:;\">已签到</a>"))
                 || form.contains(QStringLiteral("您今日已经签过到")))
            day.today = DayPage::CheckedIn;
        else if (text.contains(QStringLiteral("您从未签到过")) || text.contains(QStringLiteral("您今天还未签到")))
            day.today = DayPage::NotCheckedIn;
        day.formhash = pageFormhash(form);
        if (!day.formhash)
            if (const Match m = MatchFirst(text, QStringLiteral("dc_signin:check&(?:amp;)?formhash=([A-Za-z0-9]{1,64})")))
                day.formhash = m.group(1);
        if (!day.formhash)
            day.formhash = pageFormhash(text);
        day.nickname = pageNickname(text);
        const PageText page(text);
        for (const Statistic& s : statistics) {
            const Match m = MatchFirst(page, QString::fromUtf8(s.pattern));
            if (!m)
                continue;
            if (s.caption)
                day.record.append({QString::fromUtf8(s.caption), pageValue(m.group(1))});
            else
                day.record.append({QStringLiteral("已获得") + pageValue(m.group(1)), m.group(2)});
        }
        const QString last = day.valueOf(QStringLiteral("上次签到时间"));
        day.lastCheckinDay = QDate::fromString(last.left(10), QStringLiteral("yyyy-MM-dd"));
        day.moods = formMoods(form);
        if (day.moods.isEmpty() && (day.today == DayPage::NotCheckedIn || day.today == DayPage::CheckedIn))
            day.moods = installMoods(); // the form did not come
        return day;
    }

    std::optional<Request> checkinRequest(const QString& forumBase, const DayPage& page, const Choice& choice,
                                          const QString& codePage) const override
    {
        if (!page.formhash || page.today == DayPage::Guest)
            return std::nullopt;
        const moods::Resolved mood = moods::resolve(page.moods.isEmpty() ? installMoods() : page.moods, choice.mood);
        const QString content = choice.sayMode == u"1" ? choice.sentence : QString();
        Request r;
        r.address = forumBase + QStringLiteral("/plugin.php?id=dc_signin:sign&inajax=1");
        r.method = QStringLiteral("POST");
        // The referer field is the tool's own page address, never one a page names.
        r.body = QStringLiteral("formhash=") + formEncoded(*page.formhash, codePage)
                 + QStringLiteral("&signsubmit=yes&handlekey=signin&emotid=") + formEncoded(mood.key, codePage)
                 + QStringLiteral("&content=") + formEncoded(content, codePage) + QStringLiteral("&referer=")
                 + formEncoded(pageAddress(forumBase), codePage);
        r.referer = pageAddress(forumBase);
        r.mood = mood.key;
        r.moodFellBack = mood.fellBack;
        return r;
    }

    Answer classify(long status, const QString& text) const override
    {
        Answer a;
        if ((a.outcome = commonOutcome(status, text)) != Answer::None)
            return a;
        const QString content = ajaxContent(text);
        if (content.contains(QStringLiteral("'签到成功~'"))) {
            a.outcome = Answer::Success;
            return a;
        }
        if (content.contains(QStringLiteral("您今日已经签过到")))
            a.outcome = Answer::AlreadyDone;
        else if (content.contains(QStringLiteral("请选择今日心情")))
            a.outcome = Answer::MoodRefused;
        else if (content.contains(QStringLiteral("您所在的用户组不允许签到")))
            a.outcome = Answer::GroupRefused;
        else if (content.contains(QStringLiteral("签到时间还未开始")))
            a.outcome = Answer::OutsideHours;
        else if (content.contains(guestWords))
            a.outcome = Answer::LoginGone;
        else if (content.contains(QStringLiteral("表单验证串不符")))
            a.outcome = Answer::StaleFormhash; // the URL filter off: the plugin's own check of the form hash
        else
            return a;
        a.forumWords = answerWords(text);
        return a;
    }
};

} // namespace

std::unique_ptr<Mechanism> makeDcSignin() { return std::make_unique<DcSignin>(); }

} // namespace mechanism::detail
