#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

// The captcha service: its challenge script, its picture and its answer check.
namespace captcha {

struct Script {
    std::optional<QString> pk;
    std::optional<QString> sid;
    std::optional<QString> pictureAddress;
};
Script readScript(const QString& script);

// Whether a script or picture address a page names is on the forum's or
// the captcha service's own server (scheme http(s), same host and port): a
// page never sends a request elsewhere.
bool onOwnServer(const QString& address, const QString& forumBase, const QString& apiBase);
// What the captcha row says when a page named another server.
QString elsewhereError(const QString& address);

// The referer of the script request.
QString scriptReferer(const QString& forumBase);

enum class PictureFormat { Gif, Png, Other };
PictureFormat pictureFormat(const QByteArray& picture);

// The validation address for an answer (trimmed, UTF-8, form-encoded); the
// challenge goes in as stored.
QString validationAddress(const QString& apiBase, const QString& answer, const QString& challenge);

struct Validation {
    enum Outcome { Accepted, AcceptedWithoutResult, Rejected } outcome = Rejected;
    QString result;
};
Validation readValidation(const QString& answer);

} // namespace captcha
