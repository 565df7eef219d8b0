#include "core/forum/ForumMoods.h"

#include "core/forum/CheckinSubmit.h"
#include "core/forum/ForumCaptcha.h"

#include "core/net/MatchFirst.h"
#include "core/net/WebAddress.h"
#include "core/text/PlainText.h"

#include <QRegularExpression>
#include <algorithm>
#include <QUrl>

namespace moods {
namespace {

constexpr qsizetype maxCaptionChars = 20;
constexpr qsizetype maxPictureChars = 300;
constexpr int maxMoods = 50;
// Where one mood's markup may reach: its radio, its picture and the next radio.
constexpr qsizetype moodSlice = 2000;

// The mood's caption: <div id="KEY_menu" class="tip tip_4" ..>..<center>CAPTION</center>.
QString captionFor(const QString& page, const QString& key)
{
    const QString marker = QStringLiteral("<div id=\"") + key + QStringLiteral("_menu\"");
    const qsizetype at = page.indexOf(marker);
    if (at < 0)
        return {};
    const Match m = MatchFirst(page.mid(at, moodSlice), QStringLiteral("<center>(.*?)</center>"));
    return m ? boundedPlain(m.group(1), maxCaptionChars) : QString();
}

} // namespace

bool isKey(const QString& key)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,32}$"));
    return pattern.match(key).hasMatch();
}

QString boundedPlain(const QString& text, qsizetype maxChars)
{
    QString plain = readableText(text, maxChars);
    plain.removeIf([](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f || (c.unicode() >= 0x80 && c.unicode() < 0xa0); });
    return plain;
}

QList<Mood> readPaulsignMoods(const QString& page)
{
    static const QString radio = QStringLiteral("name=\"qdxq\" value=\"");
    QList<Mood> found;
    for (qsizetype at = page.indexOf(radio); at >= 0 && found.size() < maxMoods; at = page.indexOf(radio, at + 1)) {
        const qsizetype start = at + radio.size();
        const qsizetype end = page.indexOf(u'"', start);
        if (end < 0)
            break;
        const QString key = page.mid(start, end - start);
        if (!isKey(key) || std::any_of(found.cbegin(), found.cend(), [&](const Mood& m) { return m.key == key; }))
            continue;
        Mood mood{key, captionFor(page, key), {}};
        // The picture stands in the mood's own list item, before the next radio.
        QString slice = page.mid(end, moodSlice);
        if (const qsizetype next = slice.indexOf(radio); next >= 0)
            slice.truncate(next);
        if (const Match m = MatchFirst(slice, QStringLiteral("<img src=\"([^\"<>\\s]{1,300})\"")))
            mood.picture = m.group(1).left(maxPictureChars);
        found.append(mood);
    }
    return found;
}

std::optional<QString> pictureAddress(const QString& forumBase, const Mood& mood)
{
    if (mood.picture.isEmpty())
        return std::nullopt;
    const QUrl base(forumBase + u'/');
    const QUrl resolved = base.resolved(QUrl(mood.picture, QUrl::StrictMode));
    const auto forum = webAddressOf(forumBase);
    const auto picture = webAddressOf(resolved.toString());
    if (!resolved.isValid() || !forum || !picture || picture->scheme != forum->scheme || !picture->sameServer(*forum))
        return std::nullopt;
    return resolved.toString(QUrl::FullyEncoded);
}

bool hasBundledPicture(const Mood& mood) { return checkinsubmit::moodCodes().contains(mood.key); }

bool usablePicture(const QByteArray& picture)
{
    return !picture.isEmpty() && picture.size() <= forumcaptcha::maxPictureBytes
           && forumcaptcha::pictureFormat(picture) != forumcaptcha::PictureFormat::Other
           && !forumcaptcha::namesOversizedPicture(picture);
}

Resolved resolve(const QList<Mood>& offered, const QString& storedKey)
{
    if (offered.isEmpty())
        return {storedKey, false};
    for (const Mood& mood : offered)
        if (mood.key == storedKey)
            return {storedKey, false};
    return {offered.front().key, true};
}

QString fallbackNotice(const QString& storedKey, const Mood& used)
{
    const QString name = used.caption.isEmpty() ? used.key : used.caption;
    return QStringLiteral("论坛已没有心情“%1”，这次用“%2”").arg(boundedPlain(storedKey, 32), name);
}

} // namespace moods
