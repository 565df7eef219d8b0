#include "core/net/CookieStore.h"

#include <QFile>
#include <QFileInfo>
#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <memory>
#include <vector>

#include "core/files/PrivateFile.h"
#include "core/net/HttpRequest.h"

struct CookieStoreLocking {
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self)
    {
        static_cast<CookieStore*>(self)->locks_[data % 8].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self)
    {
        static_cast<CookieStore*>(self)->locks_[data % 8].unlock();
    }
};

namespace {
// A Netscape cookie line has seven tab-separated fields; the fifth is the
// expiry (0 for a session cookie).
bool isPersistentLine(const std::string& line, long long now)
{
    if (line.empty() || (line[0] == '#' && line.rfind("#HttpOnly_", 0) != 0))
        return false;
    size_t pos = 0;
    for (int field = 0; field < 4; ++field) {
        pos = line.find('\t', pos);
        if (pos == std::string::npos)
            return false;
        ++pos;
    }
    const size_t end = line.find('\t', pos);
    if (end == std::string::npos || line.find('\t', end + 1) == std::string::npos)
        return false;
    const std::string expiry = line.substr(pos, end - pos);
    if (expiry.empty() || expiry.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long long value = std::strtoll(expiry.c_str(), nullptr, 10);
    return value != 0 && value > now;
}

// The host a Netscape cookie line belongs to ("#HttpOnly_" and a domain
// cookie's leading dot dropped) and the cookie's name.
struct CookieLine {
    std::string host, name, text;
    long long expiry = 0; // seconds since the epoch; 0: the session's
};

std::optional<CookieLine> parseLine(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    if (fields.size() < 7)
        return std::nullopt;
    std::string host = fields[0];
    if (host.rfind("#HttpOnly_", 0) == 0)
        host.erase(0, 10);
    if (!host.empty() && host[0] == '.')
        host.erase(0, 1);
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
    return CookieLine{host, fields[5], line, std::strtoll(fields[4].c_str(), nullptr, 10)};
}

bool endsWith(const std::string& text, const char* tail)
{
    const size_t n = std::strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// The forum's login: its auth cookie and the salt key it is signed with.
bool isLoginCookie(const std::string& name) { return endsWith(name, "_auth") || endsWith(name, "_saltkey"); }

// A cookie of `domain` is sent to `host`: the same host, or one below it.
bool domainMatches(const std::string& domain, const std::string& host)
{
    return host == domain || (host.size() > domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0
                              && host[host.size() - domain.size() - 1] == '.');
}
} // namespace

CookieStore::CookieStore(const QString& path, bool readOnly) : path_(path), readOnly_(readOnly)
{
    ensureCurlReady();
    share_ = curl_share_init();
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CookieStoreLocking::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CookieStoreLocking::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    // A connection opened anew resumes its TLS session: one round trip less.
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    control_ = curl_easy_init();
    attach(control_);
    load();
}

CookieStore::~CookieStore()
{
    save();
    curl_easy_cleanup(control_);
    curl_share_cleanup(share_);
}

void CookieStore::attach(CURL* handle)
{
    curl_easy_setopt(handle, CURLOPT_SHARE, share_);
    // A share handle alone does not switch the cookie engine on.
    curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");
}

void CookieStore::attachConnections(CURL* handle) { curl_easy_setopt(handle, CURLOPT_SHARE, share_); }

void CookieStore::load()
{
    if (path_.isEmpty())
        return; // a jar of this process alone
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray content = file.read(std::min<qint64>(file.size(), 4 * 1024 * 1024));
    const long long now = static_cast<long long>(std::time(nullptr));
    for (const QByteArray& raw : content.split('\n')) {
        std::string line = raw.trimmed().toStdString();
        if (line.find('\0') != std::string::npos || !isPersistentLine(line, now))
            continue;
        curl_easy_setopt(control_, CURLOPT_COOKIELIST, line.c_str());
    }
    lastSaved_ = persistentLines();
}

void CookieStore::add(const QList<QByteArray>& lines)
{
    for (const QByteArray& line : lines)
        if (!line.contains('\n') && !line.contains('\r') && !line.contains('\0'))
            curl_easy_setopt(control_, CURLOPT_COOKIELIST, line.constData());
}

std::string CookieStore::persistentLines()
{
    struct curl_slist* cookies = nullptr;
    if (curl_easy_getinfo(control_, CURLINFO_COOKIELIST, &cookies) != CURLE_OK)
        return {};
    std::string out;
    const long long now = static_cast<long long>(std::time(nullptr));
    for (auto* item = cookies; item; item = item->next) {
        std::string line = item->data;
        if (isPersistentLine(line, now))
            out += line + "\n";
    }
    curl_slist_free_all(cookies);
    return out;
}

bool CookieStore::save()
{
    if (path_.isEmpty() || readOnly_)
        return true;
    std::lock_guard lock(saveMutex_);
    enforceLimits();
    const std::string lines = persistentLines();
    if (lines == lastSaved_)
        return true;
    const QFileInfo info(path_);
    privatefile::makeFolder(info.absolutePath());
    const std::string content = "# Netscape HTTP Cookie File\n" + lines;
    if (!privatefile::replace(info.absoluteFilePath(), QByteArray::fromStdString(content)))
        return false;
    lastSaved_ = lines;
    return true;
}

// Keeps at most maxPerHost cookies of each host and maxTotal in all, the
// login cookies before the others, each group in the jar's order.
void CookieStore::enforceLimits()
{
    struct curl_slist* cookies = nullptr;
    if (curl_easy_getinfo(control_, CURLINFO_COOKIELIST, &cookies) != CURLE_OK)
        return;
    std::vector<CookieLine> all;
    for (auto* item = cookies; item; item = item->next)
        if (auto line = parseLine(item->data))
            all.push_back(std::move(*line));
    curl_slist_free_all(cookies);
    std::map<std::string, int> perHost;
    for (const CookieLine& c : all)
        ++perHost[c.host];
    const bool over = static_cast<int>(all.size()) > maxTotal
                      || std::any_of(perHost.begin(), perHost.end(), [](const auto& h) { return h.second > maxPerHost; });
    if (!over)
        return;
    std::stable_partition(all.begin(), all.end(), [](const CookieLine& c) { return isLoginCookie(c.name); });
    std::map<std::string, int> kept;
    std::vector<const CookieLine*> keep;
    for (const CookieLine& c : all)
        if (static_cast<int>(keep.size()) < maxTotal && ++kept[c.host] <= maxPerHost)
            keep.push_back(&c);
    curl_easy_setopt(control_, CURLOPT_COOKIELIST, "ALL");
    for (const CookieLine* c : keep)
        curl_easy_setopt(control_, CURLOPT_COOKIELIST, c->text.c_str());
}

QStringList CookieStore::secretValues()
{
    // Shorter values (flags, counters) say nothing about the login.
    constexpr size_t shortest = 6;
    std::lock_guard lock(saveMutex_);
    struct curl_slist* cookies = nullptr;
    if (curl_easy_getinfo(control_, CURLINFO_COOKIELIST, &cookies) != CURLE_OK)
        return {};
    QStringList values;
    for (auto* item = cookies; item; item = item->next) {
        const std::string line = item->data;
        const size_t tab = line.rfind('\t');
        if (tab != std::string::npos && line.size() - tab - 1 >= shortest)
            values << QString::fromStdString(line.substr(tab + 1));
    }
    curl_slist_free_all(cookies);
    return values;
}

std::optional<long long> CookieStore::loginExpiry(const QString& host)
{
    std::lock_guard lock(saveMutex_);
    const std::string forumHost = host.toLower().toStdString();
    std::optional<long long> earliest;
    for (const QByteArray& text : QByteArray::fromStdString(persistentLines()).split('\n')) {
        const auto line = parseLine(text.toStdString());
        if (!line || !endsWith(line->name, "_auth") || !domainMatches(line->host, forumHost))
            continue;
        if (!earliest || line->expiry < *earliest)
            earliest = line->expiry;
    }
    return earliest;
}
