#include "app/WindowMain.h"
#include "core/command/CommandMain.h"
#include "core/command/NotifyTest.h"
#include "core/command/WatchCommand.h"
#include "core/command/TerminalCommands.h"
#include "core/terminal/Terminal.h"
#include "core/config/AppConfig.h"
#include "core/config/ProcessEnd.h"
#include "core/config/QtWords.h"

#include <QCoreApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace {
enum class Start { Window, Hidden, CheckIn, Login, ImportLogin, Logout, Status, Set, Nightly, NotifyTest, Watch, Exit };

struct Options {
    Start start = Start::Window;
    bool atMidnight = false;
    bool json = false;
    QString profile;
    command::LoginArguments login;
    QStringList assignments;
    bool nightlyOn = false;
    QString importSource; // --import-login
};

int usageError(const QString& error)
{
    console::writeLine(stderr, QStringLiteral("qinghe-checkin: %1（用法见 --help）").arg(error));
    return 2;
}

// --help and --version answer and end; any other argument is refused with
// one line and exit status 2.
Start parseArguments(const QStringList& arguments, int& exitCode, Options& options)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("登录论坛并每天签到，也可在论坛零点无人值守地签到。"));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("显示本帮助并退出。"));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("显示版本并退出。"));
    const QCommandLineOption minimized(QStringLiteral("minimized"),
                                       QStringLiteral("启动时隐藏在通知区域（开机自动启动即如此）。"));
    const QCommandLineOption profileOption(QStringLiteral("profile"),
                                           QStringLiteral("使用配置 NAME（每个配置一个账号；1-32 个 A-Z a-z 0-9 _ -；"
                                                          "“default”是默认配置）。"),
                                           QStringLiteral("NAME"));
    const QCommandLineOption checkIn(QStringLiteral("check-in"),
                                     QStringLiteral("不开窗口，用配置保存的登录和选择立即签到，并打印结果。退出状态："
                                                    "0 已签到（或今日已签），1 被拒绝或论坛没有回答，2 用法错误，"
                                                    "3 未登录（请先登录）。"));
    const QCommandLineOption atMidnight(QStringLiteral("at-midnight"),
                                        QStringLiteral("与 --check-in 一起：等到论坛的下一个零点再签到，与窗口的零点自动签到相同。"));
    const QCommandLineOption login(QStringLiteral("login"),
                                   QStringLiteral("在这个终端里登录（也可通过 SSH）：询问缺少的信息，显示论坛的验证码，"
                                                  "并保持登录供 --check-in 使用。"));
    const QCommandLineOption forum(QStringLiteral("forum"), QStringLiteral("与 --login 一起：论坛地址。"),
                                   QStringLiteral("URL"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("与 --login 一起：用户名。"),
                                  QStringLiteral("NAME"));
    const QCommandLineOption passwordFd(QStringLiteral("password-fd"),
                                        QStringLiteral("与 --login 一起：从这个文件描述符读取一行密码（或设置 QINGHE_PASSWORD）；"
                                                       "密码从不写在命令行上。"),
                                        QStringLiteral("N"));
    const QCommandLineOption question(QStringLiteral("question"),
                                      QStringLiteral("与 --login 一起：安全提问的编号（0：无）；答案会询问，或从 QINGHE_ANSWER 读取。"),
                                      QStringLiteral("N"));
    const QCommandLineOption logout(QStringLiteral("logout"), QStringLiteral("注销配置的账号。"));
    const QCommandLineOption importLogin(
        QStringLiteral("import-login"),
        QStringLiteral("从浏览器导入论坛的登录：firefox、chromium、chrome、edge，浏览器的 Cookie 数据库或 cookies.txt 文件，"
                       "或 -（从标准输入读取“名称=值; 名称=值”字符串或 cookies.txt）。导入后立即向论坛确认，并保持登录。"),
        QStringLiteral("SOURCE"));
    const QCommandLineOption status(QStringLiteral("status"),
                                    QStringLiteral("显示论坛、账号、登录、今日签到和每日签到。退出状态：0 一切正常，"
                                                   "1 未设置论坛或论坛没有回答，3 未登录。"));
    const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("与 --status 一起：输出一个 JSON 对象。"));
    const QCommandLineOption set(QStringLiteral("set"),
                                 QStringLiteral("设置配置的一个值（可重复）：%1。")
                                     .arg(command::settableKeys().join(QStringLiteral(", "))),
                                 QStringLiteral("KEY=VALUE"));
    const QCommandLineOption nightly(QStringLiteral("nightly"),
                                     QStringLiteral("Windows：on 创建每晚论坛零点为该配置签到的任务计划程序任务，off 删除它。"),
                                     QStringLiteral("on|off"));
    const QCommandLineOption notifyTest(QStringLiteral("notify-test"),
                                        QStringLiteral("通过用 --set notify.服务=... 设置的每个推送服务发送一条测试消息，"
                                                       "逐个说明是否送达。"));
    const QCommandLineOption watch(QStringLiteral("watch"),
                                   QStringLiteral("询问论坛今天是否已签到；没有签到（或论坛无法询问）时推送“今天还没有签到：...”。"
                                                  "退出状态：0 已签到，1 没有签到（或没有回答），3 未登录。"));
    parser.addOptions({help, version, minimized, profileOption, checkIn, atMidnight, login, forum, user, passwordFd,
                       question, logout, importLogin, status, json, set, nightly, notifyTest, watch});
    // The window system's own options stay allowed (-platform offscreen ...).
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const char* name : {"platform", "platformpluginpath", "platformtheme", "plugin", "display", "style",
                             "stylesheet", "qwindowgeometry", "qwindowtitle", "qwindowicon", "geometry", "title",
                             "session", "name"}) {
        QCommandLineOption qtOption(QString::fromLatin1(name), {}, QStringLiteral("value"));
        qtOption.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qtOption);
    }
    for (const char* name : {"reverse", "widgetcount", "nograb", "dograb", "sync"}) {
        QCommandLineOption qtFlag(QString::fromLatin1(name));
        qtFlag.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qtFlag);
    }
    if (!parser.parse(arguments) || !parser.positionalArguments().isEmpty()) {
        const QString error = parser.positionalArguments().isEmpty()
                                  ? parser.errorText()
                                  : QStringLiteral("多余的参数“%1”").arg(parser.positionalArguments().first());
        exitCode = usageError(error);
        return Start::Exit;
    }
    if (parser.isSet(help)) {
        console::write(stdout, parser.helpText());
        exitCode = 0;
        return Start::Exit;
    }
    if (parser.isSet(version)) {
        console::writeLine(stdout, QStringLiteral("qinghe-checkin " QH_VERSION));
        exitCode = 0;
        return Start::Exit;
    }
    options.profile = parser.value(profileOption);
    if (parser.isSet(profileOption) && !AppConfig::validProfileName(options.profile)) {
        console::writeLine(stderr, QStringLiteral("qinghe-checkin: 配置名“%1”无效（应为 1-32 个 A-Z a-z 0-9 _ -）")
                                       .arg(command::printable(options.profile.left(64))));
        exitCode = 2;
        return Start::Exit;
    }
    options.atMidnight = parser.isSet(atMidnight);
    if (options.atMidnight && !parser.isSet(checkIn)) {
        exitCode = usageError(QStringLiteral("--at-midnight 要与 --check-in 一起使用"));
        return Start::Exit;
    }
    if (parser.isSet(checkIn) && parser.isSet(minimized)) {
        exitCode = usageError(QStringLiteral("--check-in 不显示窗口：不能与 --minimized 一起使用"));
        return Start::Exit;
    }
    const int modes = int(parser.isSet(checkIn)) + int(parser.isSet(login)) + int(parser.isSet(logout))
                      + int(parser.isSet(status)) + int(parser.isSet(set)) + int(parser.isSet(nightly))
                      + int(parser.isSet(notifyTest)) + int(parser.isSet(watch)) + int(parser.isSet(importLogin));
    if (modes > 1 || (modes == 1 && parser.isSet(minimized))) {
        exitCode = usageError(QStringLiteral("--check-in、--login、--import-login、--logout、--status、--set、--nightly、--notify-test、--watch 和 --minimized 一次只能用一个"));
        return Start::Exit;
    }
    if ((parser.isSet(forum) || parser.isSet(user) || parser.isSet(passwordFd) || parser.isSet(question)) && !parser.isSet(login)) {
        exitCode = usageError(QStringLiteral("--forum、--user、--password-fd 和 --question 要与 --login 一起使用"));
        return Start::Exit;
    }
    if (parser.isSet(json) && !parser.isSet(status)) {
        exitCode = usageError(QStringLiteral("--json 要与 --status 一起使用"));
        return Start::Exit;
    }
    if (parser.isSet(login)) {
        bool ok = true;
        options.login.forum = parser.value(forum);
        options.login.user = parser.value(user);
        if (parser.isSet(passwordFd))
            options.login.passwordFd = parser.value(passwordFd).toInt(&ok);
        if (ok && parser.isSet(question))
            options.login.question = parser.value(question).toInt(&ok);
        if (!ok || options.login.passwordFd < -1) {
            exitCode = usageError(QStringLiteral("--password-fd 和 --question 的值是数字"));
            return Start::Exit;
        }
        return Start::Login;
    }
    options.json = parser.isSet(json);
    options.assignments = parser.values(set);
    if (parser.isSet(logout))
        return Start::Logout;
    if (parser.isSet(importLogin)) {
        options.importSource = parser.value(importLogin);
        return Start::ImportLogin;
    }
    if (parser.isSet(status))
        return Start::Status;
    if (parser.isSet(set))
        return Start::Set;
    if (parser.isSet(notifyTest))
        return Start::NotifyTest;
    if (parser.isSet(watch))
        return Start::Watch;
    if (parser.isSet(nightly)) {
        const QString value = parser.value(nightly);
        if (value != u"on" && value != u"off") {
            exitCode = usageError(QStringLiteral("--nightly 的值是 on 或 off"));
            return Start::Exit;
        }
        options.nightlyOn = value == u"on";
        return Start::Nightly;
    }
    if (parser.isSet(checkIn))
        return Start::CheckIn;
    return parser.isSet(minimized) ? Start::Hidden : Start::Window;
}

// The window program: beside this executable (a build tree, a portable
// copy), else where the package installs it. Only these two places: the
// window's code is never looked for anywhere a search path could point.
using WindowMain = int (*)(int*, char**, const char*, int);
WindowMain loadWindow(QString& error)
{
    const QDir here(QCoreApplication::applicationDirPath());
    const QStringList candidates{here.filePath(QStringLiteral(QH_WINDOW_MODULE_NAME)),
                                 QDir::cleanPath(here.filePath(QStringLiteral(QH_WINDOW_MODULE_FROM_BIN)))};
    for (const QString& path : candidates) {
        if (!QFileInfo::exists(path))
            continue;
#ifdef _WIN32
        // A full path: the DLL search order is never asked.
        HMODULE module = ::LoadLibraryExW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()), nullptr,
                                          LOAD_WITH_ALTERED_SEARCH_PATH);
        if (!module) {
            error = path + QStringLiteral(": cannot be loaded (error %1)").arg(::GetLastError());
            return nullptr;
        }
        if (auto entry = reinterpret_cast<WindowMain>(reinterpret_cast<void*>(::GetProcAddress(module, "qinghe_window_main"))))
            return entry;
#else
        void* module = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            error = QString::fromLocal8Bit(::dlerror());
            return nullptr;
        }
        if (auto entry = reinterpret_cast<WindowMain>(::dlsym(module, "qinghe_window_main")))
            return entry;
#endif
        error = path + QStringLiteral(": no window entry");
        return nullptr;
    }
    error = QStringLiteral("the window program is missing: ") + candidates.join(QStringLiteral(" or "));
    return nullptr;
}
} // namespace

int main(int argc, char** argv)
{
    // The password is in memory while the program runs: no core dump (and no
    // ptrace by other processes of the user) may carry it off.
#ifdef _WIN32
    // No crash dialog, and no error report carrying memory off.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
#else
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
    // The arguments are answered before any window system is needed: --help,
    // --version and --check-in work without a display (and never load one).
    Options options;
    WindowMain windowMain = nullptr;
    {
        QCoreApplication app(argc, argv);
        qtwords::load(app);
        QCoreApplication::setApplicationName(QStringLiteral("qinghe-checkin"));
        QCoreApplication::setApplicationVersion(QStringLiteral(QH_VERSION));
        int exitCode = 0;
        options.start = parseArguments(QCoreApplication::arguments(), exitCode, options);
        if (options.start == Start::Exit)
            return exitCode;
        if (options.start != Start::Window && options.start != Start::Hidden) {
            Terminal terminal;
            int status = 0;
            switch (options.start) {
            case Start::Login:
                status = command::logIn(options.profile, options.login, terminal);
                break;
            case Start::Logout:
                status = command::logOut(options.profile);
                break;
            case Start::ImportLogin:
                status = command::importLogin(options.profile, options.importSource, terminal);
                break;
            case Start::Status:
                status = command::showStatus(options.profile, options.json);
                break;
            case Start::Set:
                status = command::setValues(options.profile, options.assignments);
                break;
            case Start::Nightly:
                status = command::setNightly(options.profile, options.nightlyOn);
                break;
            case Start::NotifyTest:
                status = command::notifyTest(options.profile);
                break;
            case Start::Watch:
                status = command::watch(options.profile);
                break;
            default:
                status = command::run(options.profile, options.atMidnight);
                break;
            }
            // Every file of ours is written and closed, the line printed.
            processend::now(status);
        }
        QString error;
        windowMain = loadWindow(error);
        if (!windowMain) {
            console::writeLine(stderr, QStringLiteral("qinghe-checkin: ") + error);
            return 1;
        }
    }
    const int status = windowMain(&argc, argv, options.profile.toUtf8().constData(), options.start == Start::Hidden);
#ifdef _WIN32
    // The window's objects are gone and its files written when it returns;
    // the libraries' detach code would keep the process alive (ProcessEnd.h).
    processend::now(status);
#endif
    return status;
}
