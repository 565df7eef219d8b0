#include "gui/HistoryDialog.h"

#include "core/forum/Countdown.h"
#include "core/forum/ForumTime.h"
#include "core/history/DayMarks.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// An attempt's outcome; one without the forum's answer says it never arrived.
QString outcomeText(const HistoryEntry& entry)
{
    if (entry.outcome == u"unreadable" && !entry.cause.isEmpty())
        return entry.answered ? QStringLiteral("签到失败") : QStringLiteral("未送达");
    const QString& outcome = entry.outcome;
    static const std::pair<const char*, const char*> texts[] = {
        {"success", "签到成功"},          {"confirmed", "签到成功（签到页已记录）"},
        {"already", "今日已签到"},        {"group-refused", "用户组不允许签到"},
        {"sentence-refused", "语句不合要求"}, {"unreadable", "论坛没有回答"},
        {"login-gone", "登录已失效"},     {"push-failed", "通知未送达"},
        {"login-renewed", "登录已自动更新"},
    };
    for (const auto& [key, text] : texts)
        if (outcome == QLatin1String(key))
            return QString::fromUtf8(text);
    return outcome;
}

QString kindWords(DayMark::Kind kind)
{
    switch (kind) {
    case DayMark::Kind::ByHand: return QStringLiteral("手动签到");
    case DayMark::Kind::AtMidnight: return QStringLiteral("零点签到");
    case DayMark::Kind::CaughtUp: return QStringLiteral("补签（零点之后）");
    case DayMark::Kind::Missed: return QStringLiteral("未签到成功");
    case DayMark::Kind::NotTried: break;
    }
    return QStringLiteral("没有尝试");
}

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    return l;
}
} // namespace

HistoryDialog::HistoryDialog(const QString& historyFile, QWidget* parent, const QDate& today)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      today_(today.isValid() ? today : countdown::forumDay(QDateTime::currentDateTimeUtc()))
{
    setWindowTitle(QStringLiteral("签到记录"));
    resize(760, 380);
    auto* list = new QListWidget(this);
    list->setObjectName(QStringLiteral("historyList"));
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(list, 1);
    const QDateTime since = QDateTime::currentDateTimeUtc().addDays(-days);
    entries_ = history::read(historyFile, since);
    const std::vector<HistoryEntry>& entries = entries_;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const QString when = forumtime::dateAndClock(it->forumTime, forumtime::Precision::Seconds);
        const DayMark::Kind kind = daymarks::kindOf(*it);
        const QString how = kind == DayMark::Kind::ByHand      ? QStringLiteral("手动")
                            : kind == DayMark::Kind::CaughtUp ? QStringLiteral("补签")
                                                              : QStringLiteral("零点");
        QString line = when + QStringLiteral("  ") + how + (it->byCommand ? QStringLiteral("（命令）") : QString())
                       + QStringLiteral("  ") + outcomeText(*it);
        if (!it->reward.isEmpty())
            line += QStringLiteral("  ") + it->reward;
        if (!it->cause.isEmpty())
            line += QStringLiteral("（") + it->cause + QStringLiteral("）");
        if (it->localClock)
            line += QStringLiteral("  （论坛未给出时间，此为本机时间）");
        list->addItem(line);
    }
    if (entries.empty())
        list->addItem(QStringLiteral("最近 %1 天没有签到记录").arg(days));
    layout->addWidget(buildCalendar());
    showMonth(today_);
}

// Monday first, as the forum's calendar; each day a label with its number
// and its mark, the mark's words in the tooltip.
QWidget* HistoryDialog::buildCalendar()
{
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("historyCalendar"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    auto* header = new QHBoxLayout;
    auto* earlier = new QPushButton(QStringLiteral("<"), panel);
    earlier->setObjectName(QStringLiteral("earlierMonthButton"));
    auto* later = new QPushButton(QStringLiteral(">"), panel);
    later->setObjectName(QStringLiteral("laterMonthButton"));
    for (QPushButton* b : {earlier, later}) {
        b->setFixedWidth(28);
        b->setAutoDefault(false);
    }
    monthTitle_ = plainLabel({}, panel);
    monthTitle_->setObjectName(QStringLiteral("monthTitle"));
    monthTitle_->setAlignment(Qt::AlignCenter);
    header->addWidget(earlier);
    header->addWidget(monthTitle_, 1);
    header->addWidget(later);
    column->addLayout(header);
    earlier_ = earlier;
    later_ = later;
    connect(earlier, &QPushButton::clicked, this, [this] { showMonth(month_.addMonths(-1)); });
    connect(later, &QPushButton::clicked, this, [this] { showMonth(month_.addMonths(1)); });

    dayGrid_ = new QGridLayout;
    dayGrid_->setSpacing(2);
    static const char* weekdays[] = {"一", "二", "三", "四", "五", "六", "日"};
    for (int d = 0; d < 7; ++d) {
        QLabel* w = plainLabel(QString::fromUtf8(weekdays[d]), panel);
        w->setAlignment(Qt::AlignCenter);
        dayGrid_->addWidget(w, 0, d);
    }
    column->addLayout(dayGrid_);
    monthCount_ = plainLabel({}, panel);
    monthCount_->setObjectName(QStringLiteral("monthCount"));
    column->addWidget(monthCount_);
    QString legend;
    for (DayMark::Kind kind : {DayMark::Kind::ByHand, DayMark::Kind::AtMidnight, DayMark::Kind::CaughtUp,
                               DayMark::Kind::Missed, DayMark::Kind::NotTried})
        legend += QString(daymarks::markOf(kind)) + u' ' + kindWords(kind) + u'\n';
    QLabel* legendLabel = plainLabel(legend.trimmed(), panel);
    legendLabel->setObjectName(QStringLiteral("calendarLegend"));
    column->addWidget(legendLabel);
    column->addStretch();
    return panel;
}

void HistoryDialog::showMonth(const QDate& anyDayOfMonth)
{
    const QDate first(anyDayOfMonth.year(), anyDayOfMonth.month(), 1);
    const QDate thisMonth(today_.year(), today_.month(), 1);
    // The history keeps 60 days: no month before them, none after today's.
    const QDate oldest = today_.addDays(-days);
    month_ = std::clamp(first, QDate(oldest.year(), oldest.month(), 1), thisMonth);
    earlier_->setEnabled(month_ > QDate(oldest.year(), oldest.month(), 1));
    later_->setEnabled(month_ < thisMonth);
    monthTitle_->setText(month_.toString(QStringLiteral("yyyy 年 M 月")));

    while (dayGrid_->count() > 7) {
        QLayoutItem* item = dayGrid_->takeAt(7);
        delete item->widget();
        delete item;
    }
    const QDate last = month_ == thisMonth ? today_ : month_.addMonths(1).addDays(-1);
    const auto marks = daymarks::lastDays(entries_, last, static_cast<int>(month_.daysTo(last)) + 1);
    auto* panel = monthTitle_->parentWidget();
    const int lead = month_.dayOfWeek() - 1;
    for (int day = 1; day <= month_.daysInMonth(); ++day) {
        const QDate date = month_.addDays(day - 1);
        const int cell = lead + day - 1;
        QLabel* l = plainLabel(QString::number(day), panel);
        l->setObjectName(QStringLiteral("day-") + date.toString(Qt::ISODate));
        l->setAlignment(Qt::AlignCenter);
        l->setMinimumSize(30, 34);
        if (date <= last) {
            const DayMark& mark = marks[static_cast<size_t>(day - 1)];
            l->setText(QString::number(day) + u'\n' + daymarks::markOf(mark.kind));
            l->setToolTip(date.toString(Qt::ISODate) + u' ' + kindWords(mark.kind));
            l->setProperty("dayKind", static_cast<int>(mark.kind));
            if (mark.done())
                l->setStyleSheet(QStringLiteral("background: palette(highlight); color: palette(highlighted-text)"));
        }
        if (date == today_)
            l->setFrameShape(QFrame::Box);
        dayGrid_->addWidget(l, 1 + cell / 7, cell % 7);
    }
    const auto recent = daymarks::lastDays(entries_, today_, days);
    monthCount_->setText(QStringLiteral("连续 %1 天，%2 月 %3 天")
                             .arg(daymarks::streak(recent))
                             .arg(month_.month())
                             .arg(daymarks::doneInMonth(marks, month_)));
}
