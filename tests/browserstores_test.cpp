// The browsers' cookie databases as the browsers write them: Firefox's
// cookies.sqlite (held open, its newest rows still in the write-ahead log)
// and Chromium's Cookies with values encrypted as Chromium does on Linux
// ("v10" with the fixed password, "v11" with the keyring's), made here with
// known keys.
#include "Fixture.h"

#include "core/browser/BrowserStores.h"
#include "core/browser/LoginImport.h"

#include <QCryptographicHash>
#include <openssl/evp.h>
#include <sqlite3.h>

namespace {
const QString host = QStringLiteral("bbs.example.org");

// 2030-01-01 in each browser's count.
constexpr qint64 future = 1'893'456'000;
constexpr qint64 chromiumEpochOffset = 11'644'473'600LL;

class Db {
public:
    explicit Db(const QString& path) { EXPECT_EQ(sqlite3_open(path.toUtf8().constData(), &db_), SQLITE_OK); }
    ~Db() { sqlite3_close(db_); }
    void exec(const char* sql)
    {
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
    }
    // One row; text and blob values bound in order.
    void insert(const char* sql, const QList<QVariant>& values)
    {
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db_, sql, -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
        std::vector<QByteArray> kept;
        for (int i = 0; i < values.size(); ++i) {
            const QVariant& v = values[i];
            if (v.typeId() == QMetaType::QByteArray) {
                kept.push_back(v.toByteArray());
                sqlite3_bind_blob(st, i + 1, kept.back().constData(), int(kept.back().size()), SQLITE_STATIC);
            } else if (v.typeId() == QMetaType::QString) {
                kept.push_back(v.toString().toUtf8());
                sqlite3_bind_text(st, i + 1, kept.back().constData(), int(kept.back().size()), SQLITE_STATIC);
            } else {
                sqlite3_bind_int64(st, i + 1, v.toLongLong());
            }
        }
        EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(db_);
        sqlite3_finalize(st);
    }

private:
    sqlite3* db_ = nullptr;
};

void makeFirefoxStore(Db& db)
{
    db.exec("PRAGMA journal_mode=WAL");
    db.exec("CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, originAttributes TEXT NOT NULL DEFAULT '', name TEXT, "
            "value TEXT, host TEXT, path TEXT, expiry INTEGER, lastAccessed INTEGER, creationTime INTEGER, "
            "isSecure INTEGER, isHttpOnly INTEGER, inBrowserElement INTEGER DEFAULT 0, sameSite INTEGER DEFAULT 0, "
            "rawSameSite INTEGER DEFAULT 0, schemeMap INTEGER DEFAULT 0, "
            "CONSTRAINT moz_uniqueid UNIQUE (name, host, path, originAttributes))");
}

void addFirefoxCookie(Db& db, const QString& domain, const QString& name, const QString& value, qint64 expiry,
                      bool httpOnly = false)
{
    db.insert("INSERT INTO moz_cookies (name, value, host, path, expiry, lastAccessed, creationTime, isSecure, isHttpOnly) "
              "VALUES (?, ?, ?, '/', ?, 0, 0, 0, ?)",
              {name, value, domain, expiry, int(httpOnly)});
}

QByteArray pbkdf2Key(const QByteArray& password)
{
    QByteArray key(16, '\0');
    PKCS5_PBKDF2_HMAC_SHA1(password.constData(), int(password.size()), reinterpret_cast<const unsigned char*>("saltysalt"),
                           9, 1, 16, reinterpret_cast<unsigned char*>(key.data()));
    return key;
}

// As Chromium on Linux encrypts a value: AES-128-CBC, an IV of 16 blanks.
QByteArray chromiumEncrypt(const char* version, const QByteArray& password, const QByteArray& plain)
{
    const QByteArray key = pbkdf2Key(password);
    const QByteArray iv(16, ' ');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    QByteArray out(plain.size() + 32, '\0');
    int n = 0, last = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                       reinterpret_cast<const unsigned char*>(iv.constData()));
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                      reinterpret_cast<const unsigned char*>(plain.constData()), int(plain.size()));
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &last);
    EVP_CIPHER_CTX_free(ctx);
    out.truncate(n + last);
    return QByteArray(version) + out;
}

void makeChromiumStore(Db& db, int version)
{
    db.exec("CREATE TABLE meta(key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR)");
    db.insert("INSERT INTO meta VALUES ('version', ?)", {QString::number(version)});
    db.exec("CREATE TABLE cookies(creation_utc INTEGER NOT NULL, host_key TEXT NOT NULL, top_frame_site_key TEXT NOT NULL, "
            "name TEXT NOT NULL, value TEXT NOT NULL, encrypted_value BLOB NOT NULL, path TEXT NOT NULL, "
            "expires_utc INTEGER NOT NULL, is_secure INTEGER NOT NULL, is_httponly INTEGER NOT NULL, "
            "last_access_utc INTEGER NOT NULL, has_expires INTEGER NOT NULL, is_persistent INTEGER NOT NULL, "
            "priority INTEGER NOT NULL, samesite INTEGER NOT NULL, source_scheme INTEGER NOT NULL, "
            "source_port INTEGER NOT NULL, last_update_utc INTEGER NOT NULL, source_type INTEGER NOT NULL, "
            "has_cross_site_ancestor INTEGER NOT NULL)");
}

void addChromiumCookie(Db& db, const QString& domain, const QString& name, const QByteArray& encrypted, qint64 expiry,
                       const QString& plainValue = {})
{
    const qint64 micros = expiry == 0 ? 0 : (expiry + chromiumEpochOffset) * 1'000'000;
    db.insert("INSERT INTO cookies VALUES (0, ?, '', ?, ?, ?, '/', ?, 0, 1, 0, ?, ?, 1, 0, 1, 80, 0, 0, 0)",
              {domain, name, plainValue, encrypted, micros, int(expiry != 0), int(expiry != 0)});
}

QStringList pairs(const QList<BrowserCookie>& cookies)
{
    QStringList out;
    for (const BrowserCookie& c : cookies)
        out << c.name + u'=' + QString::fromUtf8(c.value);
    out.sort();
    return out;
}
} // namespace

TEST(BrowserStores, ChromiumsFixedKeyIsTheKnownOne)
{
    // The "v10" key every Chromium on Linux without a keyring uses.
    EXPECT_EQ(chromiumcrypt::linuxKey("peanuts").toHex(), QByteArray("fd621fe5a2b402539dfa147ca9272778"));
}

// Firefox holds its file open in WAL mode: the store is read from a copy,
// its log with it, and the rows of other hosts are left.
TEST(BrowserStores, FirefoxStoreHeldOpen)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cookies.sqlite"));
    Db firefox(path); // stays open, as the browser's
    makeFirefoxStore(firefox);
    addFirefoxCookie(firefox, host, QStringLiteral("Ab12_2132_auth"), QStringLiteral("AUTH%2Bv"), future, true);
    addFirefoxCookie(firefox, host, QStringLiteral("Ab12_2132_saltkey"), QStringLiteral("SALT"), future * 1000); // milliseconds
    addFirefoxCookie(firefox, QStringLiteral(".example.org"), QStringLiteral("wide"), QStringLiteral("W"), future);
    addFirefoxCookie(firefox, QStringLiteral("other.example.org"), QStringLiteral("other_auth"), QStringLiteral("O"), future);
    ASSERT_TRUE(QFileInfo::exists(path + QStringLiteral("-wal")));

    const browserstores::Read read = browserstores::readStore(path, browserstores::Browser::Firefox, host, {});
    EXPECT_TRUE(read.error.isEmpty()) << read.error.toStdString();
    EXPECT_EQ(pairs(read.cookies), (QStringList{QStringLiteral("Ab12_2132_auth=AUTH%2Bv"),
                                                QStringLiteral("Ab12_2132_saltkey=SALT"), QStringLiteral("wide=W")}));
    for (const BrowserCookie& c : read.cookies) {
        EXPECT_EQ(c.expiry, future) << c.name.toStdString();
    }
    // The browser's own files are left as they were, still its to write.
    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral("-wal")));
    addFirefoxCookie(firefox, host, QStringLiteral("after"), QStringLiteral("A"), future);
}

// Chromium's values in each form: v10 with the fixed key, v11 with the
// keyring's password, a newer database's host hash before the value, a
// plain old value; a v11 value without the keyring's password is said.
TEST(BrowserStores, ChromiumValuesDecrypted)
{
    const QByteArray keyring = "k3yr1ng-Pa55";
    auto hashed = [](const QString& h, const QByteArray& v) {
        return QCryptographicHash::hash(h.toUtf8(), QCryptographicHash::Sha256) + v;
    };
    struct Case {
        const char* what;
        int version;
        bool keyringAnswers;
        QStringList found;
        const char* error;
    };
    const Case cases[] = {
        {"version 18", 18, true,
         {QStringLiteral("Ab12_2132_auth=V11AUTH"), QStringLiteral("Ab12_2132_saltkey=V10SALT"), QStringLiteral("plain=P")}, ""},
        {"version 24, host hashed", 24, true,
         {QStringLiteral("Ab12_2132_auth=V11AUTH"), QStringLiteral("Ab12_2132_saltkey=V10SALT"), QStringLiteral("plain=P")}, ""},
        {"no keyring password", 18, false, {QStringLiteral("Ab12_2132_saltkey=V10SALT"), QStringLiteral("plain=P")}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Cookies"));
        {
            Db chromium(path);
            makeChromiumStore(chromium, c.version);
            auto value = [&](const QByteArray& v) { return c.version >= 24 ? hashed(host, v) : v; };
            addChromiumCookie(chromium, host, QStringLiteral("Ab12_2132_auth"), chromiumEncrypt("v11", keyring, value("V11AUTH")), future);
            addChromiumCookie(chromium, host, QStringLiteral("Ab12_2132_saltkey"), chromiumEncrypt("v10", "peanuts", value("V10SALT")), 0);
            addChromiumCookie(chromium, host, QStringLiteral("plain"), {}, future, QStringLiteral("P"));
            addChromiumCookie(chromium, QStringLiteral("evil.org"), QStringLiteral("Ab12_2132_auth"),
                              chromiumEncrypt("v10", "peanuts", value("EVIL")), future);
        }
        int asked = 0;
        const browserstores::KeyringPassword provider = [&](browserstores::Browser b) -> std::optional<QByteArray> {
            ++asked;
            EXPECT_EQ(b, browserstores::Browser::Chrome);
            return c.keyringAnswers ? std::optional(keyring) : std::nullopt;
        };
        const browserstores::Read read = browserstores::readStore(path, browserstores::Browser::Chrome, host, provider);
        EXPECT_EQ(pairs(read.cookies), c.found) << read.error.toStdString();
        EXPECT_EQ(asked, 1);
        for (const BrowserCookie& cookie : read.cookies) {
            if (cookie.name.endsWith(QStringLiteral("_auth"))) {
                EXPECT_EQ(cookie.expiry, future);
            }
        }
        // Without its login the import says so rather than taking the rest.
        const auto selected = browsercookies::selectLogin(read.cookies, host, future - 100);
        EXPECT_EQ(selected.problem.isEmpty(), c.keyringAnswers);
    }
    // A v11 store whose keyring gives nothing: why is said.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Cookies"));
    {
        Db chromium(path);
        makeChromiumStore(chromium, 18);
        addChromiumCookie(chromium, host, QStringLiteral("Ab12_2132_auth"), chromiumEncrypt("v11", keyring, "A"), future);
    }
    const auto locked = browserstores::readStore(path, browserstores::Browser::Chromium, host,
                                                 [](browserstores::Browser) { return std::optional<QByteArray>(); });
    EXPECT_TRUE(locked.cookies.isEmpty());
    EXPECT_EQ(locked.error, QStringLiteral("Chromium 的 Cookie 已用桌面密钥环中的密码加密，但密钥环没有给出密码（请解锁密钥环后重试）"));
    const auto wrong = browserstores::readStore(path, browserstores::Browser::Chromium, host,
                                                [](browserstores::Browser) { return std::optional<QByteArray>("wrong"); });
    EXPECT_EQ(wrong.error, QStringLiteral("Chromium 的 Cookie 无法解密"));
    // Chrome's app-bound values: said plainly, with the other ways.
    const QString bound = dir.filePath(QStringLiteral("Bound"));
    {
        Db chromium(bound);
        makeChromiumStore(chromium, 24);
        addChromiumCookie(chromium, host, QStringLiteral("Ab12_2132_auth"), QByteArray("v20") + QByteArray(60, 'x'), future);
    }
    EXPECT_EQ(browserstores::readStore(bound, browserstores::Browser::Chrome, host, {}).error,
              browserstores::appBoundError(browserstores::Browser::Chrome));
    EXPECT_TRUE(browserstores::appBoundError(browserstores::Browser::Chrome).contains(QStringLiteral("cookies.txt")));
}

// A file that is no cookie database, and one of another schema.
TEST(BrowserStores, NotACookieDatabase)
{
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("notes.sqlite"));
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("just text");
    f.close();
    EXPECT_EQ(browserstores::readStore(text, browserstores::Browser::Firefox, host, {}).error,
              text + QStringLiteral(" 不是浏览器的 Cookie 数据库"));
    const QString other = dir.filePath(QStringLiteral("other.sqlite"));
    {
        Db db(other);
        db.exec("CREATE TABLE places(id INTEGER)");
    }
    EXPECT_EQ(browserstores::readStore(other, browserstores::Browser::Firefox, host, {}).error,
              other + QStringLiteral(" 不是浏览器的 Cookie 数据库"));
}
