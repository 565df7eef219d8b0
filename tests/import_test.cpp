// The forum's login read from what a member copies out of a browser: a
// pasted cookie string and a cookies.txt file, sorted into the forum host's
// login (another host's cookies left, an expired login refused with its date).
#include "Fixture.h"

#include "core/browser/BrowserCookie.h"
#include "core/browser/LoginImport.h"

namespace {
const QString host = QStringLiteral("bbs.example.org");
const qint64 now = 1'800'000'000; // 2027-01-15

QStringList namesOf(const QList<BrowserCookie>& cookies)
{
    QStringList names;
    for (const BrowserCookie& c : cookies)
        names << c.name + u'=' + QString::fromUtf8(c.value);
    return names;
}

QByteArray cookiesTxt(const QList<QByteArray>& lines)
{
    return "# Netscape HTTP Cookie File\n# a comment\n\n" + lines.join('\n') + '\n';
}
} // namespace

// A pasted string as members copy it: the header's name, quotes, a line
// break in the middle, blanks; each becomes a cookie of the forum's host
// held for the forum's 30 days.
TEST(PastedLogin, MangledCopiesStillRead)
{
    struct Case {
        const char* what;
        QString text;
        QStringList cookies;
    };
    const QStringList both{QStringLiteral("Ab12_2132_saltkey=Xy9"), QStringLiteral("Ab12_2132_auth=c3%2Fd+e")};
    const Case cases[] = {
        {"plain", QStringLiteral("Ab12_2132_saltkey=Xy9; Ab12_2132_auth=c3%2Fd+e"), both},
        {"the request header", QStringLiteral("Cookie: Ab12_2132_saltkey=Xy9; Ab12_2132_auth=c3%2Fd+e"), both},
        {"in quotes, broken over lines", QStringLiteral("\"Ab12_2132_saltkey=Xy9;\r\n  Ab12_2132_auth=c3%2Fd+e;\"\n"), both},
        {"a value with '='", QStringLiteral("Ab12_2132_auth=a=b=="), {QStringLiteral("Ab12_2132_auth=a=b==")}},
        {"no pair at all", QStringLiteral("hello world"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QList<BrowserCookie> cookies = browsercookies::parsePasted(c.text, host, now);
        EXPECT_EQ(namesOf(cookies), c.cookies);
        for (const BrowserCookie& cookie : cookies) {
            EXPECT_EQ(cookie.domain, host);
            EXPECT_EQ(cookie.expiry, now + browsercookies::heldSeconds);
        }
    }
}

// Only what the browser would send to the forum's host is taken; the login
// must be there and still valid; the #HttpOnly_ lines are cookies.
TEST(PastedLogin, TheForumHostsLoginAlone)
{
    const QList<QByteArray> lines{
        "#HttpOnly_bbs.example.org\tFALSE\t/\tFALSE\t1900000000\tAb12_2132_auth\tAUTHVALUE",
        "bbs.example.org\tFALSE\t/\tFALSE\t0\tAb12_2132_saltkey\tSALT",
        ".example.org\tTRUE\t/\tFALSE\t1900000000\tparent_cookie\tP",
        "other.example.org\tFALSE\t/\tFALSE\t1900000000\tother_auth\tOTHER",
        "evil.org\tFALSE\t/\tFALSE\t1900000000\tAb12_2132_auth\tEVIL",
        "xbbs.example.org\tFALSE\t/\tFALSE\t1900000000\tlookalike\tL",
        "bbs.example.org\tFALSE\t/\tFALSE\t1700000000\tAb12_2132_lastact\tOLD",
        "bbs.example.org\tFALSE\t/\tFALSE\t1900000000\tspaced\tnot one value",
    };
    const QByteArray file = cookiesTxt(lines);
    ASSERT_TRUE(browsercookies::looksLikeCookiesTxt(file));
    EXPECT_FALSE(browsercookies::looksLikeCookiesTxt("a=b; c=d"));
    const auto s = browsercookies::selectLogin(browsercookies::parseCookiesTxt(file), host, now);
    EXPECT_TRUE(s.problem.isEmpty()) << s.problem.toStdString();
    EXPECT_EQ(namesOf(s.cookies), (QStringList{QStringLiteral("Ab12_2132_auth=AUTHVALUE"),
                                               QStringLiteral("Ab12_2132_saltkey=SALT"), QStringLiteral("parent_cookie=P")}));
    ASSERT_FALSE(s.cookies.isEmpty());
    EXPECT_TRUE(s.cookies[0].httpOnly);
    EXPECT_EQ(s.loginExpiry, 1'900'000'000);
    // Into the store: the HttpOnly mark kept, a session cookie held 30 days.
    EXPECT_EQ(browsercookies::storeLine(s.cookies[0], now),
              QByteArray("#HttpOnly_bbs.example.org\tFALSE\t/\tFALSE\t1900000000\tAb12_2132_auth\tAUTHVALUE"));
    EXPECT_EQ(browsercookies::storeLine(s.cookies[1], now),
              QByteArray("bbs.example.org\tFALSE\t/\tFALSE\t") + QByteArray::number(now + browsercookies::heldSeconds)
                  + "\tAb12_2132_saltkey\tSALT");
    EXPECT_EQ(browsercookies::storeLine(s.cookies[2], now).left(18), QByteArray(".example.org\tTRUE\t"));

    // The same file for another forum: nothing of it is that forum's.
    const auto elsewhere = browsercookies::selectLogin(browsercookies::parseCookiesTxt(file), QStringLiteral("bbs.other.net"), now);
    EXPECT_TRUE(elsewhere.cookies.isEmpty());
    EXPECT_EQ(elsewhere.problem, QStringLiteral("没有找到论坛（bbs.other.net）的登录 Cookie（…_auth），请先在浏览器中登录论坛"));
}

TEST(PastedLogin, AnExpiredLoginIsRefusedWithItsDate)
{
    const qint64 expired = now - 3600;
    const QByteArray file = cookiesTxt({
        "bbs.example.org\tFALSE\t/\tFALSE\t" + QByteArray::number(expired) + "\tAb12_2132_auth\tAUTH",
        "bbs.example.org\tFALSE\t/\tFALSE\t1900000000\tAb12_2132_saltkey\tSALT",
    });
    const loginimport::Found found = loginimport::collect({loginimport::Source::Kind::Text, {}, {}, file}, host, now);
    EXPECT_TRUE(found.cookies.isEmpty());
    EXPECT_EQ(found.error, QStringLiteral("浏览器中论坛的登录已于 %1 过期，请先在浏览器中重新登录论坛")
                               .arg(QDateTime::fromSecsSinceEpoch(expired).toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
    EXPECT_FALSE(found.error.contains(QStringLiteral("AUTH")));
}

// The command's SOURCE words.
TEST(PastedLogin, SourceWords)
{
    using Kind = loginimport::Source::Kind;
    EXPECT_EQ(loginimport::sourceNamed(QStringLiteral("firefox")).kind, Kind::Browser);
    EXPECT_EQ(loginimport::sourceNamed(QStringLiteral("Chrome")).browser, browserstores::Browser::Chrome);
    EXPECT_EQ(loginimport::sourceNamed(QStringLiteral("-"), "a=b").text, QByteArray("a=b"));
    const loginimport::Source file = loginimport::sourceNamed(QStringLiteral("/tmp/cookies.txt"));
    EXPECT_EQ(file.kind, Kind::File);
    EXPECT_EQ(file.path, QStringLiteral("/tmp/cookies.txt"));
    const auto missing = loginimport::collect(loginimport::sourceNamed(QStringLiteral("/nonexistent/cookies.txt")), host, now);
    EXPECT_TRUE(missing.error.startsWith(QStringLiteral("无法读取 /nonexistent/cookies.txt"))) << missing.error.toStdString();
}
