#pragma once
// The certificate an https forum presents, and why a connection to it could
// not be trusted, in the member's words.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

struct curl_certinfo;

struct ServerCertificate {
    QByteArray der;
    QString subject;
    QString issuer;
    QDateTime notBefore; // UTC
    QDateTime notAfter;  // UTC
    QStringList names;   // the subject's alternative names (DNS and IP), else its common name

    // "AB:CD:…", the SHA-256 of the DER; empty for none.
    QString fingerprint() const;
    QByteArray pem() const;
    static std::optional<ServerCertificate> fromPem(const QByteArray& pem);
    // Whether `host` is one of the certificate's names (a "*." name covers one label).
    bool covers(const QString& host) const;
};

// The first certificate (the server's own) in what libcurl read of the chain.
std::optional<ServerCertificate> serverCertificateOf(const curl_certinfo* info);

// A second look at the server of `url`, with verification off only to read
// the certificate it presents: the connection is made, read and closed;
// nothing is ever sent over it. Nothing when no certificate came.
std::optional<ServerCertificate> lookAtCertificate(const QString& url, long timeLimitMs);

struct TlsProblem {
    enum class Kind {
        Untrusted, // a valid certificate for this name that no trusted authority signed (self-signed, a private CA)
        Expired,
        WrongName,
        Changed,   // not the certificate trusted for this forum
        Failed,    // the encrypted connection failed otherwise
    };
    Kind kind = Kind::Failed;
    QString clientWords; // libcurl's own, kept for the history
    QString host;
    std::optional<ServerCertificate> certificate;
    QString pinnedFingerprint; // the one trusted for this forum, when one is

    // "论坛的证书不受信任", "论坛的证书已过期（到 DATE）", ...
    QString words() const;
    // For the history: the member's words and libcurl's.
    QString wordsWithClient() const;
};

// Names what went wrong with the certificate seen (none: the connection failed otherwise).
TlsProblem tlsProblemOf(const QString& host, const QString& clientWords, const std::optional<ServerCertificate>& seen,
                        const QString& pinnedFingerprint, const QDateTime& nowUtc);
