// The member's notify command: the outcome in its arguments and its
// environment, and no forum text that reaches a shell, also through a
// Windows batch file.
#include "Fixture.h"
#include "core/command/Notify.h"
#include "core/config/AppConfig.h"
#include "core/settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).remove(u'\r') : QString();
}

// The printable ASCII of a line but quotes (what any code page writes as
// itself; ＂ may become " on the way).
[[maybe_unused]] QString ascii(const QString& text)
{
    QString kept;
    for (QChar c : text)
        if (c.unicode() >= 0x20 && c.unicode() < 0x7f && c != u'?' && c != u'"')
            kept += c;
    return kept;
}

class NotifyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        config = AppConfig::defaults();
        config.settingsDir = dir.path();
        received = dir.filePath(QStringLiteral("received"));
        planted = QDir::toNativeSeparators(dir.filePath(QStringLiteral("p.txt")));
    }

    // A notify program that writes its arguments, one a line, then the
    // outcome's variables, into `received` (renamed there when whole).
    QString writeProgram()
    {
#ifdef _WIN32
        const QString program = dir.filePath(QStringLiteral("通知 push.bat"));
        const QString text = QStringLiteral("@echo off\r\n"
                                            "cd /d \"%~dp0\"\r\n"
                                            "> received.tmp echo %1\r\n"
                                            ">> received.tmp echo %2\r\n"
                                            ">> received.tmp echo %3\r\n"
                                            "if defined QINGHE_OUTCOME >> received.tmp echo QINGHE_OUTCOME defined\r\n"
                                            ">> received.tmp echo QINGHE_STATUS=%QINGHE_STATUS%\r\n"
                                            "move /y received.tmp received > nul\r\n");
#else
        const QString program = dir.filePath(QStringLiteral("通知 push.sh"));
        const QString text = QStringLiteral("#!/bin/sh\ncd \"$(dirname \"$0\")\"\n"
                                            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > received.tmp\n"
                                            "env | grep '^QINGHE_' | sort >> received.tmp\n"
                                            "mv received.tmp received\n");
#endif
        QFile f(program);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return program;
    }

    QTemporaryDir dir;
    AppConfig config;
    QString received;
    QString planted;
};
} // namespace

// A credit name that would be a command to cmd.exe or a shell reaches the
// program as one argument, and in QINGHE_OUTCOME as it stands.
TEST_F(NotifyTest, HostileCreditNameRunsNothingAndTheVariablesArrive)
{
    const QString program = writeProgram();
    ASSERT_TRUE(writeNotifyCommand(settingsFileOf(config), QStringLiteral("\"%1\" 青禾").arg(program)));
    const QStringList credits{QStringLiteral("\"&echo>%1&\"").arg(planted), QStringLiteral("&echo>%1&").arg(planted),
                              QStringLiteral("$(touch %1)`touch %1`;touch %1").arg(planted),
                              QStringLiteral("|echo>%1 ^&(echo>%1)").arg(planted)};
    for (const QString& credit : credits) {
        SCOPED_TRACE(credit.toStdString());
        QFile::remove(received);
        const QString line = QStringLiteral("签到成功!获得 %1 99").arg(credit);
        ASSERT_TRUE(notify::outcome(config, line, 0));
        ASSERT_TRUE(waitFor([&] { return QFile::exists(received); }, 20000));
        const QStringList lines = readAll(received).split(u'\n', Qt::SkipEmptyParts);
        EXPECT_FALSE(QFile::exists(planted));
        ASSERT_EQ(lines.size(), 5) << lines.join(u'|').toStdString();
#ifdef _WIN32
        // cmd writes in the console's code page: its ASCII is compared.
        QString shown = line;
        shown.replace(u'"', QChar(0xff02)); // what quotes cannot hold for cmd
        EXPECT_EQ(ascii(lines[0]), QString());
        EXPECT_EQ(ascii(lines[1]), ascii(shown));
        EXPECT_TRUE(lines[1].startsWith(u'"') && lines[1].endsWith(u'"')) << lines[1].toStdString();
        EXPECT_EQ(lines[2], QStringLiteral("\"0\""));
        EXPECT_EQ(lines[3], QStringLiteral("QINGHE_OUTCOME defined")); // its value is not for a batch's echo
#else
        EXPECT_EQ(lines[0], QStringLiteral("青禾"));
        EXPECT_EQ(lines[1], line);
        EXPECT_EQ(lines[2], QStringLiteral("0"));
        EXPECT_EQ(lines[3], QStringLiteral("QINGHE_OUTCOME=") + line);
#endif
        EXPECT_EQ(lines[4], QStringLiteral("QINGHE_STATUS=0"));
    }
}

// What cmd.exe is given for a batch program: every word quoted; what quotes
// cannot hold is refused in the member's words, replaced in the forum's line.
TEST(BatchCommandLine, QuotesEveryWordAndRefusesWhatQuotesCannotHold)
{
    const QString program = QStringLiteral("C:\\Users\\青禾\\push & go.bat");
    struct Case {
        QStringList words;
        QString line;
        std::optional<QString> expected;
    } cases[] = {
        {{}, QStringLiteral("签到成功"), QStringLiteral("/d /v:off /s /c \"\"%1\" \"签到成功\" \"3\"\"").arg(program)},
        {{QStringLiteral("a b"), QStringLiteral("^&|<>()!")}, QStringLiteral("x\"&calc&\"%PATH%"),
         QStringLiteral("/d /v:off /s /c \"\"%1\" \"a b\" \"^&|<>()!\" \"x＂&calc&＂％PATH％\" \"3\"\"").arg(program)},
        {{QStringLiteral("%USERPROFILE%")}, QStringLiteral("x"), std::nullopt},
        {{QStringLiteral("say \"hi")}, QStringLiteral("x"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.join(u' ').toStdString());
        EXPECT_EQ(notify::batchCommandLine(program, c.words, c.line, 3), c.expected);
    }
    EXPECT_EQ(notify::batchCommandLine(QStringLiteral("C:\\100%\\a.bat"), {}, QStringLiteral("x"), 0), std::nullopt);
}
