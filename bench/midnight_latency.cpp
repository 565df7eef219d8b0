// How late the automatic check-in reaches the forum after its midnight.
// Each run arms the countdown against a simulated forum whose clock stands
// 2 s plus a random fraction before 16:00:00 GMT, then measures on the
// forum's clock when the check-in post arrives. Half the runs block the
// window's thread for 1.5 s during the countdown, as a slow request does.
//   build/bench/midnight_latency [runs]
#include "bench/DemoForum.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

using namespace std::chrono;

namespace {
double runOnce(double fraction, bool block)
{
    forumsim::ForumSim sim;
    sim.start(0);
    QTemporaryDir dir;
    const auto midnight = sys_days{2026y / 12 / 15} + hours(16);
    sim.setClock(midnight - milliseconds(2000 + static_cast<int>(fraction * 1000)));
    double lateMs = -1;
    {
        DemoTool tool(QString::fromStdString(sim.base()), dir);
        loginThroughWindow(tool, sim, false);
        tool.child<QLineEdit>("sentenceEdit")->setText(QStringLiteral("零点准时来签到"));
        tool.child<QCheckBox>("midnightCheckBox")->click();
        if (block)
            QTimer::singleShot(300, [] { QThread::msleep(1500); });
        QElapsedTimer wait;
        wait.start();
        while (tool.child<QCheckBox>("midnightCheckBox")->isChecked() && wait.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        for (const auto& r : sim.requests())
            if (r.target.find("operation=qiandao") != std::string::npos)
                lateMs = duration<double, std::milli>(r.at - midnight).count();
    }
    sim.stop();
    return lateMs;
}

void report(const char* what, std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    std::printf("%-32s runs %zu  median %7.1f ms  worst %7.1f ms  best %7.1f ms\n", what, v.size(), v[v.size() / 2],
                v.back(), v.front());
}
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::mt19937 gen(std::random_device{}());
    std::uniform_real_distribution<double> fraction(0.0, 1.0);
    std::vector<double> plain, blocked;
    for (int i = 0; i < runs; ++i) {
        plain.push_back(runOnce(fraction(gen), false));
        blocked.push_back(runOnce(fraction(gen), true));
    }
    report("idle countdown", plain);
    report("countdown with 1.5 s block", blocked);
    return 0;
}
