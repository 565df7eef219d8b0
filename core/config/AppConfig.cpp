#include "core/config/AppConfig.h"
#include "BuildConfig.h"
#include "core/files/PrivateFile.h"
#include "core/net/WebAddress.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

AppConfig AppConfig::defaults()
{
    AppConfig c;
    c.forumBase = QStringLiteral(QH_FORUM_BASE);
    c.captchaApiBase = QStringLiteral(QH_CAPTCHA_API_BASE);
    c.authorForumBase = QStringLiteral(QH_AUTHOR_FORUM);
    c.authorMemberId = QStringLiteral(QH_AUTHOR_MEMBER_ID);
    c.projectPage = QStringLiteral(QH_PROJECT_PAGE);
    c.authorBlogUrl = QStringLiteral(QH_AUTHOR_BLOG_URL);
    c.studioWebAddress = QStringLiteral(QH_STUDIO_WEB_ADDRESS);
    c.scrambleKey = QString::fromUtf8(QH_SCRAMBLE_KEY);
    c.codePage = QStringLiteral(QH_FORUM_CODEPAGE);
    // No 编码 chosen: as the forum's pages declare (the build's code page
    // only for a page that declares none), for every forum and every path
    // a profile is set up by.
    c.forumCodePage.clear();
#ifdef _WIN32
    // Settings, cookies and history together in the member's roaming
    // application data (%APPDATA%\qinghe-checkin), as Windows programs keep theirs.
    QString roaming = QDir::fromNativeSeparators(qEnvironmentVariable("APPDATA"));
    if (roaming.isEmpty())
        roaming = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString dataHome = roaming;
    const QString configHome = roaming;
#else
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
#endif
    const QString dataDir = dataDirFor(QCoreApplication::applicationDirPath(), dataHome);
    c.cookieFile = dataDir + QStringLiteral("/cookies.txt");
    c.historyFile = dataDir + QStringLiteral("/history.jsonl");
    c.settingsDir = settingsDirFor(QCoreApplication::applicationDirPath(), configHome);
    return c;
}

namespace {
// A copy that keeps its settings file beside the executable.
bool isPortable(const QString& executableDir)
{
    return QFileInfo::exists(QDir(executableDir).filePath(QStringLiteral("配置文件.ini")));
}
} // namespace

bool AppConfig::onAuthorsForum() const
{
    const auto author = webAddressOf(authorForumBase);
    return author && !authorMemberId.isEmpty() && author == webAddressOf(forumBase);
}

QString AppConfig::settingsDirFor(const QString& executableDir, const QString& configHome)
{
    if (isPortable(executableDir))
        return executableDir;
    return configHome + QStringLiteral("/qinghe-checkin");
}

QString AppConfig::dataDirFor(const QString& executableDir, const QString& dataHome)
{
    return isPortable(executableDir) ? executableDir : dataHome + QStringLiteral("/qinghe-checkin");
}

bool AppConfig::ensureSettingsDir() const
{
    return privatefile::makeFolder(QFileInfo(settingsPath()).absolutePath());
}

bool AppConfig::validProfileName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,32}$"));
    return pattern.match(name).hasMatch();
}

void AppConfig::useProfile(const QString& name)
{
    if (isDefaultProfile(name))
        return;
    profile = name;
    const QString folder = QStringLiteral("profiles/") + name;
    auto inProfile = [&](const QString& file) {
        if (file.isEmpty())
            return file;
        const QFileInfo info(file);
        return QDir(info.path()).filePath(folder + u'/' + info.fileName());
    };
    cookieFile = inProfile(cookieFile);
    historyFile = inProfile(historyFile);
    settingsDir = QDir(settingsDir.isEmpty() ? QCoreApplication::applicationDirPath() : settingsDir).filePath(folder);
}

QString AppConfig::settingsPath() const
{
    QString dir = settingsDir;
    if (dir.isEmpty())
        dir = QCoreApplication::applicationDirPath();
    return QDir(dir).filePath(QString::fromUtf8("配置文件.ini"));
}
