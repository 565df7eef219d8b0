#include "core/forum/CertificateTrust.h"

#include "core/forum/ForumSession.h"
#include "core/settings/Settings.h"
#include "core/text/PlainText.h"

namespace certificatetrust {
namespace {
QString shown(const QString& text) { return readableText(withoutControls(text), 200); }
QString when(const QDateTime& utc)
{
    return utc.isValid() ? utc.toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'")) : QStringLiteral("未知");
}
} // namespace

QStringList Question::lines() const
{
    return {QStringLiteral("论坛 %1 的证书不受信任（自签名或私有证书机构签发）").arg(host),
            QStringLiteral("SHA-256 指纹：%1").arg(fingerprint), QStringLiteral("主体：%1").arg(subject),
            QStringLiteral("签发者：%1").arg(issuer), QStringLiteral("有效期：%1 至 %2").arg(validFrom, validTo)};
}

std::optional<Question> questionFor(const TlsProblem& problem)
{
    if (problem.kind != TlsProblem::Kind::Untrusted || !problem.certificate)
        return std::nullopt;
    const ServerCertificate& c = *problem.certificate;
    return Question{shown(problem.host), c.fingerprint(), shown(c.subject), shown(c.issuer), when(c.notBefore),
                    when(c.notAfter), c};
}

bool trust(ForumSession& session, const SettingsFile& file, const ServerCertificate& certificate)
{
    if (!writeTrustedCertificate(file, certificate.pem()))
        return false;
    session.trustCertificate(certificate.pem());
    return true;
}

bool forget(ForumSession* session, const SettingsFile& file)
{
    if (!writeTrustedCertificate(file, {}))
        return false;
    if (session)
        session->trustCertificate({});
    return true;
}

} // namespace certificatetrust
