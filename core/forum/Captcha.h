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
