// A fresh process that starts the session on a given forum and cookie file,
// probes the login as the window does at start-up, prints what it found and
// ends as our programs end (ProcessEnd.h).
//   login_probe <forum base> <cookie file> <settings dir>
#include "core/config/AppConfig.h"
#include "core/config/ProcessEnd.h"
#include "core/forum/ForumSession.h"
#include "core/net/CookieStore.h"

#include <QCoreApplication>
#include <cstdio>

namespace {
int probe(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4)
        return 2;
    AppConfig config = AppConfig::defaults();
    config.forumBase = QString::fromLocal8Bit(argv[1]);
    config.cookieFile = QString::fromLocal8Bit(argv[2]);
    config.settingsDir = QString::fromLocal8Bit(argv[3]);
    CookieStore cookies(config.cookieFile);
    ForumSession session(config, cookies);
    QObject::connect(&session, &ForumSession::probeFinished, [&](const ProbeResult&) {
        std::printf("loggedIn=%d\n", session.state().loggedIn ? 1 : 0);
        QCoreApplication::quit();
    });
    session.probeLogin();
    return QCoreApplication::exec();
}
} // namespace

int main(int argc, char** argv) { processend::now(probe(argc, argv)); }
