#include "core/forum/ForumCaptcha.h"

#include "core/net/FormEncode.h"
#include "core/net/MatchFirst.h"
#include "core/text/PlainText.h"
#include "core/text/Trim.h"

namespace forumcaptcha {
namespace {
QString utf8Encoded(const QString& value) { return formEncoded(value, QStringLiteral("UTF-8")); }
} // namespace

QString pictureAddress(const QString& forumBase, const QString& idhash, quint32 update)
{
    return forumBase + QStringLiteral("/misc.php?mod=seccode&update=") + QString::number(update % 100000)
           + QStringLiteral("&idhash=") + utf8Encoded(idhash);
}

QString checkAddress(const QString& forumBase, const QString& idhash, const QString& code)
{
    return forumBase + QStringLiteral("/misc.php?mod=seccode&action=check&inajax=1&modid=")
           + utf8Encoded(loginModule) + QStringLiteral("&idhash=") + utf8Encoded(idhash)
           + QStringLiteral("&secverify=") + utf8Encoded(trimControls(code));
}

QString questionAddress(const QString& forumBase, const QString& idhash)
{
    return forumBase + QStringLiteral("/misc.php?mod=secqaa&action=update&idhash=") + utf8Encoded(idhash);
}

bool looksComplete(const QString& code)
{
    const QString trimmed = trimControls(code);
    bool ascii = true;
    for (const QChar c : trimmed)
        ascii = ascii && c.unicode() < 0x80;
    return trimmed.size() >= (ascii ? 4 : 2);
}

CheckOutcome readCheck(const QString& answer)
{
    // The answer is "<root><![CDATA[succeed]]></root>" or the same with
    // "invalid"; anything else (an error page, nothing) tells nothing.
    if (answer.contains(QStringLiteral("CDATA[succeed]")))
        return CheckOutcome::Succeed;
    if (answer.contains(QStringLiteral("CDATA[invalid]")))
        return CheckOutcome::Invalid;
    return CheckOutcome::Unknown;
}

std::optional<QString> readQuestion(const QString& script)
{
    // ... sectplcode[2] + '<question>' + sectplcode[3]; quotes inside it come as \'.
    const Match m = MatchFirst(script, QStringLiteral("sectplcode\\[2\\] \\+ '(.*?)' \\+ sectplcode\\[3\\]"));
    if (!m)
        return std::nullopt;
    QString raw = m.group(1);
    raw.replace(QStringLiteral("\\'"), QStringLiteral("'"));
    const QString question = readableText(raw, 200);
    if (question.isEmpty())
        return std::nullopt;
    return question;
}

PictureFormat pictureFormat(const QByteArray& picture)
{
    if (picture.startsWith("GIF8"))
        return PictureFormat::Gif;
    if (picture.startsWith("\x89PNG"))
        return PictureFormat::Png;
    if (picture.startsWith("\xFF\xD8\xFF"))
        return PictureFormat::Jpeg;
    return PictureFormat::Other;
}

namespace {
int littleEndian16(const QByteArray& p, qsizetype at)
{
    return static_cast<unsigned char>(p[at]) | static_cast<unsigned char>(p[at + 1]) << 8;
}

long long bigEndian32(const QByteArray& p, qsizetype at)
{
    long long v = 0;
    for (int i = 0; i < 4; ++i)
        v = v << 8 | static_cast<unsigned char>(p[at + i]);
    return v;
}

bool oversized(long long width, long long height) { return width > maxPictureSide || height > maxPictureSide; }

// Past a run of GIF data sub-blocks (each a length byte and that many bytes, a zero ends them).
qsizetype afterSubBlocks(const QByteArray& p, qsizetype at)
{
    while (at < p.size()) {
        const int n = static_cast<unsigned char>(p[at++]);
        if (n == 0)
            break;
        at += n;
    }
    return at;
}

bool gifNamesOversized(const QByteArray& p)
{
    if (p.size() < 13)
        return false;
    if (oversized(littleEndian16(p, 6), littleEndian16(p, 8)))
        return true;
    const int screenFlags = static_cast<unsigned char>(p[10]);
    qsizetype at = 13 + (screenFlags & 0x80 ? 3 << ((screenFlags & 7) + 1) : 0);
    while (at < p.size()) {
        switch (static_cast<unsigned char>(p[at++])) {
        case 0x21: // an extension: its label, then its sub-blocks
            at = afterSubBlocks(p, at + 1);
            break;
        case 0x2C: { // a frame: left, top, width, height, flags
            if (at + 9 > p.size())
                return false;
            if (oversized(littleEndian16(p, at + 4), littleEndian16(p, at + 6)))
                return true;
            const int flags = static_cast<unsigned char>(p[at + 8]);
            at += 9 + (flags & 0x80 ? 3 << ((flags & 7) + 1) : 0);
            at = afterSubBlocks(p, at + 1); // past the code size byte and the data
            break;
        }
        default: // the end, or what no decoder reads on from
            return false;
        }
    }
    return false;
}
int bigEndian16(const QByteArray& p, qsizetype at)
{
    return static_cast<unsigned char>(p[at]) << 8 | static_cast<unsigned char>(p[at + 1]);
}

// The segments before the first frame header (SOF0..SOF15 but DHT, JPG,
// DAC), each a marker and its length; the frame header names the size.
bool jpegNamesOversized(const QByteArray& p)
{
    qsizetype at = 2;
    while (at + 9 <= p.size()) {
        if (static_cast<unsigned char>(p[at]) != 0xFF)
            return false;
        const int marker = static_cast<unsigned char>(p[at + 1]);
        if (marker == 0xFF) { // fill bytes before a marker
            ++at;
            continue;
        }
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return oversized(bigEndian16(p, at + 7), bigEndian16(p, at + 5));
        if (marker == 0xD9 || marker == 0xDA) // the end, or the scan without a frame header
            return false;
        at += 2 + bigEndian16(p, at + 2);
    }
    return false;
}
} // namespace

bool namesOversizedPicture(const QByteArray& picture)
{
    switch (pictureFormat(picture)) {
    case PictureFormat::Png:
        return picture.size() >= 24 && picture.mid(12, 4) == "IHDR"
               && oversized(bigEndian32(picture, 16), bigEndian32(picture, 20));
    case PictureFormat::Gif:
        return gifNamesOversized(picture);
    case PictureFormat::Jpeg:
        return jpegNamesOversized(picture);
    case PictureFormat::Other:
        break;
    }
    return false;
}

QString oversizedWords() { return QStringLiteral("图片太大（超过 %1 × %1 像素）").arg(maxPictureSide); }

QString tooLargeWords() { return QStringLiteral("图片太大（超过 %1 KiB）").arg(maxPictureBytes / 1024); }

} // namespace forumcaptcha
