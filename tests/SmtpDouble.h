#pragma once
// A plain SMTP server on 127.0.0.1 for the mail push: EHLO with AUTH PLAIN,
// MAIL FROM, RCPT TO, DATA, QUIT (RFC 5321, RFC 4954), one connection at a
// time, recording the envelope and the mail as it came. With OpenSSL's
// headers (QH_TEST_TLS) it may offer STARTTLS (RFC 3207) with a
// certificate the test made.
#include "LoopbackSocket.h"

#ifdef QH_TEST_TLS
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#endif

#include <QByteArray>
#include <QString>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

class SmtpDouble {
public:
    struct Mail {
        std::string login;    // "user:password" of AUTH PLAIN
        std::string from;     // MAIL FROM's argument
        std::string to;       // RCPT TO's argument
        QByteArray data;      // between DATA and the final dot
        bool tls = false;     // the login and the mail came after STARTTLS
    };

    SmtpDouble(std::string user, std::string password) : user_(std::move(user)), password_(std::move(password))
    {
        listener_ = listenOnLoopback(4, port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~SmtpDouble()
    {
        stopping_ = true;
        ::shutdown(listener_, shutBoth);
        closeSocket(listener_);
        thread_.join();
#ifdef QH_TEST_TLS
        SSL_CTX_free(tls_);
#endif
    }

#ifdef QH_TEST_TLS
    // EHLO offers STARTTLS, served with this certificate and key (PEM).
    void offerStartTls(const std::string& certificatePem, const std::string& keyPem)
    {
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        BIO* certificate = BIO_new_mem_buf(certificatePem.data(), static_cast<int>(certificatePem.size()));
        BIO* key = BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size()));
        X509* x = PEM_read_bio_X509(certificate, nullptr, nullptr, nullptr);
        EVP_PKEY* k = PEM_read_bio_PrivateKey(key, nullptr, nullptr, nullptr);
        SSL_CTX_use_certificate(ctx, x);
        SSL_CTX_use_PrivateKey(ctx, k);
        X509_free(x);
        EVP_PKEY_free(k);
        BIO_free(certificate);
        BIO_free(key);
        tls_ = ctx;
    }
    // How many STARTTLS handshakes completed.
    int handshakes() const { return handshakes_; }
#endif

    QString url() const { return QStringLiteral("smtp://127.0.0.1:%1").arg(port_); }
    // The next `n` mails are answered "451 try again later" after their data.
    void deferNext(int n) { defer_ = n; }

    std::vector<Mail> mails() const
    {
        std::lock_guard lock(mutex_);
        return mails_;
    }
    int connections() const { return connections_; }
    int port() const { return port_; }
    // How many AUTH commands came (a password sent).
    int logins() const { return logins_; }

private:
    void serve()
    {
        while (!stopping_) {
            const SocketHandle c = ::accept(listener_, nullptr, nullptr);
            if (c == noSocket)
                return;
            ++connections_;
            Connection connection{c};
            converse(connection);
#ifdef QH_TEST_TLS
            if (connection.ssl) {
                SSL_shutdown(connection.ssl);
                SSL_free(connection.ssl);
            }
#endif
            closeSocket(c);
        }
    }

    // The client's socket, and its TLS session once STARTTLS went through.
    struct Connection {
        SocketHandle socket;
#ifdef QH_TEST_TLS
        SSL* ssl = nullptr;
#endif
        bool secure() const
        {
#ifdef QH_TEST_TLS
            return ssl != nullptr;
#else
            return false;
#endif
        }
    };

    static void say(Connection& c, const std::string& line)
    {
#ifdef QH_TEST_TLS
        if (c.ssl) {
            SSL_write(c.ssl, line.data(), static_cast<int>(line.size()));
            return;
        }
#endif
        ::send(c.socket, line.data(), line.size(), 0);
    }

    // One line without its CRLF; false when the peer went.
    static bool line(Connection& c, std::string& buffer, std::string& out)
    {
        for (;;) {
            if (const size_t at = buffer.find("\r\n"); at != std::string::npos) {
                out = buffer.substr(0, at);
                buffer.erase(0, at + 2);
                return true;
            }
            char chunk[4096];
#ifdef QH_TEST_TLS
            const auto n = c.ssl ? SSL_read(c.ssl, chunk, sizeof chunk) : ::recv(c.socket, chunk, sizeof chunk, 0);
#else
            const auto n = ::recv(c.socket, chunk, sizeof chunk, 0);
#endif
            if (n <= 0)
                return false;
            buffer.append(chunk, static_cast<size_t>(n));
        }
    }

    void converse(Connection& c)
    {
        std::string buffer, command;
        Mail mail;
        say(c, "220 double.example ESMTP ready\r\n");
        while (line(c, buffer, command)) {
            const std::string verb = upper(command.substr(0, command.find(' ')));
            if (verb == "EHLO") {
                say(c, std::string("250-double.example\r\n") + (offersTls() && !c.secure() ? "250-STARTTLS\r\n" : "")
                           + "250-AUTH PLAIN\r\n250 8BITMIME\r\n");
            } else if (verb == "STARTTLS" && offersTls() && !c.secure()) {
                say(c, "220 2.0.0 Ready to start TLS\r\n");
                if (!startTls(c))
                    return;
                buffer.clear(); // nothing said before the handshake counts after it (RFC 3207)
                mail = Mail{};
            } else if (verb == "AUTH") {
                ++logins_;
                std::string response = command.size() > 11 ? command.substr(11) : std::string();
                if (response.empty()) {
                    say(c, "334 \r\n");
                    if (!line(c, buffer, response))
                        return;
                }
                // "\0user\0password", base64.
                const QByteArray plain = QByteArray::fromBase64(QByteArray::fromStdString(response));
                const QList<QByteArray> parts = plain.split('\0');
                mail.login = parts.size() == 3 ? (parts[1] + ':' + parts[2]).toStdString() : std::string();
                if (parts.size() == 3 && parts[1].toStdString() == user_ && parts[2].toStdString() == password_)
                    say(c, "235 2.7.0 Authentication successful\r\n");
                else
                    say(c, "535 5.7.8 Authentication credentials invalid\r\n");
            } else if (verb == "MAIL") {
                if (mail.login.empty() || mail.login != user_ + ':' + password_) {
                    say(c, "530 5.7.0 Authentication required\r\n");
                    continue;
                }
                mail.from = command.substr(command.find(':') + 1);
                say(c, "250 2.1.0 OK\r\n");
            } else if (verb == "RCPT") {
                mail.to = command.substr(command.find(':') + 1);
                say(c, "250 2.1.5 OK\r\n");
            } else if (verb == "DATA") {
                say(c, "354 End data with <CR><LF>.<CR><LF>\r\n");
                std::string data, l;
                while (line(c, buffer, l) && l != ".")
                    data += l + "\r\n";
                if (defer_ > 0) {
                    --defer_;
                    say(c, "451 4.3.0 Try again later\r\n");
                    continue;
                }
                mail.data = QByteArray::fromStdString(data);
                mail.tls = c.secure();
                {
                    std::lock_guard lock(mutex_);
                    mails_.push_back(mail);
                }
                say(c, "250 2.0.0 Queued\r\n");
            } else if (verb == "QUIT") {
                say(c, "221 2.0.0 Bye\r\n");
                return;
            } else if (verb == "RSET" || verb == "NOOP") {
                say(c, "250 OK\r\n");
            } else {
                say(c, "502 5.5.2 Command not recognized\r\n");
            }
        }
    }

    bool offersTls() const
    {
#ifdef QH_TEST_TLS
        return tls_ != nullptr;
#else
        return false;
#endif
    }

    bool startTls([[maybe_unused]] Connection& c)
    {
#ifdef QH_TEST_TLS
        c.ssl = SSL_new(tls_);
        SSL_set_fd(c.ssl, static_cast<int>(c.socket));
        if (SSL_accept(c.ssl) != 1)
            return false;
        ++handshakes_;
        return true;
#else
        return false;
#endif
    }

    static std::string upper(std::string s)
    {
        for (char& ch : s)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        return s;
    }

    std::string user_, password_;
    SocketHandle listener_ = noSocket;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> defer_{0};
    std::atomic<int> connections_{0};
    std::atomic<int> logins_{0};
#ifdef QH_TEST_TLS
    SSL_CTX* tls_ = nullptr;
    std::atomic<int> handshakes_{0};
#endif
    mutable std::mutex mutex_;
    std::vector<Mail> mails_;
};

#ifdef QH_TEST_TLS
// A self-signed certificate (its own authority) for `names` ("DNS:a,IP:b"),
// and its key, both PEM, made for one test.
struct TestCertificate {
    std::string certificatePem;
    std::string keyPem;
};

inline TestCertificate makeTestCertificate(const char* names)
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* x = X509_new();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 24 * 3600);
    X509_set_pubkey(x, key);
    X509_NAME* subject = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("SMTP double"), -1, -1, 0);
    X509_set_issuer_name(x, subject);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, names}, {NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        X509_add_ext(x, ext, -1);
        X509_EXTENSION_free(ext);
    }
    X509_sign(x, key, EVP_sha256());
    auto pem = [](auto write) {
        BIO* bio = BIO_new(BIO_s_mem());
        write(bio);
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        std::string text(data, static_cast<size_t>(size));
        BIO_free(bio);
        return text;
    };
    TestCertificate made{pem([&](BIO* b) { PEM_write_bio_X509(b, x); }),
                         pem([&](BIO* b) { PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr); })};
    X509_free(x);
    EVP_PKEY_free(key);
    return made;
}
#endif
