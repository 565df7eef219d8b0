#include "core/forum/Captcha.h"

#include "core/net/FormEncode.h"
#include "core/net/MatchFirst.h"
#include "core/net/WebAddress.h"
#include "core/text/Trim.h"

#include <QUrl>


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

bool onOwnServer(const QString& address, const QString& forumBase, const QString& apiBase)
{
    const auto server = webAddressOf(address);
    auto same = [&](const QString& base) {
        const auto other = webAddressOf(base);
        return other && server->sameServer(*other);
    };
    return server && (same(forumBase) || same(apiBase));
}

QString elsewhereError(const QString& address)
{
    const QString host = QUrl(address).host().left(60);
    return QStringLiteral("验证码的地址指向另一个网站%1，没有打开").arg(host.isEmpty() ? QString() : QStringLiteral("（%1）").arg(host));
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
