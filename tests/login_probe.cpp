// A fresh process that starts the session on a given forum and cookie file,
// probes the login as the window does at start-up, and prints what it found.
//   login_probe <forum base> <cookie file> <settings dir>
#include "core/config/AppConfig.h"
#include "core/forum/ForumSession.h"
#include "core/net/CookieStore.h"

#include <QCoreApplication>
#include <cstdio>
#ifdef _WIN32
#include <windows.h>
#endif

int main(int argc, char** argv)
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
    const int status = QCoreApplication::exec();
    std::fflush(stdout);
#ifdef _WIN32
    // Ends as the command does: under Wine the libraries' exit code can hang
    // behind a session's worker threads.
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
#endif
    return status;
}
