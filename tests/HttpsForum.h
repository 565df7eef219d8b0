#pragma once
// The simulated forum over https, for any test: a test authority handed to
// the tool (through SSL_CERT_FILE, as the curl program reads it) and the
// forum restarted on https with a certificate of the test's choice.
#include "TestCertificates.h"
#include "forumsim/ForumSim.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QtGlobal>

namespace httpsforum {

// While it lives the tool (this process and the programs it starts) trusts
// the authority alone (CURL_CA_BUNDLE and SSL_CERT_FILE name it).
class TrustedAuthority {
public:
    explicit TrustedAuthority(const QString& pemPath) : path_(pemPath)
    {
        QFile f(pemPath);
        if (f.open(QIODevice::WriteOnly))
            f.write(QByteArray::fromStdString(authority_.pem()));
        for (const char* name : names) {
            before_.append(qgetenv(name));
            qputenv(name, QFile::encodeName(pemPath));
        }
    }
    ~TrustedAuthority()
    {
        for (int i = 0; i < 2; ++i)
            if (before_[i].isEmpty())
                qunsetenv(names[i]);
            else
                qputenv(names[i], before_[i]);
    }
    TrustedAuthority(const TrustedAuthority&) = delete;
    TrustedAuthority& operator=(const TrustedAuthority&) = delete;

    const testcerts::Authority& authority() const { return authority_; }
    // A certificate for the loopback forum that the tool trusts.
    testcerts::Issued forLoopback() const { return authority_.issue(testcerts::forLoopback()); }

private:
    testcerts::Authority authority_;
    static constexpr const char* names[2] = {"CURL_CA_BUNDLE", "SSL_CERT_FILE"};
    QString path_;
    QList<QByteArray> before_;
};

// (Re)starts the forum on https with `issued` (port 0: any free port, else
// the same port again); the port, or -1.
inline int serve(forumsim::ForumSim& sim, const testcerts::Issued& issued, int port = 0)
{
    sim.stop();
    return sim.startTls(issued.certificatePem, issued.keyPem, port);
}

} // namespace httpsforum
