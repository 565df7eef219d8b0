#include "core/net/CookieStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <curl/curl.h>

#include <algorithm>
#include <ctime>
#include <memory>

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
} // namespace

CookieStore::CookieStore(const QString& path) : path_(path)
{
    ensureCurlReady();
    share_ = curl_share_init();
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CookieStoreLocking::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CookieStoreLocking::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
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

void CookieStore::load()
{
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
    if (path_.isEmpty())
        return true;
    std::lock_guard lock(saveMutex_);
    const std::string lines = persistentLines();
    if (lines == lastSaved_)
        return true;
    const QFileInfo info(path_);
    QDir().mkpath(info.absolutePath());
    const std::string content = "# Netscape HTTP Cookie File\n" + lines;
    if (!privatefile::replace(info.absoluteFilePath(), QByteArray::fromStdString(content)))
        return false;
    lastSaved_ = lines;
    return true;
}

std::optional<long long> CookieStore::loginExpiry()
{
    std::lock_guard lock(saveMutex_);
    std::optional<long long> earliest;
    for (const QByteArray& line : QByteArray::fromStdString(persistentLines()).split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() < 7 || !fields[5].endsWith("_auth"))
            continue;
        const long long expiry = fields[4].toLongLong();
        if (!earliest || expiry < *earliest)
            earliest = expiry;
    }
    return earliest;
}
