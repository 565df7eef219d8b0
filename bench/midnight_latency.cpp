// How late the automatic check-in reaches the forum after its midnight, on
// the forum's own clock. Each run arms the countdown in the window against a
// simulated forum whose clock stands 13.5 s before 16:00:00 GMT with a random
// phase within the second, at a given one-way network delay (and, in the
// last row, with the forum stamping each Date 0-30 ms after the request
// arrived), and reads when the check-in post arrived.
//   build/bench/midnight_latency [runs per delay]
#include "bench/DemoForum.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

using namespace std::chrono;

namespace {
double runOnce(double phase, int delayMs, int stampDelayMaxMs)
{
    forumsim::ForumSim sim;
    sim.start(0);
    QTemporaryDir dir;
    const auto midnight = sys_days{2026y / 12 / 15} + hours(16);
    double lateMs = 1e9;
    {
        DemoTool tool(QString::fromStdString(sim.base()), dir);
        loginThroughWindow(tool, sim, false);
        sim.setOneWayDelay(delayMs);
        sim.setStampDelay(0, stampDelayMaxMs);
        sim.setClock(midnight - milliseconds(13500));
        sim.setClockPhase(phase);
        // Today is done: the tick arms the night (a day not done would be
        // checked in first).
        forumsim::Member member = sim.member(forumsim::ForumSim::demoName);
        member.lastCheckinDay = sim.forumDay();
        member.lastCheckin = "2026-12-15 08:00"; // the day before the forum's midnight, on its calendar
        sim.setMember(member);
        tool.child<QLineEdit>("sentenceEdit")->setText(QStringLiteral("零点准时来签到"));
        tool.child<QCheckBox>("midnightCheckBox")->click();
        // Until the post has come (the box stays ticked: the next night is armed).
        auto firstPost = [&] {
            for (const auto& r : sim.requests())
                if (r.target.find("operation=qiandao") != std::string::npos)
                    lateMs = std::min(lateMs, duration<double, std::milli>(r.at - midnight).count());
            return lateMs < 1e9;
        };
        QElapsedTimer wait;
        wait.start();
        while (!firstPost() && wait.elapsed() < 30000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        tool.settle();
    }
    sim.stop();
    return lateMs;
}

void report(int delayMs, int stampDelayMaxMs, std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const auto early = std::count_if(v.begin(), v.end(), [](double ms) { return ms < 0; });
    std::printf("one-way delay %3d ms  stamped 0-%2d ms late  runs %zu  median %6.1f ms  worst %6.1f ms  best %6.1f ms  "
                "early %td\n",
                delayMs, stampDelayMaxMs, v.size(), v[v.size() / 2], v.back(), v.front(), early);
    std::fflush(stdout);
}
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    std::mt19937 gen(std::random_device{}());
    std::uniform_real_distribution<double> phase(0.0, 1.0);
    const std::pair<int, int> rows[] = {{0, 0}, {25, 0}, {100, 0}, {0, 30}};
    for (const auto& [delay, stamp] : rows) {
        std::vector<double> late;
        for (int i = 0; i < runs; ++i)
            late.push_back(runOnce(phase(gen), delay, stamp));
        report(delay, stamp, late);
    }
    return 0;
}
