#pragma once
// The push services a member can be told through, each built from its
// public API documentation: what one message looks like on the wire, and
// what the service's answer means. Every service's base address can be
// set (a self-hosted server, a test's loopback double); the default is the
// service's public one.
#include "core/notify/PushMessage.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class AbortSignal;

enum class PushKind { Telegram, WeCom, DingTalk, Feishu, Bark, Ntfy, Gotify, ServerChan, PushPlus, Mail, Webhook };

struct PushServiceInfo {
    PushKind kind;
    QString caption;      // how the member reads it; also its key in the settings file
    QString setName;      // its --set name: notify.<setName>
    QString shape;        // what the value holds, for --help and the manual
    QString publicServer; // the default base address; empty: the member's own server is needed
};
// Every service, in the order they are tried and listed.
const std::vector<PushServiceInfo>& pushServices();
const PushServiceInfo& serviceInfo(PushKind kind);

// One configured service.
struct PushTarget {
    PushKind kind = PushKind::Webhook;
    QString credential; // the value as --set takes it (tokens, keys, the mail login): a secret
    QString server;     // the base address; empty: the service's public one
    QString mailTo;     // Mail: the recipient; empty: the login's own address

    QString serverOrDefault() const;
    QString caption() const { return serviceInfo(kind).caption; }
    // Every part of the credential that must never be shown.
    QStringList secrets() const;
};

// Why a credential cannot be used (its shape is wrong); the words name the
// service and the shape, never the value.
std::optional<QString> credentialProblem(PushKind kind, const QString& credential);
// Why a base address cannot be used (not http(s), a query, user info); Mail: smtp or smtps.
std::optional<QString> serverProblem(PushKind kind, const QString& server);

// One HTTP post to a service.
struct PushRequest {
    QString url;
    QList<QPair<QString, QString>> headers;
    QByteArray body;
};
// The request for `message` (not Mail); nowUtc signs it where the service asks for a signature.
PushRequest buildPushRequest(const PushTarget& target, const PushMessage& message, const QDateTime& nowUtc);

// DingTalk's signature: timestamp + "\n" + secret, HMAC-SHA256 keyed with the
// secret, base64 (percent-encoding is the caller's, in the query).
QByteArray dingTalkSignature(qint64 timestampMs, const QString& secret);
// Feishu's: HMAC-SHA256 keyed with timestamp + "\n" + secret over nothing, base64.
QByteArray feishuSignature(qint64 timestampSeconds, const QString& secret);

struct PushAttempt {
    enum class Result {
        Delivered,
        Refused, // the service said no (a wrong token, a bad request): trying again will not help
        Failed,  // no answer, or a passing fault (HTTP 5xx, 429): worth trying again
    };
    Result result = Result::Failed;
    QString reason; // Refused, Failed: in a few words (the service's own, bounded)
};
// What a service's answer means.
PushAttempt judgeAnswer(PushKind kind, long status, const QByteArray& body);

// One attempt through one service, synchronously (a worker thread's).
// abort, when given, ends it early. The reason never carries the credential.
PushAttempt deliverOnce(const PushTarget& target, const PushMessage& message, AbortSignal* abort = nullptr);
