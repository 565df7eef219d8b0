#pragma once
// The e-mail push: one plain-text mail through the member's SMTP server
// (libcurl's smtps, or smtp with STARTTLS required), logged in with the
// member's user name and password.
#include "core/notify/PushServices.h"

class QUrl;

// The whole mail as sent after DATA: headers (the subject RFC 2047-encoded)
// and the text in base64, lines ending in CRLF.
QByteArray mailText(const QString& from, const QString& to, const PushMessage& message, const QDateTime& nowUtc);

// TLS is required (implicit for smtps, STARTTLS for smtp) except towards a
// relay on this machine (127.0.0.0/8, ::1, localhost), which may speak plain.
bool mailTlsRequired(const QUrl& server);

// The sender (the login when it is an address) and the recipient (mailTo, else the login).
QString mailFrom(const PushTarget& target);
QString mailRecipient(const PushTarget& target);

PushAttempt sendMail(const PushTarget& target, const PushMessage& message, const QDateTime& nowUtc, AbortSignal* abort);

// Tests: names resolved as given ("host:port:127.0.0.1"), so a server name
// that is not this machine's can be served by a double on loopback.
void setMailResolveForTesting(const QString& entry);
// Tests: the certificate authorities (a PEM file) the mail server's
// certificate is checked against instead of the system's (empty: the system's).
void setMailCaForTesting(const QString& pemFile);
