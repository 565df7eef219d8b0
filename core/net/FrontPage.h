#pragma once
// What stands in front of a forum and answers for it: a browser check of a
// protection service, a CDN's or a captive portal's page, a rate limit.
// Such a page says nothing about the member's login; it only says that the
// forum cannot be read right now.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <chrono>
#include <optional>

namespace frontpage {

inline const QString browserCheckWords = QStringLiteral("论坛前面有浏览器验证，暂时无法签到");
// "论坛要求稍后再试（20 秒后）"
QString retryLaterWords(std::chrono::seconds wait);

// A browser check answered for the forum. As an error (403 or 503): the
// protection service names itself in a header (cf-mitigated) or its page
// carries a check's marks (a challenge script, "Just a moment", __cf_chl,
// jsl). As a page that came (2xx), only the header or the marks no forum
// page carries (the __cf_chl token, the challenge platform's script, the
// jsl clearance cookie, the "Just a moment..." title) count: a forum's
// page may well say "challenge" (a captcha's field, an echoed form).
bool isBrowserCheck(long status, const QByteArray& headers, const QByteArray& body);

// How long a 429 or 503 answer asks to wait (its Retry-After, in seconds or
// as an HTTP date, counted from the answer's Date, else from `now`); nothing
// for another status or without a readable Retry-After. At most a day.
std::optional<std::chrono::seconds> retryAfter(long status, const QByteArray& headers, const QDateTime& now);
constexpr std::chrono::seconds longestWait{24 * 3600};

} // namespace frontpage
