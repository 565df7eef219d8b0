// The main window on a real forum, driven as a member would (offscreen):
// it logs in through the forum's own login form (or adopts a login the
// cookie file holds), checks in by hand, and, with --midnight, ticks
// 零点自动签到 and waits for the night's check-in. Each step's picture of
// the window is saved and its status bar printed.
//   peer_window <forum base> <GBK|UTF-8> <user> <password> <picture prefix> [--midnight] [--no-checkin]
//   (QT_QPA_PLATFORM=offscreen; the cookie file and settings live in a fresh folder,
//    or in QH_PEER_DIR when set, so a 配置文件.ini may be put there first)
#include "bench/DemoForum.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QLabel>
#include <QToolButton>
#include <cstdio>

namespace {

QString panels(const DemoTool& tool)
{
    QStringList shown;
    for (int i = 0; i < 6; ++i)
        if (const auto* panel = tool.child<QLabel>(QStringLiteral("panel%1").arg(i).toLatin1().constData()))
            shown << panel->text();
    return shown.join(u' ');
}

void waitFor(DemoTool& tool, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    tool.settle();
}

void report(DemoTool& tool, const QString& prefix, const char* step)
{
    const QString path = prefix + QStringLiteral("-%1.png").arg(QString::fromLatin1(step));
    const bool saved = tool.window->grab().save(path);
    std::printf("%s: %s%s\n", step, qPrintable(panels(tool)), saved ? "" : " (picture not saved)");
    QStringList moods;
    for (int n = 1; n <= 10; ++n) {
        const auto* b = tool.child<QToolButton>(QStringLiteral("moodButton%1").arg(n).toLatin1().constData());
        if (b && !b->isHidden())
            moods << QStringLiteral("%1%2%3").arg(b->text(), b->icon().isNull() ? QStringLiteral("(no picture)") : QString(),
                                                  b->isChecked() ? QStringLiteral("*") : QString());
    }
    std::printf("  moods: %s\n", qPrintable(moods.join(u' ')));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 6)
        return 2;
    const QStringList options = QCoreApplication::arguments().mid(6);
    QTemporaryDir fresh;
    const QString folder = qEnvironmentVariableIsSet("QH_PEER_DIR") ? qEnvironmentVariable("QH_PEER_DIR") : fresh.path();
    AppConfig config = AppConfig::defaults();
    config.forumBase = QString::fromLocal8Bit(argv[1]);
    config.captchaApiBase.clear(); // the forum's own login form decides
    config.forumCodePage = QString::fromLocal8Bit(argv[2]);
    config.cookieFile = folder + QStringLiteral("/cookies.txt");
    config.historyFile = folder + QStringLiteral("/history.jsonl");
    config.settingsDir = folder;
    DemoTool tool(config);
    const QString prefix = QString::fromLocal8Bit(argv[5]);
    tool.window->show();
    waitFor(tool, 1500); // the start's probe
    if (!tool.session->state().loggedIn) {
        tool.child<QPushButton>("captchaButton")->click();
        tool.settle();
        tool.child<QLineEdit>("userEdit")->setText(QString::fromLocal8Bit(argv[3]));
        tool.child<QLineEdit>("passwordEdit")->setText(QString::fromLocal8Bit(argv[4]));
        tool.child<QCheckBox>("rememberLoginCheckBox")->setChecked(true);
        tool.child<QPushButton>("loginButton")->click();
        waitFor(tool, 500);
    }
    report(tool, prefix, "login");
    if (!options.contains(QStringLiteral("--no-checkin"))) {
        tool.child<QPushButton>("checkInButton")->click();
        waitFor(tool, 500);
        report(tool, prefix, "checkin");
    }
    if (options.contains(QStringLiteral("--midnight"))) {
        auto* box = tool.child<QCheckBox>("midnightCheckBox");
        box->click();
        waitFor(tool, 1000);
        std::printf("armed: %s\n", qPrintable(panels(tool)));
        // Until panel 5 gives the night's outcome (at most 3 minutes).
        const auto* message = tool.child<QLabel>("panel5");
        const QString armedWords = message->text();
        auto outcome = [&] {
            const QString t = message->text();
            return t != armedWords && !t.contains(QStringLiteral("重试")) && !t.contains(QStringLiteral("零点签到"));
        };
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 180000 && !outcome())
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        waitFor(tool, 3000);
        report(tool, prefix, "midnight");
    }
    return 0;
}
