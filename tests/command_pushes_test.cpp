// The timer's night (qinghe-checkin --check-in --at-midnight) and the push
// services: the outcome goes out as the policy says, and the command ends
// after the push, not before it (nor with a token on its lines).
#include "CommandFixture.h"
#include "PushDouble.h"

#include "core/notify/NotifySettings.h"

class CommandPushesTest : public CommandTest {
protected:
    void pushThroughWebhook()
    {
        const AppConfig c = profileConfig();
        NotifyAssignments set;
        ASSERT_FALSE(set.set(QStringLiteral("notify.webhook"), service.base() + QStringLiteral("/hook/") + service.known().webhookSecret,
                             c.scrambleKey));
        ASSERT_TRUE(set.write({c.settingsPath(), c.codePage, c.scrambleKey}));
    }
    PushDouble service;
};

// 仅失败 (the default): a night whose login is gone is one push, sent
// before the command ends; a night caught up is none.
TEST_F(CommandPushesTest, TheNightsOutcomeIsPushedBeforeTheCommandEnds)
{
    using namespace std::chrono;
    const sys_seconds midnight = sys_days(year_month_day(year(2026), month(12), std::chrono::day(15))) + hours(16);
    prepareProfile({}, QStringLiteral("qinghe"), true);
    pushThroughWebhook();

    sim.setClock(midnight + minutes(10));
    resetMember("qinghe");
    const CommandRun done = runCommand({QStringLiteral("--at-midnight")}, 20000);
    EXPECT_EQ(done.exitCode, 0) << done.err.toStdString();
    EXPECT_TRUE(service.requests().empty()) << "a night that came right is not pushed with 仅失败";

    sim.forgetLogins();
    const CommandRun gone = runCommand({QStringLiteral("--at-midnight")}, 20000);
    EXPECT_EQ(gone.exitCode, 3) << gone.out.toStdString() << gone.err.toStdString();
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u) << "pushed before the command ended";
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(requests[0].body)).object();
    EXPECT_EQ(o.value(QStringLiteral("exit_status")).toInt(), 3);
    EXPECT_EQ(o.value(QStringLiteral("outcome")).toString() + u'\n', gone.out);
    for (const CommandRun& run : {done, gone}) {
        EXPECT_FALSE(run.out.contains(service.known().webhookSecret));
        EXPECT_FALSE(run.err.contains(service.known().webhookSecret));
    }
    EXPECT_TRUE(service.problems().isEmpty()) << service.problems().join(u'\n').toStdString();
}
