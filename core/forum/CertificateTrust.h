#pragma once
// Trusting one https forum's own certificate (self-signed, or from a private
// authority) on the member's word: what is shown before asking, and what a
// yes does. The window and the command ask through this one object.
#include <QString>
#include <QStringList>
#include <optional>

#include "core/net/ServerCertificate.h"

class ForumSession;
struct SettingsFile;

namespace certificatetrust {

// What the member is shown: the certificate's facts, each bounded and
// without control characters.
struct Question {
    QString host;
    QString fingerprint; // SHA-256
    QString subject;
    QString issuer;
    QString validFrom; // yyyy-MM-dd HH:mm UTC
    QString validTo;
    ServerCertificate certificate;

    // The lines shown before the question ("SHA-256 指纹：…").
    QStringList lines() const;
};
inline const QString question = QStringLiteral("只为这个论坛信任这个证书吗？");
inline const QString trustedWords = QStringLiteral("已信任这个证书（只用于这个论坛）");

// A question only for a certificate that is valid now, for this forum's
// name, that no trusted authority signed: an expired or another site's
// certificate is named, never offered.
std::optional<Question> questionFor(const TlsProblem& problem);

// The member said yes: the certificate alone is trusted for the forum from
// now on (kept in the profile's settings). False when the file could not be written.
bool trust(ForumSession& session, const SettingsFile& file, const ServerCertificate& certificate);
// Forgets the certificate trusted for the forum (the machine's authorities again).
bool forget(ForumSession* session, const SettingsFile& file);

} // namespace certificatetrust
