#pragma once
// The program run as a timer, cron, a shell or a member over SSH runs it: a
// process of its own with no display and the test's homes, against the
// simulated forum started in the test.
#include "WindowFixture.h"

#include "core/settings/Settings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#ifndef _WIN32
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

struct CommandRun {
    int exitCode = -1;
    QString out;
    QString err;
};

class CommandTest : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        if (QFileInfo::exists(QFileInfo(QStringLiteral(QH_APP_BINARY)).dir().filePath(QStringLiteral("配置文件.ini"))))
            GTEST_SKIP() << "a settings file beside the build's program makes it a portable copy with its own settings";
        for (const char* sub : {"config", "data", "run", "cache"})
            ASSERT_TRUE(QDir().mkpath(dir.filePath(QString::fromLatin1(sub))));
        ASSERT_TRUE(QFile::setPermissions(dir.filePath(QStringLiteral("run")),
                                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        // The command runs on the machine's clock, and so does this forum.
        sim.setTimeSource({});
        forumsim::Member second;
        second.uid = 7;
        second.name = "second";
        second.password = "second123";
        sim.addMember(second);
    }

    // Where the program keeps a profile's files, with the test's homes.
    AppConfig profileConfig(const QString& profile = {}) const
    {
        AppConfig c = config;
        c.settingsDir = dir.filePath(QStringLiteral("config/qinghe-checkin"));
#ifdef _WIN32
        // All three in %APPDATA%\qinghe-checkin there.
        c.cookieFile = dir.filePath(QStringLiteral("config/qinghe-checkin/cookies.txt"));
        c.historyFile = dir.filePath(QStringLiteral("config/qinghe-checkin/history.jsonl"));
#else
        c.cookieFile = dir.filePath(QStringLiteral("data/qinghe-checkin/cookies.txt"));
        c.historyFile = dir.filePath(QStringLiteral("data/qinghe-checkin/history.jsonl"));
#endif
        c.useProfile(profile);
        return c;
    }

    // The profile's settings (this forum, mood 3, quick sentence 4) and,
    // when asked, the member's login held in its cookie file.
    void prepareProfile(const QString& profile, const QString& member, bool logIn)
    {
        const AppConfig c = profileConfig(profile);
        ASSERT_TRUE(c.ensureSettingsDir());
        const SettingsFile file{c.settingsPath(), c.codePage, c.scrambleKey};
        SettingsRecord record;
        record.user = member;
        record.moodKey = QStringLiteral("ym");
        record.mode = QStringLiteral("2");
        record.fast = 3;
        ASSERT_TRUE(::writeSettings(file, record));
        ASSERT_TRUE(writeForumChoice(file, {config.forumBase, {}, {}}));
        if (!logIn)
            return;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(c.cookieFile).path()));
        auto own = std::make_unique<CookieStore>(c.cookieFile);
        std::swap(cookies, own); // the login goes into the profile's cookie file
        const bool greeted = loginAnswerOverHttp(true, {}, member).contains(QStringLiteral("欢迎您回来"));
        const bool saved = cookies->save();
        std::swap(cookies, own);
        ASSERT_TRUE(greeted);
        ASSERT_TRUE(saved);
    }

    QProcessEnvironment commandEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The caller's own secrets must not answer the program's questions.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QINGHE_PASSWORD", "QINGHE_ANSWER"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("run")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
#ifdef _WIN32
        env.insert(QStringLiteral("APPDATA"), QDir::toNativeSeparators(dir.filePath(QStringLiteral("config"))));
        env.insert(QStringLiteral("LOCALAPPDATA"), QDir::toNativeSeparators(dir.filePath(QStringLiteral("run"))));
#endif
        return env;
    }

    void startCommand(QProcess& p, const QStringList& arguments) const
    {
        p.setProcessEnvironment(commandEnvironment());
        p.start(QStringLiteral(QH_APP_BINARY), QStringList{QStringLiteral("--check-in")} + arguments);
    }

    static CommandRun finished(QProcess& p, int timeoutMs)
    {
        // The event loop runs meanwhile: a window in this process may be answering.
        EXPECT_TRUE(waitFor([&] { return p.state() == QProcess::NotRunning; }, timeoutMs));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << p.errorString().toStdString();
        QByteArray out = p.readAllStandardOutput();
        QByteArray err = p.readAllStandardError();
#ifdef _WIN32
        out.replace("\r\n", "\n"); // the C library's text mode
        err.replace("\r\n", "\n");
#endif
        return {p.exitCode(), QString::fromUtf8(out), QString::fromUtf8(err)};
    }

    CommandRun runCommand(const QStringList& arguments = {}, int timeoutMs = 20000) const
    {
        QProcess p;
        startCommand(p, arguments);
        return finished(p, timeoutMs);
    }

    // The program with these arguments alone (--status, --set, ...).
    CommandRun runProgram(const QStringList& arguments, int timeoutMs = 20000) const
    {
        QProcess p;
        p.setProcessEnvironment(commandEnvironment());
        p.start(QStringLiteral(QH_APP_BINARY), arguments);
        return finished(p, timeoutMs);
    }

    // The program with these arguments, this input on its standard input and
    // these variables added to its environment.
    CommandRun runProgramWith(const QStringList& arguments, const QByteArray& input,
                              const QProcessEnvironment& extra, int timeoutMs = 30000) const
    {
        QProcess p;
        QProcessEnvironment env = commandEnvironment();
        for (const QString& key : extra.keys())
            env.insert(key, extra.value(key));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(QH_APP_BINARY), arguments);
        p.write(input);
        p.closeWriteChannel();
        return finished(p, timeoutMs);
    }

    void resetMember(const std::string& name, bool mayCheckIn = true)
    {
        forumsim::Member m = sim.member(name);
        m.lastCheckinDay = -1;
        m.lastCheckin = "2026-12-01 08:00";
        m.mayCheckIn = mayCheckIn;
        sim.setMember(m);
    }
};

#ifndef _WIN32
// The program on a pseudo-terminal of its own, as over SSH: what it writes
// is read back, answers are typed into it.
class PtyRun {
public:
    PtyRun(const QProcessEnvironment& env, const QStringList& arguments)
    {
        int child = -1;
        EXPECT_EQ(::openpty(&master_, &child, nullptr, nullptr, nullptr), 0);
        process_.setProcessEnvironment(env);
        process_.setChildProcessModifier([child] {
            ::setsid();
            ::ioctl(child, TIOCSCTTY, 0);
            ::dup2(child, 0);
            ::dup2(child, 1);
            ::dup2(child, 2);
        });
        process_.start(QStringLiteral(QH_APP_BINARY), arguments);
        ::close(child);
    }
    ~PtyRun()
    {
        process_.kill();
        process_.waitForFinished(2000);
        ::close(master_);
    }
    // Reads until `pattern` has appeared (true) or 20 s passed.
    bool expect(const QString& pattern)
    {
        const QRegularExpression re(pattern);
        QElapsedTimer waited;
        waited.start();
        while (!re.match(QString::fromUtf8(output_.mid(consumed_))).hasMatch()) {
            if (waited.elapsed() > 20000 || !readSome())
                return false;
        }
        consumed_ = output_.size();
        return true;
    }
    void type(const QString& line) { (void)!::write(master_, (line + u'\n').toUtf8().constData(), (line + u'\n').toUtf8().size()); }
    int finish()
    {
        while (readSome()) {
        }
        process_.waitForFinished(20000);
        return process_.exitCode();
    }
    QString output() const { return QString::fromUtf8(output_); }

private:
    bool readSome()
    {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, 20000) <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0)
            return false; // the program ended: the terminal hung up
        output_.append(buffer, n);
        return true;
    }
    QProcess process_;
    int master_ = -1;
    QByteArray output_;
    qsizetype consumed_ = 0;
};
#endif
