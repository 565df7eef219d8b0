// qinghe-checkin --import-login as a member uses it: the login made in a
// browser (here: over HTTP, as a browser would) taken from the browser's
// store, a pasted string or cookies.txt, checked with the forum at once,
// held, and then good for the check-in.
#include "CommandFixture.h"

#include "core/browser/LoginImport.h"

#ifndef _WIN32
#include <sqlite3.h>
#endif

namespace {
struct JarCookie {
    QString domain, name;
    QByteArray value;
    qint64 expiry = 0;
    bool httpOnly = false;
};

// The cookies a file in the store's Netscape format holds.
std::vector<JarCookie> readJar(const QString& path)
{
    QFile f(path);
    std::vector<JarCookie> out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (QByteArray line : f.readAll().split('\n')) {
        JarCookie c;
        if (line.startsWith("#HttpOnly_")) {
            c.httpOnly = true;
            line.remove(0, 10);
        } else if (line.startsWith('#')) {
            continue;
        }
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() < 7)
            continue;
        c.domain = QString::fromUtf8(fields[0]);
        c.expiry = fields[4].toLongLong();
        c.name = QString::fromUtf8(fields[5]);
        c.value = fields[6];
        out.push_back(c);
    }
    return out;
}

bool holdsLogin(const QString& jar)
{
    for (const JarCookie& c : readJar(jar))
        if (c.name.endsWith(QStringLiteral("_auth")))
            return true;
    return false;
}
} // namespace

class ImportCommandTest : public CommandTest {
protected:
    // A login made as a browser makes it; the tool's own cookie file then
    // removed, so that only the import can bring it back.
    std::vector<JarCookie> browserLogin()
    {
        prepareProfile({}, QStringLiteral("qinghe"), true);
        const std::vector<JarCookie> login = readJar(profileConfig().cookieFile);
        EXPECT_TRUE(holdsLogin(profileConfig().cookieFile));
        EXPECT_TRUE(QFile::remove(profileConfig().cookieFile));
        return login;
    }

    QString authValue(const std::vector<JarCookie>& cookies) const
    {
        for (const JarCookie& c : cookies)
            if (c.name.endsWith(QStringLiteral("_auth")))
                return QString::fromUtf8(c.value);
        return {};
    }

    CommandRun importWith(const QStringList& arguments, const QByteArray& input = {}, const QProcessEnvironment& env = {})
    {
        QProcess p;
        p.setProcessEnvironment(env.isEmpty() ? commandEnvironment() : env);
        p.start(QStringLiteral(QH_APP_BINARY), QStringList{QStringLiteral("--import-login")} + arguments);
        p.write(input);
        p.closeWriteChannel();
        return finished(p, 20000);
    }
};

// A pasted string and a cookies.txt from standard input; a login the forum
// does not know is not kept.
TEST_F(ImportCommandTest, PastedStringAndCookiesTxt)
{
    const std::vector<JarCookie> login = browserLogin();
    const QString auth = authValue(login);
    ASSERT_FALSE(auth.isEmpty());
    QByteArray pasted = "Cookie: ";
    QByteArray txt = "# Netscape HTTP Cookie File\n";
    for (const JarCookie& c : login) {
        pasted += c.name.toUtf8() + '=' + c.value + "; ";
        txt += (c.httpOnly ? "#HttpOnly_" : "") + c.domain.toUtf8() + "\tFALSE\t/\tFALSE\t" + QByteArray::number(c.expiry)
               + '\t' + c.name.toUtf8() + '\t' + c.value + '\n';
    }
    txt += "bbs.elsewhere.org\tFALSE\t/\tFALSE\t1900000000\tother_auth\tELSEWHERE\n";
    struct Case {
        const char* what;
        QByteArray input;
        int exitCode;
        QString out;
        QString err;
    };
    const Case cases[] = {
        {"a login the forum does not know", "xyz_auth=not-a-login; xyz_saltkey=abc", 3, {},
         QStringLiteral("qinghe-checkin: ") + loginimport::notGreetedError + u'\n'},
        {"pasted", pasted, 0, QStringLiteral("登录成功：qinghe\n"), {}},
        {"cookies.txt", txt, 0, QStringLiteral("登录成功：qinghe\n"), {}},
        {"nothing pasted", "   \n", 1, {},
         QStringLiteral("qinghe-checkin: 没有读到 Cookie：请粘贴“名称=值; 名称=值”形式的字符串\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(profileConfig().cookieFile);
        const CommandRun run = importWith({QStringLiteral("-")}, c.input);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(holdsLogin(profileConfig().cookieFile), c.exitCode == 0);
        EXPECT_FALSE(run.out.contains(auth) || run.err.contains(auth));
        if (c.exitCode == 0) {
            // Another forum's cookie stayed out of the store.
            for (const JarCookie& kept : readJar(profileConfig().cookieFile))
                EXPECT_NE(kept.name, QStringLiteral("other_auth"));
            resetMember("qinghe");
            const CommandRun checkin = runCommand();
            EXPECT_EQ(checkin.exitCode, 0) << checkin.out.toStdString();
            EXPECT_TRUE(checkin.out.startsWith(QStringLiteral("签到成功!获得 青贝 "))) << checkin.out.toStdString();
        }
    }
    // 自动登录 is on, as after a login that is held.
    EXPECT_TRUE(readSettings({profileConfig().settingsPath(), profileConfig().codePage, profileConfig().scrambleKey}).autoLogin);
}

#ifndef _WIN32
// Firefox's store in the member's home, found through profiles.ini; the
// file named on the command line works the same.
TEST_F(ImportCommandTest, FromFirefoxsStore)
{
    const std::vector<JarCookie> login = browserLogin();
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString profileDir = home + QStringLiteral("/.mozilla/firefox/abcd1234.default-release");
    ASSERT_TRUE(QDir().mkpath(profileDir));
    QFile ini(home + QStringLiteral("/.mozilla/firefox/profiles.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Profile0]\nName=default-release\nIsRelative=1\nPath=abcd1234.default-release\nDefault=1\n\n[General]\nStartWithLastProfile=1\n");
    ini.close();
    const QString store = profileDir + QStringLiteral("/cookies.sqlite");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(store.toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_exec(db, "CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, originAttributes TEXT NOT NULL DEFAULT '', name TEXT, "
                     "value TEXT, host TEXT, path TEXT, expiry INTEGER, lastAccessed INTEGER, creationTime INTEGER, "
                     "isSecure INTEGER, isHttpOnly INTEGER, inBrowserElement INTEGER DEFAULT 0, sameSite INTEGER DEFAULT 0, "
                     "rawSameSite INTEGER DEFAULT 0, schemeMap INTEGER DEFAULT 0)",
                 nullptr, nullptr, nullptr);
    for (const JarCookie& c : login) {
        const QByteArray sql = "INSERT INTO moz_cookies (name, value, host, path, expiry, isSecure, isHttpOnly) VALUES ('"
                               + c.name.toUtf8() + "', '" + c.value + "', '" + c.domain.toUtf8() + "', '/', "
                               + QByteArray::number(c.expiry) + ", 0, " + QByteArray::number(int(c.httpOnly)) + ")";
        ASSERT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    }
    sqlite3_close(db);

    QProcessEnvironment env = commandEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    for (const QString& source : {QStringLiteral("firefox"), store}) {
        SCOPED_TRACE(source.toStdString());
        QFile::remove(profileConfig().cookieFile);
        const CommandRun run = importWith({source}, {}, env);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, QStringLiteral("登录成功：qinghe\n"));
        EXPECT_TRUE(holdsLogin(profileConfig().cookieFile));
    }
    // A browser this home never ran.
    const CommandRun none = importWith({QStringLiteral("chromium")}, {}, env);
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.err, QStringLiteral("qinghe-checkin: 没有找到 Chromium 的 Cookie 数据库（这个账户没有用过 Chromium？）\n"));
}
#endif
