// Logs the demo member in through the main window against an in-process
// simulated forum and saves a picture of the window.
#include "bench/DemoForum.h"

#include "core/forum/Countdown.h"
#include "core/history/History.h"
#include "core/notify/NotifySettings.h"
#include "gui/HistoryDialog.h"
#include "gui/SettingsDialog.h"
#include "gui/SkinManager.h"

#include <QComboBox>
#include <QTimeZone>

#include <QApplication>
#include <QPixmap>
#include <QTemporaryDir>

namespace {
// 参数设置's 通知 page with two services filled in (made-up tokens).
bool saveNotifyPage(const AppConfig& config, const QString& path)
{
    NotifyAssignments set;
    const SettingsFile file = settingsFileOf(config);
    set.set(QStringLiteral("notify.telegram"), QStringLiteral("123456789:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw:-100123"), file.scrambleKey);
    set.set(QStringLiteral("notify.wecom"), QStringLiteral("693a91f6-7aaa-4bc4-97a0-0ec2sifa5aaa"), file.scrambleKey);
    set.set(QStringLiteral("notify.ntfy-server"), QStringLiteral("https://ntfy.example.org"), file.scrambleKey);
    if (!set.write(file))
        return false;
    SkinManager skin;
    SettingsDialog dialog(config, skin);
    auto* page = dialog.findChild<QDialog*>(QStringLiteral("notifyDialog"));
    if (!page)
        return false;
    page->show();
    QApplication::processEvents();
    return page->grab().save(path);
}

// 签到记录 over a month of made-up days: by hand, at midnight, caught up, missed.
bool saveCalendar(const AppConfig& config, const QString& path)
{
    const QDate today = countdown::forumDay(QDateTime::currentDateTimeUtc());
    for (int back = 24; back >= 1; --back) {
        if (back % 9 == 0)
            continue; // not tried
        HistoryEntry e;
        const bool byHand = back % 5 == 0;
        const QTime clock = byHand ? QTime(12, 30) : back % 7 == 0 ? QTime(7, 40) : QTime(0, 0, 3);
        e.forumTime = QDateTime(today.addDays(-back), clock, QTimeZone(8 * 3600)).toUTC();
        e.unattended = !byHand;
        e.outcome = back == 11 ? QStringLiteral("unreadable") : QStringLiteral("success");
        e.reward = e.outcome == u"success" ? QStringLiteral("青贝 7") : QString();
        history::append(config.historyFile, e);
    }
    HistoryDialog dialog(config.historyFile, nullptr, today);
    dialog.show();
    QApplication::processEvents();
    return dialog.grab().save(path);
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    forumsim::ForumSim sim;
    sim.start(0);
    QTemporaryDir dir;
    {
        DemoTool tool(QString::fromStdString(sim.base()), dir);
        tool.window->show();
        loginThroughWindow(tool, sim, true);
        QApplication::processEvents();
        if (!tool.window->grab().save(QString::fromLocal8Bit(argv[1])))
            return 1;
        // screenshot MAIN.png [NOTIFY.png CALENDAR.png]
        if (argc >= 4 && (!saveNotifyPage(tool.config, QString::fromLocal8Bit(argv[2]))
                          || !saveCalendar(tool.config, QString::fromLocal8Bit(argv[3]))))
            return 1;
    }
    sim.stop();
    return 0;
}
