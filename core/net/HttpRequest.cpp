#include "core/net/HttpRequest.h"

#include "core/net/AbortSignal.h"
#include "core/net/CodePage.h"
#include "core/net/CookieStore.h"
#include "core/net/WebAddress.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QUrl>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {
long connectTimeoutMs = 15000;
long totalTimeoutMs = 60000;

// The authorities an https forum is checked against: one certificate the
// member trusted for it alone, else the bundle the environment names (as
// the curl program reads it), else the machine's.
void trustAuthorities(CURL* h, const QByteArray& pinnedPem)
{
    if (!pinnedPem.isEmpty()) {
        curl_blob blob{const_cast<char*>(pinnedPem.constData()), static_cast<size_t>(pinnedPem.size()), CURL_BLOB_COPY};
        // A client that cannot trust the one certificate alone must not
        // fall back to the machine's authorities in silence.
        if (curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob) != CURLE_OK) {
            const char* words = "这个版本的 HTTP 客户端不能只信任论坛的一个证书（它的加密库不支持 CURLOPT_CAINFO_BLOB）";
            HttpError error(words, HttpError::Reason::Tls);
            error.tls = std::make_shared<const TlsProblem>(
                tlsProblemOf({}, QString::fromUtf8(words), std::nullopt, {}, QDateTime::currentDateTimeUtc()));
            throw error;
        }
        curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
        return;
    }
    for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
        const QByteArray path = qgetenv(name);
        if (!path.isEmpty()) {
            curl_easy_setopt(h, CURLOPT_CAINFO, path.constData());
            return;
        }
    }
}

size_t appendBody(char* data, size_t size, size_t count, void* target)
{
    auto* body = static_cast<QByteArray*>(target);
    const size_t bytes = size * count;
    if (body->size() + static_cast<qsizetype>(bytes) > HttpRequest::maxResponseBytes)
        return 0; // aborts the transfer
    body->append(data, static_cast<qsizetype>(bytes));
    return bytes;
}

size_t appendHeader(char* data, size_t size, size_t count, void* target)
{
    auto* headers = static_cast<QByteArray*>(target);
    const size_t bytes = size * count;
    // A new status line starts the headers of the next answer (redirects,
    // 100 Continue): keep only the final answer's block.
    if (bytes >= 5 && std::equal(data, data + 5, "HTTP/"))
        headers->clear();
    if (headers->size() < 256 * 1024)
        headers->append(data, static_cast<qsizetype>(bytes));
    return bytes;
}

QString charsetAfter(const QByteArray& text, qsizetype at)
{
    qsizetype start = at;
    while (start < text.size() && (text[start] == '"' || text[start] == '\'' || text[start] == ' '))
        ++start;
    qsizetype end = start;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-' || text[end] == '_'))
        ++end;
    return QString::fromLatin1(text.mid(start, end - start));
}
} // namespace

void ensureCurlReady()
{
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)ready;
}

HttpRequest::HttpRequest(CookieStore* cookies, AbortSignal* abort, StoreUse use)
    : cookies_(cookies), abort_(abort), storeUse_(use)
{
    ensureCurlReady();
    curl_ = curl_easy_init();
    if (!curl_)
        throw std::runtime_error("the HTTP client could not be created");
}

HttpRequest::~HttpRequest() { curl_easy_cleanup(curl_); }

void HttpRequest::setTimeoutsForTesting(long connectMs, long totalMs)
{
    connectTimeoutMs = connectMs;
    totalTimeoutMs = totalMs;
}

void HttpRequest::open(const QString& method, const QString& url)
{
    if (method != QLatin1String("GET") && method != QLatin1String("POST") && method != QLatin1String("HEAD"))
        throw HttpError("unsupported method");
    method_ = method;
    url_ = url;
    requestHeaders_.clear();
    opened_ = true;
}

void HttpRequest::setRequestHeader(const QString& name, const QString& value)
{
    if (!opened_)
        throw HttpError("the request is not open");
    requestHeaders_.append({name, value});
}

void HttpRequest::send(const QByteArray& body, bool hasBody)
{
    if (!opened_)
        throw HttpError("the request is not open");
    CURL* h = curl_;
    body_.clear();
    headers_.clear();
    status_ = 0;
    redirectTarget_.clear();
    upgrade_ = {};

    const QByteArray url = url_.toUtf8();
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed here, one by one, so that each target is checked
    // (GET only: a post is never re-sent to an address the forum names).
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    const long limitMs = timeLimitMs_ > 0 ? std::min(timeLimitMs_, totalTimeoutMs) : totalTimeoutMs;
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, std::min(connectTimeoutMs, limitMs));
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxResponseBytes));
    // "": every encoding this libcurl can decode (gzip, deflate, br, zstd on
    // Debian; a libcurl built without zlib advertises "identity").
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &appendBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body_);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &appendHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &headers_);
    if (cookies_ && storeUse_ == StoreUse::CookiesAndConnections)
        cookies_->attach(h);
    else if (cookies_)
        cookies_->attachConnections(h);
    trustAuthorities(h, pinnedPem_);

    if (method_ == QLatin1String("POST")) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hasBody ? body.size() : 0));
        curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, hasBody ? body.constData() : "");
    } else if (hasBody) {
        // A GET with a body: send it as the platform object does.
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "GET");
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.constData());
    } else if (method_ == QLatin1String("HEAD")) {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }

    struct curl_slist* list = nullptr;
    for (const auto& [name, value] : requestHeaders_) {
        const QByteArray line = (name + QStringLiteral(": ") + value).toUtf8();
        list = curl_slist_append(list, line.constData());
    }
    // Never wait for "100 Continue" on larger posts.
    list = curl_slist_append(list, "Expect:");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);

    // One deadline for the whole exchange: each redirect gets only what is left.
    const QDeadlineTimer deadline(limitMs);
    try {
        perform(limitMs);
        if (method_ == QLatin1String("GET"))
            followRedirects(deadline);
    } catch (...) {
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
        curl_slist_free_all(list);
        body_.clear();
        throw;
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(list);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status_);
    char* location = nullptr;
    if (status_ >= 300 && status_ <= 399 && curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
        redirectTarget_ = QString::fromUtf8(location);
    refuseUndecodedBody();
}

bool HttpRequest::isHttpsUpgrade(const QString& from, const QString& to)
{
    const QUrl source(from), target(to);
    return source.isValid() && target.isValid() && source.scheme().toLower() == u"http"
           && target.scheme().toLower() == u"https" && !source.host().isEmpty()
           && source.host().compare(target.host(), Qt::CaseInsensitive) == 0
           && source.path(QUrl::FullyEncoded) == target.path(QUrl::FullyEncoded)
           && source.query(QUrl::FullyEncoded) == target.query(QUrl::FullyEncoded) && target.userInfo().isEmpty();
}

namespace {
// The encoding an answer names, or the one its bytes show: a gzip stream
// starts with 1f 8b.
QByteArray encodingOf(const QByteArray& headers, const QByteArray& body)
{
    const QByteArray named = HttpRequest::headerField(headers, "Content-Encoding").trimmed().toLower();
    if (!named.isEmpty() && named != "identity")
        return named;
    if (body.startsWith("\x1f\x8b"))
        return "gzip";
    return {};
}
} // namespace

// libcurl decodes what it can; a body that still carries a compression
// (a libcurl that passed it on as it came) is not a page to be read.
void HttpRequest::refuseUndecodedBody()
{
    if (!body_.startsWith("\x1f\x8b"))
        return;
    const QByteArray encoding = encodingOf(headers_, body_);
    body_.clear();
    throw HttpError(encoding.constData(), HttpError::Reason::Undecodable);
}

bool HttpRequest::openedConnection() const
{
    long connects = 0;
    curl_easy_getinfo(curl_, CURLINFO_NUM_CONNECTS, &connects);
    return connects > 0;
}

bool HttpRequest::redirectAllowed(const QString& from, const QString& to)
{
    const QUrl source(from), target(to);
    const QString scheme = target.scheme().toLower();
    if (!target.isValid() || (scheme != u"http" && scheme != u"https"))
        return false;
    return !(source.scheme().toLower() == u"https" && scheme == u"http");
}

namespace {
bool onSameServer(const QString& from, const QString& to)
{
    const auto source = webAddressOf(from), target = webAddressOf(to);
    return source && target && source->scheme == target->scheme && source->sameServer(*target);
}
} // namespace

void HttpRequest::followRedirects(const QDeadlineTimer& deadline)
{
    CURL* h = curl_;
    QString current = url_;
    for (int hop = 0;; ++hop) {
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        char* location = nullptr;
        curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
        if (status < 300 || status > 399 || !location)
            return; // not a redirect: this is the answer
        const QString next = QString::fromUtf8(location);
        if (hop == maxRedirects)
            throw HttpError("the forum redirected too many times");
        if (!redirectAllowed(current, next))
            throw HttpError("the forum redirected to an address that is not followed "
                            "(only http and https, never from https to http)");
        if (keepToServer_ && !onSameServer(url_, next))
            throw HttpError("redirected to another server", HttpError::Reason::Elsewhere);
        const qint64 leftMs = deadline.remainingTime();
        if (leftMs <= 0)
            throw HttpError("the forum's redirects took too long", HttpError::Reason::TimedOut);
        if (hop == 0 && isHttpsUpgrade(current, next))
            upgrade_ = {current, next};
        body_.clear();
        const QByteArray url = next.toUtf8();
        curl_easy_setopt(h, CURLOPT_URL, url.constData());
        current = next;
        perform(static_cast<long>(leftMs));
    }
}

namespace {
bool isTlsFailure(CURLcode rc)
{
    switch (rc) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED: return true;
    default: return false;
    }
}

// libcurl keeps the first message of a transfer: a kept connection found
// closed ("Send failure") may stand before the https fault itself.
const char* tlsWords(const char* clientWords, CURLcode rc)
{
    const QByteArray words = QByteArray(clientWords).toLower();
    for (const char* mark : {"ssl", "tls", "certificate", "schannel", "subject name"})
        if (words.contains(mark))
            return clientWords;
    return curl_easy_strerror(rc);
}

HttpError::Reason reasonOf(CURLcode rc)
{
    if (isTlsFailure(rc))
        return HttpError::Reason::Tls;
    switch (rc) {
    case CURLE_COULDNT_CONNECT: return HttpError::Reason::Refused;
    case CURLE_OPERATION_TIMEDOUT: return HttpError::Reason::TimedOut;
    case CURLE_COULDNT_RESOLVE_HOST: return HttpError::Reason::HostNotFound;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE: return HttpError::Reason::Broken;
    default: return HttpError::Reason::Other;
    }
}
} // namespace

// Runs the transfer on a multi handle of its own, so that an abort from
// another thread wakes the wait at once instead of after curl's next poll.
void HttpRequest::perform(long timeLimitMs)
{
    if (abort_ && abort_->aborted())
        throw HttpError("aborted", HttpError::Reason::Aborted);
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, timeLimitMs);
    char clientWords[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, clientWords);
    CURLM* multi = curl_multi_init();
    if (!multi)
        throw std::runtime_error("the HTTP client could not be created");
    curl_multi_add_handle(multi, curl_);
    if (abort_)
        abort_->attach(multi);
    int running = 1;
    bool aborted = false;
    CURLMcode mc = CURLM_OK;
    while (mc == CURLM_OK) {
        mc = curl_multi_perform(multi, &running);
        if (mc != CURLM_OK || running == 0)
            break;
        if ((aborted = abort_ && abort_->aborted()))
            break;
        mc = curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        if ((aborted = abort_ && abort_->aborted()))
            break;
    }
    if (abort_)
        abort_->detach();
    CURLcode rc = CURLE_OK;
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued))
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == curl_)
            rc = msg->data.result;
    curl_multi_remove_handle(multi, curl_);
    curl_multi_cleanup(multi);
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, nullptr);
    if (!aborted && isTlsFailure(rc))
        throwTlsError(tlsWords(clientWords, rc), rc, timeLimitMs);
    if (aborted)
        throw HttpError("aborted", HttpError::Reason::Aborted);
    if (mc != CURLM_OK)
        throw HttpError(curl_multi_strerror(mc));
    if (rc == CURLE_BAD_CONTENT_ENCODING) {
        // The words name the encoding the answer came in.
        const QByteArray encoding = encodingOf(headers_, body_);
        throw HttpError(encoding.isEmpty() ? "unknown" : encoding.constData(), HttpError::Reason::Undecodable);
    }
    if (running != 0 || rc != CURLE_OK)
        throw HttpError(rc != CURLE_OK ? curl_easy_strerror(rc) : "the exchange did not finish", reasonOf(rc));
}

// A certificate that was not trusted is looked at once more, only to name
// it (expired, another site's, not the one trusted, or just not vouched for).
void HttpRequest::throwTlsError(const char* clientWords, int code, long timeLimitMs)
{
    char* effective = nullptr;
    curl_easy_getinfo(curl_, CURLINFO_EFFECTIVE_URL, &effective);
    const QString url = effective ? QString::fromUtf8(effective) : url_;
    long verifyResult = 0;
    curl_easy_getinfo(curl_, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
    // (Schannel tells a certificate it does not trust with the connect error
    // and words of its own; OpenSSL with 60 and a verify result.)
    const QByteArray words = QByteArray(clientWords).toLower();
    std::optional<ServerCertificate> seen;
    if (code == CURLE_PEER_FAILED_VERIFICATION || verifyResult != 0 || words.contains("certificate")
        || words.contains("subject name") || words.contains("cert_trust") || words.contains("sec_e_"))
        seen = lookAtCertificate(url, std::min(timeLimitMs, 5000L));
    const auto pinned = pinnedPem_.isEmpty() ? std::nullopt : ServerCertificate::fromPem(pinnedPem_);
    HttpError error(clientWords, HttpError::Reason::Tls);
    error.tls = std::make_shared<const TlsProblem>(tlsProblemOf(QUrl(url).host(), QString::fromUtf8(clientWords), seen,
                                                                pinned ? pinned->fingerprint() : QString(),
                                                                QDateTime::currentDateTimeUtc()));
    throw error;
}

QString plainReason(const HttpError& error)
{
    switch (error.reason) {
    case HttpError::Reason::Refused: return QStringLiteral("连接被拒绝");
    case HttpError::Reason::TimedOut: return QStringLiteral("超时");
    case HttpError::Reason::HostNotFound: return QStringLiteral("找不到主机");
    case HttpError::Reason::Broken: return QStringLiteral("连接中断");
    case HttpError::Reason::Aborted: return QStringLiteral("已取消");
    case HttpError::Reason::Elsewhere: return QStringLiteral("转到了另一个服务器，没有去取");
    case HttpError::Reason::Tls:
        if (error.tls)
            return error.tls->words();
        break;
    case HttpError::Reason::Undecodable:
        return QStringLiteral("论坛的回答经过了本程序无法解开的压缩（%1）")
            .arg(QString::fromLatin1(QByteArray(error.what()).left(40)).remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9_ ,.-]"))));
    case HttpError::Reason::Other: break;
    }
    return QString::fromUtf8(error.what());
}

QByteArray HttpRequest::headerField(const QByteArray& headers, const QByteArray& name)
{
    QByteArray value;
    for (QByteArray line : headers.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.size() > name.size() && line[name.size()] == ':'
            && line.left(name.size()).compare(name, Qt::CaseInsensitive) == 0)
            value = line.mid(name.size() + 1).trimmed();
    }
    return value;
}

QString HttpRequest::declaredCharset(const QByteArray& headers, const QByteArray& body)
{
    // Content-Type of the final answer.
    const QByteArray contentType = headerField(headers, "Content-Type");
    if (const qsizetype at = contentType.toLower().indexOf("charset="); at >= 0) {
        const QString cs = charsetAfter(contentType, at + 8);
        if (!cs.isEmpty())
            return cs;
    }
    // A meta tag or an XML declaration near the top of the page.
    const QByteArray head = body.left(2048).toLower();
    for (const char* marker : {"charset=", "encoding="}) {
        const qsizetype at = head.indexOf(marker);
        if (at >= 0) {
            const QString cs = charsetAfter(head, at + static_cast<qsizetype>(strlen(marker)));
            if (!cs.isEmpty())
                return cs;
        }
    }
    return {};
}

QString HttpRequest::responseText(const QString& fallbackCodePage) const
{
    const QString declared = declaredCharset(headers_, body_);
    bool known = false;
    if (!declared.isEmpty()) {
        QString text = codepage::toUnicode(body_, declared, &known);
        if (known)
            return text;
    }
    return codepage::toUnicode(body_, fallbackCodePage);
}
