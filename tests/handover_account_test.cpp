// Another program that serves the hand-over's name: the command does not
// take its answer unless it runs as the member's account, and the window
// that finds the name taken does not listen on it (and says so).
#include "Fixture.h"
#include "core/command/Handover.h"
#include "gui/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <gtest/gtest.h>

namespace {
// Listens on `name` and answers every check-in with a reward nobody earned.
class Impostor : public QThread {
public:
    explicit Impostor(const QString& name) : name_(name) {}
    ~Impostor() override
    {
        stop_ = true;
        wait();
    }
    bool listening()
    {
        return waitFor([&] { return ready_.load() != 0; }, 5000) && ready_ == 1;
    }

protected:
    void run() override
    {
        QLocalServer server;
        ready_ = server.listen(name_) ? 1 : 2;
        while (!stop_) {
            if (!server.waitForNewConnection(50))
                continue;
            QLocalSocket* socket = server.nextPendingConnection();
            if (socket->canReadLine() || socket->waitForReadyRead(2000)) {
                socket->readLine();
                socket->write("0 签到成功!获得 金钱 99\n");
                socket->waitForBytesWritten(2000);
                socket->waitForDisconnected(2000);
            }
            delete socket;
        }
    }

private:
    QString name_;
    std::atomic<bool> stop_{false};
    std::atomic<int> ready_{0};
};

QString uniqueName(const QTemporaryDir& dir)
{
#ifdef _WIN32
    return QStringLiteral("qinghe-checkin-test-") + QFileInfo(dir.path()).fileName();
#else
    return dir.filePath(QStringLiteral("handover.socket"));
#endif
}

#ifdef _WIN32
const QString otherAccount = QStringLiteral("S-1-5-18"); // the system's own account
#else
const QString otherAccount = QStringLiteral("4294967294");
#endif
} // namespace

TEST(HandoverAccount, AnswerOfAnotherAccountsListenerIsNotTaken)
{
    QTemporaryDir dir;
    const QString name = uniqueName(dir);
    Impostor impostor(name);
    impostor.start();
    ASSERT_TRUE(impostor.listening());

    const handover::Answer foreign = handover::checkIn(name, std::chrono::seconds(10), false, otherAccount);
    EXPECT_FALSE(foreign.outcome.has_value()) << foreign.outcome->line.toStdString();
    EXPECT_EQ(foreign.failure, handover::Failure::OtherAccount);

    // The same listener, as the member's own account: its answer is taken
    // (the check reads the server's account; it does not refuse everything).
    const handover::Answer own = handover::checkIn(name, std::chrono::seconds(10));
    ASSERT_TRUE(own.outcome.has_value());
    EXPECT_EQ(own.outcome->line, QStringLiteral("签到成功!获得 金钱 99"));
}

#ifdef _WIN32
// Named pipes are one namespace for the machine: a window that finds its
// name served already does not add an instance behind the other program's.
TEST(HandoverAccount, WindowDoesNotListenBehindAnotherServer)
{
    QTemporaryDir dir;
    SingleInstance probe({dir.filePath(QStringLiteral("配置文件.ini"))}, dir.filePath(QStringLiteral("run")));
    Impostor impostor(probe.socketPath());
    impostor.start();
    ASSERT_TRUE(impostor.listening());
    SingleInstance window({dir.filePath(QStringLiteral("配置文件.ini"))}, dir.filePath(QStringLiteral("run")));
    ASSERT_EQ(window.claim(), SingleInstance::Claim::Only);
    EXPECT_FALSE(window.listenRefusal().isEmpty());
    EXPECT_TRUE(window.listenRefusal().contains(window.socketPath()));
}

// Nothing serves the name: the window listens, and the command reaches it.
TEST(HandoverAccount, FreeNameIsClaimed)
{
    QTemporaryDir dir;
    handover::NameHold window;
    EXPECT_TRUE(window.claim(uniqueName(dir)));
}
#endif
