#pragma once
#include <QString>
#include <QByteArray>
#include <QList>
#include <QStringList>
#include <mutex>
#include <optional>
#include <string>

typedef void CURL;
typedef void CURLSH;

// The cookie store of one forum session, shared by every request that wants
// cookies (from any thread). Persistent cookies are kept in a Netscape-format file (mode 0600) and come
// back at the next start; session cookies live only as long as the process.
// A forum cannot grow it without bound: at most maxPerHost cookies per host
// and maxTotal in all are kept (RFC 6265's minimums), the forum's login
// cookies first.
class CookieStore {
public:
    static constexpr int maxPerHost = 50;
    static constexpr int maxTotal = 3000;

    // readOnly: the file is read but never written (a look at the login
    // beside the process that owns the profile).
    explicit CookieStore(const QString& path, bool readOnly = false);
    ~CookieStore();
    CookieStore(const CookieStore&) = delete;
    CookieStore& operator=(const CookieStore&) = delete;

    void attach(CURL* handle);
    // The store's connections, TLS sessions and name look-ups without its
    // cookies: the handle neither sends nor keeps any.
    void attachConnections(CURL* handle);
    // Drops what is over the limits, then writes the persistent cookies to
    // the file when they changed. Returns false when the file could not be
    // written.
    bool save();
    QString path() const { return path_; }
    // When the forum's persistent login cookie (named "<prefix>_auth", as
    // the forum software names it) for `host` expires, in seconds since the
    // epoch; the earliest when there are several, nullopt when there is none.
    std::optional<long long> loginExpiry(const QString& host);
    // Takes cookies given as Netscape cookie-file lines (a login imported
    // from a browser); they replace cookies of the same name, domain and
    // path. Written by the next save().
    void add(const QList<QByteArray>& lines);
    // The values of every cookie held (session ones too) that are long enough
    // to be a secret: what no message, log or output line may carry.
    QStringList secretValues();

private:
    void load();
    std::string persistentLines();
    void enforceLimits();

    QString path_;
    bool readOnly_ = false;
    CURLSH* share_ = nullptr;
    CURL* control_ = nullptr;
    std::string lastSaved_;
    std::mutex locks_[8];
    std::mutex saveMutex_;
    friend struct CookieStoreLocking;
};
