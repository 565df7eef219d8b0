#include "core/config/AppConfig.h"
#include "BuildConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

AppConfig AppConfig::defaults()
{
    AppConfig c;
    c.forumBase = QStringLiteral(QH_FORUM_BASE);
    c.captchaApiBase = QStringLiteral(QH_CAPTCHA_API_BASE);
    c.authorMemberId = QStringLiteral(QH_AUTHOR_MEMBER_ID);
    c.authorBlogUrl = QStringLiteral(QH_AUTHOR_BLOG_URL);
    c.studioWebAddress = QStringLiteral(QH_STUDIO_WEB_ADDRESS);
    c.scrambleKey = QString::fromUtf8(QH_SCRAMBLE_KEY);
    c.codePage = QStringLiteral(QH_FORUM_CODEPAGE);
    c.forumCodePage = c.codePage;
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    c.cookieFile = dataHome + QStringLiteral("/qinghe-checkin/cookies.txt");
    return c;
}

QString AppConfig::settingsPath() const
{
    QString dir = settingsDir;
    if (dir.isEmpty())
        dir = QCoreApplication::applicationDirPath();
    return QDir(dir).filePath(QString::fromUtf8("配置文件.ini"));
}
