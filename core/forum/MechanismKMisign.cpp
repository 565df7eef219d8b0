// k_misign: its page (the button, the record in hidden inputs) and its
// check-in GET, answered in plain text.
#include "core/forum/MechanismParts.h"

#include "core/net/FormEncode.h"
#include "core/net/MatchFirst.h"

namespace mechanism::detail {
namespace {

QString pageAddress(const QString& forumBase) { return forumBase + QStringLiteral("/plugin.php?id=k_misign:sign"); }

// The record's hidden inputs (<input type="hidden" class="hidnum" id="lxdays" value="3">).
struct HiddenNumber {
    const char* id;
    const char* caption;
};
const HiddenNumber hiddenNumbers[] = {
    {"qiandaobtnnum", "今日排名"}, {"lxdays", "连续签到"}, {"lxlevel", "签到等级"},
    {"lxreward", "积分奖励"},      {"lxtdays", "总天数"},
};

class KMisign final : public Mechanism {
public:
    Kind kind() const override { return Kind::KMisign; }

    QStringList pageAddresses(const QString& forumBase) const override { return {pageAddress(forumBase)}; }

    DayPage read(const QStringList& pages) const override
    {
        DayPage day;
        const QString text = pages.value(0);
        if (text.isEmpty())
            return day;
        if (saysAbsent(text)) {
            day.today = DayPage::Absent;
            return day;
        }
        const PageText page(text);
        const Match button = MatchFirst(page, QStringLiteral("<a id=\"JD_sign\"\\s+href=\"([^\"]*)\""));
        const Match link = MatchFirst(page, QStringLiteral("operation=qiandao&(?:amp;)?formhash=([A-Za-z0-9]{1,64})"));
        if (button && button.group(1).startsWith(QStringLiteral("member.php")))
            day.today = DayPage::Guest;
        else if (text.contains(QStringLiteral("class=\"btn btnvisted\"")))
            day.today = DayPage::CheckedIn;
        else if (link && text.contains(QStringLiteral("您今天还没有签到")))
            day.today = DayPage::NotCheckedIn;
        day.formhash = link ? std::optional<QString>(link.group(1)) : pageFormhash(text);
        day.nickname = pageNickname(text);
        for (const HiddenNumber& n : hiddenNumbers) {
            const Match m = MatchFirst(page, QStringLiteral("id=\"%1\" value=\"(\\d{0,12})\"").arg(QLatin1String(n.id)));
            if (m)
                day.record.append({QString::fromUtf8(n.caption), m.group(1).isEmpty() ? QStringLiteral("-") : m.group(1)});
        }
        if (const Match m = MatchFirst(page, QStringLiteral("<div class=\"con\">\\s*(\\d{1,12})<span>人")))
            day.record.append({QStringLiteral("今日签到人数"), m.group(1)});
        if (const Match m = MatchFirst(page, QStringLiteral("今日签到之星：(.*?)</span>")))
            day.record.append({QStringLiteral("今日签到之星"), pageValue(m.group(1))});
        if (const Match m = MatchFirst(page, QStringLiteral("历史最高人数：(\\d{1,12})人")))
            day.record.append({QStringLiteral("历史最高人数"), m.group(1)});
        return day;
    }

    std::optional<Request> checkinRequest(const QString& forumBase, const DayPage& page, const Choice&,
                                          const QString& codePage) const override
    {
        if (!page.formhash || page.today == DayPage::Guest)
            return std::nullopt;
        // format=text: the plugin answers "已签到" or "今日已签" in words.
        Request r;
        r.address = pageAddress(forumBase) + QStringLiteral("&operation=qiandao&formhash=")
                    + formEncoded(*page.formhash, codePage) + QStringLiteral("&format=text");
        r.referer = pageAddress(forumBase);
        return r;
    }

    Answer classify(long status, const QString& text) const override
    {
        Answer a;
        if ((a.outcome = commonOutcome(status, text)) != Answer::None)
            return a;
        const QString content = ajaxContent(text).trimmed();
        if (content == QStringLiteral("已签到") || content.contains(QStringLiteral("<h3>签到成功</h3>"))
            || content.contains(QStringLiteral("id=\"k_misign_topb\""))) {
            a.outcome = Answer::Success;
            if (const Match m = MatchFirst(content, QStringLiteral("获得随机奖励 (\\d{1,12})([^\\s<。]{1,20})")))
                a.reward = checkinsubmit::Reward{m.group(2), m.group(1), {}, {}};
            return a;
        }
        if (content.contains(QStringLiteral("今日已签")))
            a.outcome = Answer::AlreadyDone;
        else if (content.contains(QStringLiteral("您所在用户组不允许使用")))
            a.outcome = Answer::GuestOrGroupRefused;
        else if (content.contains(QStringLiteral("您已经被列入黑名单")))
            a.outcome = Answer::Blacklisted;
        else
            return a; // an empty answer included: the page settles it
        a.forumWords = answerWords(text);
        return a;
    }
};

} // namespace

std::unique_ptr<Mechanism> makeKMisign() { return std::make_unique<KMisign>(); }

} // namespace mechanism::detail
