#include "core/forum/Captcha.h"

#include "core/net/FormEncode.h"
#include "core/net/MatchFirst.h"
#include "core/text/Trim.h"


namespace captcha {

Script readScript(const QString& text)
{
    Script s;
    const PageText page(text);
    if (const Match m = MatchFirst(page, QStringLiteral("\"pk\":\"(.*?)\"")))
        s.pk = m.group(1);
    if (const Match m = MatchFirst(page, QStringLiteral("\"sid\":\"(.*?)\"")))
        s.sid = m.group(1);
    if (const Match m = MatchFirst(page, QStringLiteral("src='(.*?)'")))
        s.pictureAddress = m.group(1);
    return s;
}

QString scriptReferer(const QString& forumBase) { return forumBase + QStringLiteral("/member.php?mod=logging&action=login"); }

PictureFormat pictureFormat(const QByteArray& picture)
{
    if (picture.startsWith("GI"))
        return PictureFormat::Gif;
    if (picture.startsWith("\x89P"))
        return PictureFormat::Png;
    return PictureFormat::Other;
}

QString validationAddress(const QString& apiBase, const QString& answer, const QString& challenge)
{
    const QByteArray encoded = FormEncode(trimControls(answer).toUtf8());
    return apiBase + QStringLiteral("/api3/yzm.validjs.php?input=") + QString::fromLatin1(encoded)
           + QStringLiteral("&level=32&t=")
           + formEncoded(challenge, QStringLiteral("UTF-8")) + QStringLiteral("&a=1&check=undefined");
}

Validation readValidation(const QString& answer)
{
    Validation v;
    if (!answer.contains(QStringLiteral("YXM_ajax_result = 'true'")))
        return v;
    if (const Match m = MatchFirst(answer, QStringLiteral("YXM_result_text ='(.*?)'"))) {
        v.outcome = Validation::Accepted;
        v.result = m.group(1);
    } else {
        v.outcome = Validation::AcceptedWithoutResult;
    }
    return v;
}

} // namespace captcha
