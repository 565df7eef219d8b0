#include "core/forum/CheckinMechanism.h"

#include "core/forum/MechanismParts.h"
#include "core/net/FormEncode.h"
#include "core/net/MatchFirst.h"

namespace mechanism {

QString nameOf(Kind kind)
{
    switch (kind) {
    case Kind::DsuPaulsign: return QStringLiteral("dsu_paulsign");
    case Kind::KMisign: return QStringLiteral("k_misign");
    case Kind::DcSignin: return QStringLiteral("dc_signin");
    case Kind::DailyTask: return QStringLiteral("task");
    }
    return {};
}

std::optional<Kind> kindNamed(const QString& name)
{
    for (Kind kind : {Kind::DsuPaulsign, Kind::KMisign, Kind::DcSignin, Kind::DailyTask})
        if (name == nameOf(kind))
            return kind;
    return std::nullopt;
}

QString captionOf(Kind kind)
{
    switch (kind) {
    case Kind::DsuPaulsign: return QStringLiteral("签到插件 dsu_paulsign");
    case Kind::KMisign: return QStringLiteral("签到插件 k_misign");
    case Kind::DcSignin: return QStringLiteral("签到插件 dc_signin");
    case Kind::DailyTask: return QStringLiteral("每日任务");
    }
    return {};
}

QString DayPage::valueOf(const QString& caption) const
{
    for (const RecordLine& line : record)
        if (line.caption == caption)
            return line.value;
    return {};
}

std::unique_ptr<Mechanism> make(Kind kind)
{
    switch (kind) {
    case Kind::DsuPaulsign: return detail::makePaulsign();
    case Kind::KMisign: return detail::makeKMisign();
    case Kind::DcSignin: return detail::makeDcSignin();
    case Kind::DailyTask: return detail::makeDailyTask();
    }
    return nullptr;
}

bool saysAbsent(const QString& text) { return text.contains(QStringLiteral("插件不存在或已关闭")); }

bool isFilterRefusal(long status, const QString& text)
{
    return status == 503 && text.contains(QStringLiteral("非法字符"));
}

Presence presenceOf(bool received, long status, const QString& text)
{
    if (!received || status < 200 || status >= 300)
        return Presence::Unknown;
    return saysAbsent(text) ? Presence::Absent : Presence::Present;
}

const QList<Kind>& detectionOrder()
{
    static const QList<Kind> order = {Kind::DsuPaulsign, Kind::KMisign, Kind::DcSignin};
    return order;
}

Detection detect(const QList<Presence>& answers)
{
    const QList<Kind>& order = detectionOrder();
    for (qsizetype i = 0; i < order.size(); ++i) {
        const Presence p = i < answers.size() ? answers[i] : Presence::Unknown;
        if (p == Presence::Unknown)
            return {std::nullopt, false};
        if (p == Presence::Present)
            return {order[i], true};
    }
    return {std::nullopt, true};
}

namespace detail {

QString pageValue(const QString& captured) { return moods::boundedPlain(captured, 60); }

std::optional<QString> pageFormhash(const QString& page)
{
    const Match m = MatchFirst(page, QStringLiteral("name=\"formhash\" value=\"([^\"]*)\""));
    if (m && looksLikeHash(m.group(1)))
        return m.group(1);
    return std::nullopt;
}

std::optional<QString> pageNickname(const QString& page)
{
    if (const Match m = MatchFirst(page, QStringLiteral("title=\"访问我的空间\">(.*?)</a>")))
        if (const QString name = pageValue(m.group(1)); !name.isEmpty())
            return name;
    return std::nullopt;
}

Answer::Outcome commonOutcome(long status, const QString& text)
{
    if (isFilterRefusal(status, text))
        return Answer::StaleFormhash;
    if (saysAbsent(text))
        return Answer::Absent;
    return Answer::None;
}

QString ajaxContent(const QString& text)
{
    static const QString open = QStringLiteral("<root><![CDATA[");
    const qsizetype start = text.indexOf(open);
    if (start < 0)
        return text;
    const qsizetype from = start + open.size();
    const qsizetype end = text.lastIndexOf(QStringLiteral("]]></root>"));
    return end >= from ? text.mid(from, end - from) : text.mid(from);
}

QString answerWords(const QString& text)
{
    // A full page's message stands in its message box (Discuz's showmessage).
    if (const qsizetype at = text.indexOf(QStringLiteral("id=\"messagetext\"")); at >= 0)
        if (const Match m = MatchFirst(text.mid(at, 4000), QStringLiteral("<p>(.*?)</p>")))
            return moods::boundedPlain(m.group(1), 200);
    // dsu_paulsign's floating window: a title bar, then the message box.
    const QString content = ajaxContent(text);
    if (const qsizetype at = content.indexOf(QStringLiteral("<div class=\"c\">")); at >= 0)
        return moods::boundedPlain(content.mid(at, 4000).section(QStringLiteral("</div>"), 0, 0), 200);
    return moods::boundedPlain(content, 200);
}

} // namespace detail
} // namespace mechanism
