#pragma once
#include <QString>
#include <optional>

// The three requests of a logout and what the forum answers.
namespace logout {

QString indexAddress(const QString& forumBase);
QString logoutAddress(const QString& forumBase, const QString& formhash);
QString clearCookiesAddress(const QString& forumBase, const QString& formhash);

// The form hash carried by the index page's logout link.
std::optional<QString> linkFormhash(const QString& indexPage);
bool confirmed(const QString& answer);

inline const QString notLoggedInWarning = QStringLiteral("您还未登录！");
inline const QString doneStatus = QStringLiteral("您已成功退出");

} // namespace logout
