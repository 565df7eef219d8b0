#pragma once
// A plain SMTP server on 127.0.0.1 for the mail push: EHLO with AUTH PLAIN,
// MAIL FROM, RCPT TO, DATA, QUIT (RFC 5321, RFC 4954), one connection at a
// time, recording the envelope and the mail as it came.
#include "LoopbackSocket.h"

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
    }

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
            converse(c);
            closeSocket(c);
        }
    }

    static void say(SocketHandle c, const std::string& line) { ::send(c, line.data(), line.size(), 0); }

    // One line without its CRLF; false when the peer went.
    static bool line(SocketHandle c, std::string& buffer, std::string& out)
    {
        for (;;) {
            if (const size_t at = buffer.find("\r\n"); at != std::string::npos) {
                out = buffer.substr(0, at);
                buffer.erase(0, at + 2);
                return true;
            }
            char chunk[4096];
            const auto n = ::recv(c, chunk, sizeof chunk, 0);
            if (n <= 0)
                return false;
            buffer.append(chunk, static_cast<size_t>(n));
        }
    }

    void converse(SocketHandle c)
    {
        std::string buffer, command;
        Mail mail;
        say(c, "220 double.example ESMTP ready\r\n");
        while (line(c, buffer, command)) {
            const std::string verb = upper(command.substr(0, command.find(' ')));
            if (verb == "EHLO") {
                say(c, "250-double.example\r\n250-AUTH PLAIN\r\n250 8BITMIME\r\n");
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
    mutable std::mutex mutex_;
    std::vector<Mail> mails_;
};
