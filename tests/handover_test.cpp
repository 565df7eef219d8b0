// The check-in command's hand-overs to the running window, as its server
// answers them: one check-in for every command waiting, each ticket
// answered once and in time, the night by how it ended, the old forum's
// tickets when the member changes the forum.
#include "WindowFixture.h"

#include "core/command/Handover.h"
#include "core/command/HandoverServer.h"
#include "gui/SingleInstance.h"
#include "gui/TrayArea.h"

#include <QLocalSocket>
#include <QSystemTrayIcon>
#include <QTimer>

#include <atomic>
#include <thread>

using namespace std::chrono;

namespace {
const std::string checkinPost = "/plugin.php?id=dsu_paulsign:sign&operation=qiandao";
const system_clock::time_point forumMidnight = sys_days{2026y / 12 / 15} + hours(16);

struct Answer {
    quint64 ticket;
    int exitStatus;
    QString line;
    milliseconds at; // on the test's clock
};

} // namespace

class HandoverTest : public WindowFixture {
protected:
    void TearDown() override
    {
        sim.setFault(forumsim::Fault::None);
        server.reset();
        WindowFixture::TearDown();
    }
    // The window logged in, its server answering into `answers`.
    void openWithServer()
    {
        openLoggedIn(false);
        server = std::make_unique<HandoverServer>(*session, *day, clock);
        server->setChoiceSource([this] { return window->shownChoice(); });
        QObject::connect(server.get(), &HandoverServer::answered, [this](quint64 ticket, int status, const QString& line) {
            answers.push_back({ticket, status, line, clock.monotonic()});
        });
        QObject::connect(server.get(), &HandoverServer::refused, window.get(), &MainWindow::showMessage);
    }
    std::vector<Answer> answersTo(quint64 ticket) const
    {
        std::vector<Answer> out;
        for (const Answer& a : answers)
            if (a.ticket == ticket)
                out.push_back(a);
        return out;
    }

    std::unique_ptr<HandoverServer> server;
    std::vector<Answer> answers;
};

// Twenty commands hand their check-in over while the forum is slow to
// answer the first: one post, and every command the window took hears its
// outcome; those past the window's limit hear at once that it is busy.
TEST_F(HandoverTest, OneCheckInAnswersEveryWaitingHandOver)
{
    openWithServer();
    SingleInstance instance({config.settingsPath(), config.cookieFile, config.historyFile}, dir.filePath(QStringLiteral("run")));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("run"))));
    ASSERT_EQ(instance.claim(), SingleInstance::Claim::Only);
    QObject::connect(&instance, &SingleInstance::checkInRequested, server.get(), &HandoverServer::checkIn);
    QObject::connect(server.get(), &HandoverServer::answered, &instance, &SingleInstance::answerCheckIn);
    sim.clearRequests();
    sim.setFault(forumsim::Fault::Slow, 60000);

    constexpr int commands = 20;
    std::vector<handover::Answer> heard(commands);
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int n = 0; n < commands; ++n) {
        threads.emplace_back([&, n] {
            heard[static_cast<size_t>(n)] = handover::checkIn(instance.socketPath(), seconds(30));
            ++done;
        });
        // Each one in before the next (the window's reading of lines is not what is tried here).
        const size_t before = server->waiting() + static_cast<size_t>(done.load());
        ASSERT_TRUE(waitFor([&] { return server->waiting() + static_cast<size_t>(done.load()) > before; }, 5000)) << n;
    }
    EXPECT_EQ(server->waiting(), 16u);
    sim.setFault(forumsim::Fault::None);
    EXPECT_TRUE(waitFor([&] { return done.load() == commands; }, 20000));
    for (std::thread& t : threads)
        t.join();
    settle();

    EXPECT_EQ(received(checkinPost).size(), 1u);
    int succeeded = 0, busy = 0;
    for (const handover::Answer& a : heard) {
        ASSERT_TRUE(a.outcome) << "a command heard no answer";
        if (a.outcome->exitStatus == 0 && a.outcome->line.startsWith(QStringLiteral("签到成功!获得 青贝 ")))
            ++succeeded;
        else if (a.outcome->exitStatus == 1 && a.outcome->line.startsWith(QStringLiteral("签到失败：窗口正忙")))
            ++busy;
        else
            ADD_FAILURE() << a.outcome->exitStatus << " " << a.outcome->line.toStdString();
    }
    EXPECT_EQ(succeeded, 16);
    EXPECT_EQ(busy, 4);
    EXPECT_EQ(instance.heldConnections(), 0);
}

// The command listens 3 minutes for a check-in's answer: a ticket whose
// check-in has not come back by then is answered before, in words that
// claim no outcome; a ticket handed while that check-in still runs gets its
// outcome; nothing is answered twice.
TEST_F(HandoverTest, EachTicketIsAnsweredBeforeTheCommandStopsListening)
{
    openWithServer();
    sim.setFault(forumsim::Fault::Slow, 60000);
    const milliseconds start = clock.monotonic();
    server->checkIn(1);
    clock.advance(minutes(1));
    server->checkIn(2);
    QCoreApplication::processEvents();
    clock.advance(handover::checkInLimit - minutes(1) - HandoverServer::answerMargin - milliseconds(1));
    QCoreApplication::processEvents();
    EXPECT_TRUE(answers.empty());
    clock.advance(HandoverServer::answerMargin);
    QCoreApplication::processEvents();
    ASSERT_EQ(answersTo(1).size(), 1u);
    EXPECT_EQ(answersTo(1)[0].exitStatus, 1);
    EXPECT_EQ(answersTo(1)[0].line, HandoverServer::checkInPendingText);
    EXPECT_LT(answersTo(1)[0].at - start, handover::checkInLimit);
    EXPECT_TRUE(answersTo(2).empty());

    sim.setFault(forumsim::Fault::None); // the forum answers the one post
    settle();
    ASSERT_EQ(answersTo(2).size(), 1u);
    EXPECT_EQ(answersTo(2)[0].exitStatus, 0);
    EXPECT_TRUE(answersTo(2)[0].line.startsWith(QStringLiteral("签到成功!获得 青贝 "))) << answersTo(2)[0].line.toStdString();
    EXPECT_EQ(answersTo(1).size(), 1u);
    EXPECT_EQ(received(checkinPost).size(), 1u);
    EXPECT_EQ(server->waiting(), 0u);
    EXPECT_TRUE(panel(5).startsWith(QStringLiteral("签到成功!获得 青贝 "))); // the window shows it as its own
}

// A night that cannot begin (a window without a login, which waits for the
// member) is answered before the command's 50 hours are up, not after.
TEST_F(HandoverTest, ANightWaitingForALoginIsAnsweredInTime)
{
    open();
    server = std::make_unique<HandoverServer>(*session, *day, clock);
    QObject::connect(server.get(), &HandoverServer::answered, [this](quint64 ticket, int status, const QString& line) {
        answers.push_back({ticket, status, line, clock.monotonic()});
    });
    const milliseconds start = clock.monotonic();
    server->night(1);
    clock.advance(handover::nightLimit - HandoverServer::answerMargin - milliseconds(1));
    QCoreApplication::processEvents();
    EXPECT_TRUE(answers.empty());
    clock.advance(milliseconds(1));
    QCoreApplication::processEvents();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].exitStatus, 1);
    EXPECT_EQ(answers[0].line, HandoverServer::nightPendingText);
    EXPECT_LT(answers[0].at - start, handover::nightLimit);
    EXPECT_EQ(server->waiting(), 0u);
}

// The member changes the forum while a check-in and a night are handed
// over: both are answered "论坛已更换" at once; what the old forum answers
// later reaches no command, and a command handed over afterwards hears the
// new forum's own outcome.
TEST_F(HandoverTest, ForumChangeAnswersTheOldForumsTickets)
{
    forumsim::ForumSim other;
    ASSERT_GT(other.start(0), 0);
    other.setLoginCaptcha(forumsim::LoginCaptcha::None);
    const QString otherBase = QString::fromStdString(other.base()).replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    openWithServer();
    alreadyCheckedInToday();
    sim.setFault(forumsim::Fault::Slow, 60000);
    server->checkIn(1);
    server->night(2);
    QCoreApplication::processEvents();
    ASSERT_TRUE(answers.empty());

    whenDialogOpens([&](QWidget& dialog) {
        dialog.findChild<QLineEdit*>(QStringLiteral("forumAddressEdit"))->setText(otherBase + "/");
        dialog.findChild<QLineEdit*>(QStringLiteral("captchaAddressEdit"))->clear();
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
    });
    menuAction(QStringLiteral("参数设置"))->trigger();
    QCoreApplication::processEvents();
    for (quint64 ticket : {1u, 2u}) {
        SCOPED_TRACE(ticket);
        ASSERT_EQ(answersTo(ticket).size(), 1u);
        EXPECT_EQ(answersTo(ticket)[0].exitStatus, 1);
        EXPECT_EQ(answersTo(ticket)[0].line, QStringLiteral("论坛已更换"));
    }
    EXPECT_FALSE(day->state().on()); // the handed night was the old forum's

    // The old forum answers its post now; the new one does not know the member.
    sim.setFault(forumsim::Fault::None);
    settle();
    ASSERT_EQ(received(checkinPost).size(), 1u);
    server->checkIn(3);
    settle();
    EXPECT_EQ(answers.size(), 3u);
    ASSERT_EQ(answersTo(3).size(), 1u);
    EXPECT_EQ(answersTo(3)[0].exitStatus, 3);
    EXPECT_EQ(answersTo(3)[0].line, QStringLiteral("请先登录后获取信息"));
    EXPECT_EQ(panel(5), QStringLiteral("请先登录后获取信息"));
}

// A handed night the member unticks is answered at once; one that runs to
// its end leaves the window as it was before (the box unticked, the tip
// saying so).
TEST_F(HandoverTest, AHandedNightIsAnsweredHoweverItEnds)
{
    trayarea::setAvailableForTesting(true);
    openWithServer();
    sim.setClock(forumMidnight - hours(2));
    alreadyCheckedInToday();
    QCheckBox* box = checkBox("midnightCheckBox");
    ASSERT_FALSE(box->isChecked());

    server->night(1);
    settle();
    ASSERT_TRUE(midnight->isArmed());
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(checkInBox()->isEnabled()); // a night handed over locks nothing of the member's
    click(box);
    ASSERT_EQ(answersTo(1).size(), 1u);
    EXPECT_EQ(answersTo(1)[0].exitStatus, 1);
    EXPECT_EQ(answersTo(1)[0].line, QStringLiteral("零点自动签到已关闭"));
    EXPECT_FALSE(midnight->isArmed());
    EXPECT_FALSE(box->isChecked());

    sim.setClock(forumMidnight - seconds(10));
    server->night(2);
    settle();
    ASSERT_TRUE(midnight->isArmed());
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(window->trayIcon()->toolTip().contains(QStringLiteral("今晚 00:00（论坛时间"))) << window->trayIcon()->toolTip().toStdString();
    runFor(seconds(40));
    ASSERT_EQ(answersTo(2).size(), 1u);
    EXPECT_EQ(answersTo(2)[0].exitStatus, 0);
    EXPECT_TRUE(answersTo(2)[0].line.startsWith(QStringLiteral("签到成功!获得 青贝 "))) << answersTo(2)[0].line.toStdString();
    EXPECT_TRUE(panel(5).startsWith(QStringLiteral("签到成功!获得 青贝 ")));
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(midnight->isArmed());
    EXPECT_EQ(window->trayIcon()->toolTip(), QStringLiteral("青禾论坛签到机\n零点自动签到：未开启"));
    EXPECT_FALSE(readSettings({config.settingsPath(), config.codePage, config.scrambleKey}).dailyMidnight);
    trayarea::setAvailableForTesting(std::nullopt);
}

// A night handed over holds its connection until tonight ends: past the
// window's limit a command, night or not, hears at once that the window is
// busy, and the window holds no more connections than its limit.
TEST(HandoverLimit, WaitingNightsAreCapped)
{
    QTemporaryDir dir;
    SingleInstance window({QStringLiteral("/home/m/配置文件.ini")}, dir.path());
    ASSERT_EQ(window.claim(), SingleInstance::Claim::Only);
    QSignalSpy nights(&window, &SingleInstance::nightRequested);
    QSignalSpy checkIns(&window, &SingleInstance::checkInRequested);
    std::vector<std::unique_ptr<QLocalSocket>> commands;
    auto handOver = [&](const QByteArray& line) {
        commands.push_back(std::make_unique<QLocalSocket>());
        commands.back()->connectToServer(window.socketPath());
        EXPECT_TRUE(commands.back()->waitForConnected(2000));
        commands.back()->write(line);
        commands.back()->flush();
    };
    for (int n = 0; n < 16; ++n) {
        handOver("at-midnight\n");
        ASSERT_TRUE(waitFor([&] { return nights.size() == n + 1; }, 2000)) << n;
    }
    for (const QByteArray& line : {QByteArray("at-midnight\n"), QByteArray("check-in\n")}) {
        SCOPED_TRACE(line.toStdString());
        handOver(line);
        QLocalSocket& refused = *commands.back();
        ASSERT_TRUE(waitFor([&] { return refused.canReadLine(); }, 2000));
        const auto answer = handover::parseAnswer(refused.readLine().trimmed());
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->exitStatus, 1);
        EXPECT_TRUE(answer->line.startsWith(QStringLiteral("签到失败：窗口正忙"))) << answer->line.toStdString();
    }
    EXPECT_EQ(nights.size(), 16);
    EXPECT_EQ(checkIns.size(), 0);
    EXPECT_EQ(window.heldConnections(), 16);
}
