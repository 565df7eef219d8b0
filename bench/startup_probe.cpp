// Start-up, memory and idle CPU of the main window against a bare Qt window.
//   startup_probe tool|bare START_NS [IDLE_SECONDS [FORUM_BASE]]
// START_NS is the launcher's clock (CLOCK_REALTIME, ns) just before exec; the
// probe prints the time to the window's first paint, then, when asked to
// idle, arms the midnight countdown (tool), hides into the notification area
// and prints its resident memory and the CPU time spent idling.
#include "core/config/AppConfig.h"
#include "gui/MainWindow.h"
#include "bench/DemoForum.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

namespace {
long long nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

long rssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

double cpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

class FirstPaint : public QObject {
public:
    explicit FirstPaint(std::function<void()> then) : then_(std::move(then)) {}
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, then_);
        }
        return false;
    }

private:
    std::function<void()> then_;
    bool seen_ = false;
};
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const long long startNs = std::atoll(argv[2]);
    const long long mainNs = nowNs(); // the dynamic linker's share ends here
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const long long appNs = nowNs();
    const bool tool = QByteArray(argv[1]) == "tool";
    const int idleSeconds = argc > 3 ? std::atoi(argv[3]) : 0;
    QTemporaryDir dir;
    // The simulated forum bench/startup_idle.sh starts (a build names no forum).
    const QString forumBase = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QStringLiteral("http://127.0.0.1:18977");

    std::unique_ptr<DemoTool> demo;
    QWidget* window = nullptr;
    std::unique_ptr<QWidget> bare;
    if (tool) {
        demo = std::make_unique<DemoTool>(forumBase, dir);
        window = demo->window.get();
    } else {
        // The baseline: a window of the tool's size with one line of CJK text
        // (the font fallback that finds a CJK face is part of every start).
        bare = std::make_unique<QWidget>();
        window = bare.get();
        window->resize(592, 640);
        auto* line = new QLabel(QStringLiteral("青禾论坛签到机：今日已签到"), window);
        line->move(20, 20);
    }
    const long long builtNs = nowNs();
    FirstPaint probe([&] {
        const long long paintNs = nowNs();
        std::printf("first_paint_ms=%.1f\n", (paintNs - startNs) / 1e6);
        // Where the time went: loading and linking, QApplication (platform
        // plugin, fonts), building the window, showing it until its first paint.
        std::printf("phases_ms load=%.1f app=%.1f build=%.1f show=%.1f\n", (mainNs - startNs) / 1e6,
                    (appNs - mainNs) / 1e6, (builtNs - appNs) / 1e6, (paintNs - builtNs) / 1e6);
        if (idleSeconds <= 0) {
            QApplication::quit();
            return;
        }
        if (demo) {
            // Counting down to the forum's midnight, hidden in the notification area.
            demo->midnight->arm({});
            demo->settle();
            std::printf("countdown_armed=%d\n", demo->midnight->isArmed() ? 1 : 0);
        }
        window->hide();
        const double cpuBefore = cpuMs();
        QTimer::singleShot(idleSeconds * 1000, [=] {
            std::printf("idle_cpu_ms=%.1f over %d s\nrss_kb=%ld\n", cpuMs() - cpuBefore, idleSeconds, rssKb());
            QApplication::quit();
        });
    });
    window->installEventFilter(&probe);
    window->show();
    return QApplication::exec();
}
