// The simulated forum's task system with its daily red packet: the list,
// the task's page, the application (redirected to the draw) and the draw.
#include "forumsim/ForumSim.h"
#include "forumsim/ForumSimPlugins.h"
#include "forumsim/SimText.h"

#include <httplib.h>

namespace forumsim {
using namespace detail;

namespace {
long long forumDayOf(std::chrono::system_clock::time_point t)
{
    using namespace std::chrono;
    return (duration_cast<seconds>(t.time_since_epoch()).count() + 8 * 3600) / 86400;
}
} // namespace

void ForumSim::taskRequest(const httplib::Request& req, httplib::Response& res)
{
    PluginsState& p = *plugins_;
    auto message = [&](const std::string& words) {
        page(res, htmlHead("提示信息", charset_)
                      + "<div id=\"messagetext\" class=\"alert_error\">\n<p>" + words + "</p>\n</div>\n</body>\n</html>\n");
    };
    if (p.task == DailyTaskMode::Off) {
        message("抱歉，站点任务关闭");
        return;
    }
    Member* m = loggedInMember(req);
    if (!m) {
        message("您需要先登录才能继续本操作");
        return;
    }
    PluginsState::TaskRecord& row = p.tasks[m->uid];
    const bool available = !row.applied
                           && (!row.drawn
                               || (p.task == DailyTaskMode::Hours ? now() - row.lastDraw >= std::chrono::hours(24)
                                                                  : forumDayOf(row.lastDraw) < forumDay()));
    const std::string id = std::to_string(dailyTaskId);
    const std::string op = req.get_param_value("do");
    if (op.empty() || op == "view") {
        std::string body = htmlHead("任务", charset_) + memberHeader(*m, sessionFormhash(req));
        if (op == "view" || available)
            body += "<h3 class=\"xs2 xi2\"><a href=\"home.php?mod=task&amp;do=view&amp;id=" + id + "\">每日红包</a></h3>\n";
        if (available)
            body += "<a href=\"home.php?mod=task&amp;do=apply&amp;id=" + id + "\" class=\"taskbtn\">立即申请</a>\n";
        else if (op.empty())
            body += "<p class=\"emp\">暂无新任务，周期性任务完成后可以再次申请，敬请关注 </p>\n";
        page(res, body + "</body>\n</html>\n");
        return;
    }
    if (req.get_param_value("id") != id) {
        message("抱歉，该任务不存在或已被删除");
        return;
    }
    if (op == "apply") {
        if (!available) {
            message("抱歉，本期您已申请过此任务，请下期再来");
            return;
        }
        row.applied = true; // a gift: applying completes it, the draw pays it
        res.status = 302;
        res.set_header("Location", "home.php?mod=task&do=draw&id=" + id);
        res.set_header("Date", httpDate());
        return;
    }
    if (op == "draw") {
        if (!row.applied) {
            message("不是进行中的任务");
            return;
        }
        row.applied = false;
        row.drawn = true;
        row.lastDraw = now();
        ++row.draws;
        message("恭喜您，任务已成功完成，您将收到奖励通知，请注意查收");
        return;
    }
    message("未定义操作");
}

} // namespace forumsim
