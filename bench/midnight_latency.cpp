// How late the automatic check-in reaches the forum after its midnight, on
// the forum's own clock. Each run arms the countdown in the window against a
// simulated forum whose clock stands 13.5 s before 16:00:00 GMT with a random
// phase within the second, at a given one-way network delay (and, in the
// last row, with the forum stamping each Date 0-30 ms after the request
// arrived), and reads when the check-in post arrived.
//   build/bench/midnight_latency [runs per delay] [--front CERT KEY]
// The simulator's own delay holds each request and answer but costs a new
// connection nothing. With --front the delay is a network's instead:
// bench/tls_front.py stands before the simulator, delays every byte both
// ways and a new connection's first byte by the handshake's round trip,
// once over plain http and once over https (with CERT and KEY; the
// machine must trust CERT: see bench/midnight_tls.sh).
#include "bench/DemoForum.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

using namespace std::chrono;

namespace {
// Where the delay is: in the simulator, or in a front before it.
enum class Path { Simulator, FrontHttp, FrontHttps };
const char* nameOf(Path path)
{
    switch (path) {
    case Path::Simulator: return "simulator";
    case Path::FrontHttp: return "front http";
    case Path::FrontHttps: return "front https";
    }
    return "";
}

struct FrontCertificate {
    QString cert, key;
};

// bench/tls_front.py before the simulator's port; its address, or empty.
QString startFront(QProcess& front, int upstreamPort, int delayMs, Path path, const FrontCertificate& tls)
{
    QStringList args{QStringLiteral(QH_BENCH_SOURCE_DIR "/tls_front.py"), QStringLiteral("--upstream"),
                     QString::number(upstreamPort), QStringLiteral("--one-way"), QString::number(delayMs)};
    if (path == Path::FrontHttps)
        args << QStringLiteral("--cert") << tls.cert << QStringLiteral("--key") << tls.key;
    front.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    front.start(QStringLiteral("python3"), args);
    if (!front.waitForReadyRead(10000))
        return {};
    const int port = front.readLine().trimmed().toInt();
    if (port <= 0)
        return {};
    return (path == Path::FrontHttps ? QStringLiteral("https://127.0.0.1:") : QStringLiteral("http://127.0.0.1:"))
           + QString::number(port);
}

double runOnce(double phase, int delayMs, int stampDelayMaxMs, Path path, const FrontCertificate& tls)
{
    forumsim::ForumSim sim;
    sim.start(0);
    QTemporaryDir dir;
    const auto midnight = sys_days{2026y / 12 / 15} + hours(16);
    double lateMs = 1e9;
    QProcess front;
    QString base = QString::fromStdString(sim.base());
    if (path != Path::Simulator) {
        base = startFront(front, QUrl(base).port(), delayMs, path, tls);
        if (base.isEmpty()) {
            std::fprintf(stderr, "the front did not start\n");
            return lateMs;
        }
    }
    {
        DemoTool tool(base, dir, QString::fromStdString(sim.base()));
        loginThroughWindow(tool, sim, false);
        sim.setOneWayDelay(path == Path::Simulator ? delayMs : 0);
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
        if (qEnvironmentVariableIsSet("QH_TRACE_REQUESTS"))
            for (const auto& r : sim.requests())
                std::printf("  %s %s at %+.1f ms, client port %d\n", r.method.c_str(), r.target.substr(0, 60).c_str(),
                            duration<double, std::milli>(r.at - midnight).count(), r.clientPort);
    }
    if (front.state() != QProcess::NotRunning) {
        front.closeWriteChannel();
        if (!front.waitForFinished(3000))
            front.kill();
        front.waitForFinished(1000);
    }
    sim.stop();
    return lateMs;
}

void report(Path path, int delayMs, int stampDelayMaxMs, std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const auto early = std::count_if(v.begin(), v.end(), [](double ms) { return ms < 0; });
    const auto missing = std::count_if(v.begin(), v.end(), [](double ms) { return ms >= 1e9; });
    std::printf("%-11s one-way delay %3d ms  stamped 0-%2d ms late  runs %zu  median %6.1f ms  worst %6.1f ms  "
                "best %6.1f ms  early %td  no post %td\n",
                nameOf(path), delayMs, stampDelayMaxMs, v.size(), v[v.size() / 2], v.back(), v.front(), early, missing);
    std::fflush(stdout);
}
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    FrontCertificate tls;
    const bool front = argc > 4 && QByteArray(argv[2]) == "--front";
    if (front)
        tls = {QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4])};
    std::mt19937 gen(std::random_device{}());
    std::uniform_real_distribution<double> phase(0.0, 1.0);
    struct Row {
        Path path;
        int delayMs, stampMs;
    };
    std::vector<Row> rows;
    if (front) {
        for (const Path path : {Path::FrontHttp, Path::FrontHttps})
            for (const int delay : {15, 30, 50})
                rows.push_back({path, delay, 0});
    } else {
        rows = {{Path::Simulator, 0, 0},  {Path::Simulator, 15, 0},  {Path::Simulator, 25, 0},
                {Path::Simulator, 50, 0}, {Path::Simulator, 100, 0}, {Path::Simulator, 0, 30}};
    }
    // QH_BENCH_ONE_WAY=MS: only the rows of that delay.
    const QByteArray only = qgetenv("QH_BENCH_ONE_WAY");
    for (const Row& row : rows) {
        if (!only.isEmpty() && only.toInt() != row.delayMs)
            continue;
        std::vector<double> late;
        for (int i = 0; i < runs; ++i)
            late.push_back(runOnce(phase(gen), row.delayMs, row.stampMs, row.path, tls));
        report(row.path, row.delayMs, row.stampMs, late);
    }
    return 0;
}
