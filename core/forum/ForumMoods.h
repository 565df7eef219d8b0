#pragma once
// The moods a forum's check-in offers, read from its own page: the
// dsu_paulsign page lists its moods (install keys kx .. shuai, or the
// forum's own such as KX2 or 7fd), dc_signin's form numbers its ten.
#include <QList>
#include <QString>
#include <optional>

namespace moods {

struct Mood {
    QString key;     // as the forum spells it: keys are case-sensitive
    QString caption; // bounded, plain
    QString picture; // the picture's address as the page names it (relative to the forum)
    bool operator==(const Mood&) const = default;
};

// Whether a text can be a mood's key: 1-32 of A-Z a-z 0-9 _ - (the
// forum's key goes back into a form body and into the settings file).
bool isKey(const QString& key);

// The dsu_paulsign check-in page's moods, in the page's order. A key that
// is not one (isKey) is left out.
QList<Mood> readPaulsignMoods(const QString& page);

// The picture's full address, only on the forum's own server (scheme, host
// and port of forumBase); nothing for any other place.
std::optional<QString> pictureAddress(const QString& forumBase, const Mood& mood);

// The most moods the check-in panel shows (dc_signin offers ten).
constexpr qsizetype maxShown = 10;
// An install key of dsu_paulsign (kx .. shuai): the tool's own picture is shown.
bool hasBundledPicture(const Mood& mood);
// A picture the window may decode: a GIF, PNG or JPEG, no larger than the
// captcha picture may be, in bytes and (by its headers) in pixels.
bool usablePicture(const QByteArray& picture);

// The mood to send: the stored key when the forum still offers it, else the
// forum's first mood (fellBack set). No moods at all: the stored key as it is.
struct Resolved {
    QString key;
    bool fellBack = false;
};
Resolved resolve(const QList<Mood>& offered, const QString& storedKey);

// A value from a page made fit to show: tags and scripts left out, entities
// decoded, blanks collapsed, control characters dropped, at most maxChars.
QString boundedPlain(const QString& text, qsizetype maxChars);

// The status bar's word when the stored mood is gone: "论坛已没有心情“X”，
// 这次用“Y”".
QString fallbackNotice(const QString& storedKey, const Mood& used);

} // namespace moods
