#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

// The forum's own login checks, for a forum without the captcha service:
// its picture captcha (the forum calls it seccode) and its login question
// (secqaa). The forum names each by an id hash on the login form; every
// address here is built from the forum's base and that hash, never taken
// from a page.
namespace forumcaptcha {

// What a login form asks for besides the user name and password.
enum class Kind {
    Unknown,  // no login form read yet
    None,     // nothing: user and password are enough
    Picture,  // the forum's picture captcha
};

// The module the login's checks belong to, sent back with the code.
inline const QString loginModule = QStringLiteral("member::logging");

// The picture for `idhash`; `update` only defeats caches. Each request makes
// a new code and only the newest counts.
QString pictureAddress(const QString& forumBase, const QString& idhash, quint32 update);
// The forum's live check of a typed code (it does not use the code up, but a
// code checked five times is dead).
QString checkAddress(const QString& forumBase, const QString& idhash, const QString& code);
// The login question for `idhash` (a script that carries its text).
QString questionAddress(const QString& forumBase, const QString& idhash);

// Checks per picture the tool allows itself: the forum kills a code at its
// fifth check, and the login must still find it alive.
constexpr int maxChecksPerPicture = 4;

// Whether a typed code is worth a check: four or more characters (two for
// codes in Chinese characters). Shorter texts would spend the few checks a
// picture has on prefixes.
bool looksComplete(const QString& code);

enum class CheckOutcome { Succeed, Invalid, Unknown };
CheckOutcome readCheck(const QString& answer);

// The question's words from the forum's question script, as plain text
// (at most 200 characters), or nothing when the script carries none.
std::optional<QString> readQuestion(const QString& script);

// The largest picture the tool decodes; the forum's are a few kilobytes.
constexpr qsizetype maxPictureBytes = 256 * 1024;
// "图片太大（超过 256 KiB）": why a larger picture is not shown.
QString tooLargeWords();

enum class PictureFormat { Gif, Png, Jpeg, Other };
PictureFormat pictureFormat(const QByteArray& picture);

// The largest side a picture may have; the forum's are 150 x 60.
constexpr int maxPictureSide = 2000;
// Whether a picture's headers name one larger than maxPictureSide on a
// side: a PNG's IHDR, a GIF's screen and every frame's descriptor, a JPEG's
// frame header, read
// without decoding a pixel (a small file may name a huge frame, which a
// decoder would fill for seconds or allocate gigabytes for). Headers that
// cannot be read name nothing: the decoders refuse such a picture anyway.
bool namesOversizedPicture(const QByteArray& picture);
// "图片太大（超过 2000 × 2000 像素）".
QString oversizedWords();

} // namespace forumcaptcha
