// Discuz's own daily task: the task list offers it, applying completes it
// (the forum redirects the application to the draw, which pays it).
#include "core/forum/MechanismParts.h"

#include "core/net/FormEncode.h"
#include "core/net/MatchFirst.h"

namespace mechanism::detail {
namespace {

QString listAddress(const QString& forumBase) { return forumBase + QStringLiteral("/home.php?mod=task"); }

class DailyTask final : public Mechanism {
public:
    Kind kind() const override { return Kind::DailyTask; }

    QStringList pageAddresses(const QString& forumBase) const override { return {listAddress(forumBase)}; }

    DayPage read(const QStringList& pages) const override
    {
        DayPage day;
        const QString text = pages.value(0);
        if (text.isEmpty())
            return day;
        if (text.contains(QStringLiteral("抱歉，站点任务关闭"))) {
            day.today = DayPage::Absent;
            return day;
        }
        if (text.contains(QStringLiteral("您需要先登录才能继续本操作"))) {
            day.today = DayPage::Guest;
            return day;
        }
        day.nickname = pageNickname(text);
        day.formhash = pageFormhash(text);
        const PageText page(text);
        if (const Match m = MatchFirst(page, QStringLiteral("home\\.php\\?mod=task&amp;do=apply&amp;id=(\\d{1,9})"))) {
            day.taskId = m.group(1);
            day.today = DayPage::NotCheckedIn;
            const Match name = MatchFirst(
                page, QStringLiteral("do=view&amp;id=%1\">([^<]{1,100})</a>").arg(day.taskId));
            if (name)
                day.record.append({QStringLiteral("任务"), pageValue(name.group(1))});
        } else if (text.contains(QStringLiteral("暂无新任务"))) {
            // Nothing to apply for until the period turns (the list says so
            // too on a forum that has no task at all).
            day.today = DayPage::CheckedIn;
            day.record.append({QStringLiteral("任务"), QStringLiteral("暂无新任务")});
        }
        return day;
    }

    std::optional<Request> checkinRequest(const QString& forumBase, const DayPage& page, const Choice&,
                                          const QString& codePage) const override
    {
        if (page.taskId.isEmpty() || page.today == DayPage::Guest)
            return std::nullopt;
        Request r;
        r.address = forumBase + QStringLiteral("/home.php?mod=task&do=apply&id=") + formEncoded(page.taskId, codePage);
        r.referer = listAddress(forumBase);
        return r;
    }

    Answer classify(long status, const QString& text) const override
    {
        Answer a;
        if (isFilterRefusal(status, text)) {
            a.outcome = Answer::StaleFormhash;
            return a;
        }
        if (text.contains(QStringLiteral("恭喜您，任务已成功完成"))) {
            a.outcome = Answer::Success;
            return a;
        }
        if (text.contains(QStringLiteral("本期您已申请过此任务")) || text.contains(QStringLiteral("不是进行中的任务")))
            a.outcome = Answer::AlreadyDone;
        else if (text.contains(QStringLiteral("您需要先登录才能继续本操作")))
            a.outcome = Answer::LoginGone;
        else if (text.contains(QStringLiteral("该任务不存在或已被删除")) || text.contains(QStringLiteral("站点任务关闭")))
            a.outcome = Answer::Unavailable;
        else
            return a;
        a.forumWords = answerWords(text);
        return a;
    }
};

} // namespace

std::unique_ptr<Mechanism> makeDailyTask() { return std::make_unique<DailyTask>(); }

} // namespace mechanism::detail
