#include "gui/HistoryDialog.h"

#include "core/forum/ForumTime.h"
#include "core/history/History.h"

#include <QListWidget>
#include <QVBoxLayout>

namespace {
QString outcomeText(const QString& outcome)
{
    static const std::pair<const char*, const char*> texts[] = {
        {"success", "签到成功"},          {"confirmed", "签到成功（签到页已记录）"},
        {"already", "今日已签到"},        {"group-refused", "用户组不允许签到"},
        {"sentence-refused", "语句不合要求"}, {"unreadable", "论坛没有回答"},
        {"login-gone", "登录已失效"},
    };
    for (const auto& [key, text] : texts)
        if (outcome == QLatin1String(key))
            return QString::fromUtf8(text);
    return outcome;
}
} // namespace

HistoryDialog::HistoryDialog(const QString& historyFile, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("签到记录"));
    resize(460, 360);
    auto* list = new QListWidget(this);
    list->setObjectName(QStringLiteral("historyList"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list);
    const QDateTime since = QDateTime::currentDateTimeUtc().addDays(-days);
    const std::vector<HistoryEntry> entries = history::read(historyFile, since);
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const QString when = forumtime::dateAndClock(it->forumTime, forumtime::Precision::Seconds);
        QString line = when + QStringLiteral("  ") + (it->unattended ? QStringLiteral("零点") : QStringLiteral("手动"))
                       + (it->byCommand ? QStringLiteral("（命令）") : QString()) + QStringLiteral("  ") + outcomeText(it->outcome);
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
}
