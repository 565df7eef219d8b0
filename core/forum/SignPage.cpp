#include "core/forum/SignPage.h"

#include "core/net/FormEncode.h"
#include "core/net/MatchFirst.h"

#include <QDateTime>
#include <QTimeZone>
#include <array>

namespace signpage {
namespace {

struct StatisticSearch {
    const char* pattern;
    std::array<const char*, 3> placeholders; // per group, nullptr when unused
};

// The page's statistics, each read by one search, in the plugin's older
// markup (tried first) and in that of its 4.8 versions.
const StatisticSearch statistics[] = {
    {"今日已签到 \\|(.*?)人", {"{今日签到人数}", nullptr, nullptr}},
    {"昨日共签到 \\|(.*?)人", {"{昨日签到人数}", nullptr, nullptr}},
    {"历史最高数 \\|(.*?)人", {"{最高签到人数}", nullptr, nullptr}},
    {"<p><font color=\"#FF0000\"><b>(.*?)</b></font> , 您累计已签到: <b>(.*?)</b> 天</p>",
     {"{昵称}", "{签到天数}", nullptr}},
    {"您本月已累计签到:<b>(.*?)</b> 天", {"{本月签到天数}", nullptr, nullptr}},
    {"您上次签到时间:<font color=\"#ff00cc\">(.*?)</font>", {"{上次签到时间}", nullptr, nullptr}},
    {"您目前获得的总奖励为:青贝 <font color=\"#ff00cc\"><b>(.*?)</b></font>  , 上次获得的奖励为:青贝 "
     "<font color=\"#ff00cc\"><b>(.*?)</b></font>",
     {"{总奖励青贝}", "{上次奖励青贝}", nullptr}},
    {"您目前的等级: <font color=green><b>(.*?)</b></font> , Tips: 您只需再签到 <font color=#FF0000><b>(.*?)</b></font> "
     "天就可以提升到下一个等级: <font color=#FF0000><b>(.*?)</b></font>",
     {"{目前等级}", "{剩余天数}", "{下个等级}"}},
};

const StatisticSearch plugin48Statistics[] = {
    {"<span class=\"y xi2 xg1\">(.*?) 人</span>今日已签到", {"{今日签到人数}", nullptr, nullptr}},
    {"<span class=\"y xi2 xg1\">(.*?) 人</span>昨日共签到", {"{昨日签到人数}", nullptr, nullptr}},
    {"<span class=\"y xi2 xg1\">(.*?) 人</span>历史最高数", {"{最高签到人数}", nullptr, nullptr}},
};

// The rewards under any credit name the forum gives them (金钱, 威望 ...).
const char* const anyCreditRewards =
    "您目前获得的总奖励为:([^ <]{1,20}) <font color=\"#ff00cc\"><b>(.*?)</b></font>\\s*, "
    "上次获得的奖励为:[^ <]{1,20} <font color=\"#ff00cc\"><b>(.*?)</b></font>";

const char* const placeholders[] = {"{今日签到人数}", "{昨日签到人数}", "{最高签到人数}", "{昵称}", "{签到天数}",
                                    "{本月签到天数}", "{上次签到时间}", "{总奖励青贝}", "{上次奖励青贝}",
                                    "{目前等级}", "{剩余天数}", "{下个等级}"};

} // namespace

QString address(const QString& forumBase) { return forumBase + QStringLiteral("/plugin.php?id=dsu_paulsign:sign"); }

QString infoTemplate()
{
    return QStringLiteral(
        "今日已签到:<b>{今日签到人数}</b>人 | 昨日共签到:<b>{昨日签到人数}</b>人 | 历史最高数:<b>{最高签到人数}</b>人\r\n"
        "<p><font color=\"#FF0000\"><b>{昵称}</b></font> , 您累计已签到: <b>{签到天数}</b> 天\r\n"
        "<p>您本月已累计签到:<b>{本月签到天数}</b> 天\r\n"
        "<p>您上次签到时间:<font color=\"#ff00cc\"><b>{上次签到时间}</b></font> \r\n"
        "<p>您目前获得的总奖励为:青贝 <font color=\"#ff00cc\"><b>{总奖励青贝}</b></font>  , "
        "上次获得的奖励为:青贝 <font color=\"#ff00cc\"><b>{上次奖励青贝}</b></font>\r\n"
        "<p>您目前的等级: <font color=green><b>{目前等级}</b></font> , Tips: 您只需再签到 "
        "<font color=#FF0000><b>{剩余天数}</b></font> 天就可以提升到下一个等级: "
        "<font color=#FF0000><b>{下个等级}</b></font>");
}

QString idleInfo()
{
    return QStringLiteral("<b>签到记录</b>\r\n<p>登录后，这里显示今日的签到人数、你的签到天数、奖励和等级");
}

QString replaceFirst(const QString& text, const QString& placeholder, const QString& value)
{
    const qsizetype at = text.indexOf(placeholder);
    if (at < 0)
        return text;
    QString out = text;
    out.replace(at, placeholder.size(), value);
    return out;
}

namespace {
// A statistic or a name is a few words; a page that puts more in one is cut
// here so the window never has to lay it out.
constexpr qsizetype maxCapturedChars = 300;
QString bounded(const QString& captured) { return captured.left(maxCapturedChars); }
} // namespace

std::optional<int> shownOffsetMinutes(const QString& page)
{
    const Match m = MatchFirst(page, QStringLiteral("GMT([+-]\\d{1,2}(?:\\.\\d{1,2})?)?, \\d{4}-\\d{1,2}-\\d{1,2} \\d{1,2}:\\d{2}"));
    if (!m)
        return std::nullopt;
    if (m.group(1).isEmpty())
        return 0; // the forum writes no offset for GMT itself
    const double hours = m.group(1).toDouble();
    if (hours < -12 || hours > 14)
        return std::nullopt;
    return static_cast<int>(hours * 60);
}

namespace {
// The forum day of a time the page shows in the zone `offsetMinutes`
// ("2026-12-16 23:30"); a date alone only in the forum's own zone.
QDate forumDayOfShown(const QString& date, const QString& time, int offsetMinutes)
{
    const QDate shownDate = QDate::fromString(date, QStringLiteral("yyyy-M-d"));
    if (time.isEmpty())
        return offsetMinutes == SignPage::forumOffsetMinutes ? shownDate : QDate();
    const QTime shownTime = QTime::fromString(time, QStringLiteral("H:mm"));
    if (!shownDate.isValid() || !shownTime.isValid())
        return {};
    const QDateTime shown(shownDate, shownTime, Qt::UTC);
    return shown.addSecs(60LL * (SignPage::forumOffsetMinutes - offsetMinutes)).date();
}
} // namespace

SignPage read(const QString& text, const QString& infoTemplate)
{
    SignPage result;
    // The plugin's own words for its day come first: they are on the forum's
    // calendar whatever zone the member reads the page in.
    if (text.contains(QStringLiteral("今天签到了吗")))
        result.today = SignPage::NotCheckedIn;
    else if (text.contains(QStringLiteral("已经签到过了")))
        result.today = SignPage::CheckedIn;

    const PageText page(text);
    QString info = infoTemplate;
    // The sign form's own hidden field ends in ">" on the 4.8 pages.
    for (const auto* pattern : {"name=\"formhash\" value=\"(.*?)\" />", "name=\"formhash\" value=\"(.*?)\">"}) {
        if (const Match m = MatchFirst(page, QString::fromUtf8(pattern)); m && looksLikeHash(m.group(1))) {
            result.formhash = m.group(1);
            break;
        }
    }
    if (const Match m = MatchFirst(page, QStringLiteral("访问我的空间\">(.*?)</a></strong>")))
        result.nickname = bounded(m.group(1));
    auto fill = [&](const StatisticSearch& search) {
        const Match m = MatchFirst(page, QString::fromUtf8(search.pattern));
        if (m)
            for (int g = 0; g < 3; ++g)
                if (search.placeholders[g])
                    info = replaceFirst(info, QString::fromUtf8(search.placeholders[g]), bounded(m.group(g + 1)));
        return bool(m);
    };
    bool classic = false;
    bool plugin48 = false;
    for (size_t i = 0; i < std::size(statistics); ++i) {
        if (fill(statistics[i]))
            classic = classic || i < std::size(plugin48Statistics);
        else if (i < std::size(plugin48Statistics) && fill(plugin48Statistics[i]))
            plugin48 = true;
    }
    if (info.contains(QStringLiteral("{总奖励青贝}"))) {
        if (const Match m = MatchFirst(page, QString::fromUtf8(anyCreditRewards))) {
            result.creditName = bounded(m.group(1)).left(20);
            info = replaceFirst(info, QStringLiteral("{总奖励青贝}"), bounded(m.group(2)));
            info = replaceFirst(info, QStringLiteral("{上次奖励青贝}"), bounded(m.group(3)));
            // The template names the reward 青贝; this forum's credit has its own name.
            info.replace(QStringLiteral("为:青贝 "), QStringLiteral("为:") + result.creditName + u' ');
        }
    }
    result.markup = plugin48 ? SignPage::Plugin48 : classic ? SignPage::Classic : SignPage::NoCounts;
    result.shownOffsetMinutes = shownOffsetMinutes(text).value_or(SignPage::forumOffsetMinutes);
    if (const Match m = MatchFirst(page, QStringLiteral("您上次签到时间:<font color=\"#ff00cc\">(?:<b>)?(\\d{4}-\\d{1,2}-\\d{1,2})"
                                                        "(?: (\\d{1,2}:\\d{2}))?[ <:]")))
        result.lastCheckinDay = forumDayOfShown(m.group(1), m.group(2), result.shownOffsetMinutes);
    // A check-in page that does not carry a value (the personal lines before
    // a member's first check-in) shows "-" rather than the placeholder.
    if (result.today != SignPage::Unknown)
        for (const char* placeholder : placeholders)
            info.replace(QString::fromUtf8(placeholder), QStringLiteral("-"));
    result.info = info;
    return result;
}

} // namespace signpage
