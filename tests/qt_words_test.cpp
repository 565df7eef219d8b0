// The command line in the member's language: our options' help and
// refusals, and Qt's own words of the parser (from Qt's translation).
#include <QProcess>
#include <QTranslator>
#include <QCoreApplication>

#include "core/config/QtWords.h"

#include <gtest/gtest.h>

namespace {
struct ProgramWords {
    int exitCode;
    QString out;
    QString err;
};

ProgramWords run(const QStringList& arguments)
{
    QProcess p;
    p.start(QStringLiteral(QH_APP_BINARY), arguments);
    EXPECT_TRUE(p.waitForFinished(20000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()).remove(u'\r'),
            QString::fromUtf8(p.readAllStandardError()).remove(u'\r')};
}
} // namespace

TEST(QtWords, HelpAndUsageErrorsInChinese)
{
    const ProgramWords help = run({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* words : {"用法：", "选项：", "显示本帮助并退出。", "--check-in", "不开窗口"})
        EXPECT_TRUE(help.out.contains(QString::fromUtf8(words))) << words << "\n" << help.out.toStdString();
    EXPECT_FALSE(help.out.contains(QStringLiteral("Usage"))) << help.out.toStdString();

    struct Case {
        QStringList arguments;
        const char* words;
    } cases[] = {
        {{QStringLiteral("--bogus")}, "未知选项“bogus”"},
        {{QStringLiteral("--profile")}, "“--profile”之后缺少值"},
        {{QStringLiteral("extra")}, "多余的参数“extra”"},
        {{QStringLiteral("--at-midnight")}, "--at-midnight 要与 --check-in 一起使用"},
        {{QStringLiteral("--nightly"), QStringLiteral("maybe")}, "--nightly 的值是 on 或 off"},
    };
    for (const Case& c : cases) {
        const ProgramWords r = run(c.arguments);
        EXPECT_EQ(r.exitCode, 2) << c.words;
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("qinghe-checkin: "))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.words))) << r.err.toStdString();
        EXPECT_TRUE(r.err.endsWith(QStringLiteral("（用法见 --help）\n"))) << r.err.toStdString();
        EXPECT_EQ(r.err.count(u'\n'), 1)
            << r.err.toStdString();
    }
}

// The window's buttons and menus: Qt's words are found and loaded.
TEST(QtWords, QtsOwnWordsLoad)
{
    QCoreApplication& application = *QCoreApplication::instance();
    ASSERT_TRUE(qtwords::load(application));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
    EXPECT_EQ(QCoreApplication::translate("QCommandLineParser", "Options:"), QStringLiteral("选项："));
    // The other tests read Qt's words as they are without it.
    for (QTranslator* translator : application.findChildren<QTranslator*>(Qt::FindDirectChildrenOnly)) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
}
