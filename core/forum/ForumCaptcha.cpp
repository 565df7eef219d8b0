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

QString tooLargeWords() { return QStringLiteral("图片太大（超过 %1 KiB）").arg(maxPictureBytes / 1024); }

} // namespace forumcaptcha
