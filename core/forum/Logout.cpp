#include "core/forum/Logout.h"

#include "core/net/FormEncode.h"
#include "core/net/MatchFirst.h"

namespace logout {

QString indexAddress(const QString& forumBase) { return forumBase + QStringLiteral("/forum.php"); }

QString logoutAddress(const QString& forumBase, const QString& formhash)
{
    return forumBase + QStringLiteral("/member.php?mod=logging&action=logout&formhash=") + formEncoded(formhash, QStringLiteral("UTF-8"));
}

QString clearCookiesAddress(const QString& forumBase, const QString& formhash)
{
    return forumBase + QStringLiteral("/member.php?mod=clearcookies&formhash=") + formEncoded(formhash, QStringLiteral("UTF-8"));
}

std::optional<QString> linkFormhash(const QString& indexPage)
{
    if (const Match m = MatchFirst(indexPage, QStringLiteral("formhash=(.*?)\">退出")); m && looksLikeHash(m.group(1)))
        return m.group(1);
    return std::nullopt;
}

bool confirmed(const QString& answer) { return answer.contains(QStringLiteral("您已退出站点")); }

} // namespace logout
