#include "core/settings/Settings.h"

#include "core/config/AppConfig.h"
#include "core/forum/CheckinMechanism.h"
#include "core/forum/CheckinSubmit.h"
#include "core/forum/ForumMoods.h"
#include "core/net/CodePage.h"
#include "core/settings/IniFile.h"
#include "core/settings/Scramble.h"
#include "core/text/Trim.h"

#include <QUrl>

namespace {
// 心情键 when it holds a key; else the install mood 心情 numbers (the
// first one for a number out of range).
QString storedMoodKey(const IniFile& ini)
{
    using namespace settingskeys;
    if (const QString key = ini.readString(checkin, moodKey).trimmed(); moods::isKey(key))
        return key;
    return checkinsubmit::moodCodes().value(ini.readInteger(checkin, mood, 0), checkinsubmit::moodCodes().front());
}
} // namespace

SettingsRecord readSettings(const SettingsFile& file)
{
    using namespace settingskeys;
    const IniFile ini(file.path, file.codePage);
    SettingsRecord r;
    r.user = ini.readString(login, user);
    if (const QString stored = ini.readString(login, password); !stored.isEmpty()) {
        try {
            r.password = UnscrambleText(stored, file.scrambleKey);
        } catch (const ConversionError&) {
            // The message names no part of the stored text.
            r.passwordError = unreadablePasswordError;
        }
    }
    r.question = ini.readInteger(login, question, 0);
    r.answer = ini.readString(login, answer);
    r.autoLogin = ini.readBool(login, autoLogin, false);
    r.moodKey = storedMoodKey(ini);
    r.moodChosen = ini.find(checkin, moodKey).has_value() || ini.find(checkin, mood).has_value();
    r.mode = ini.readString(checkin, mode);
    r.sentence = ini.readString(checkin, sentence);
    r.fast = ini.readInteger(checkin, fast, 0);
    r.randomSkin = ini.readBool(skin, randomSkin, false);
    r.saturation = ini.readInteger(skin, saturation, 0);
    r.hue = ini.readInteger(skin, hue, 0);
    r.dailyMidnight = ini.readBool(checkin, dailyMidnight, false);
    const QString chosen = ini.readString(checkin, settingskeys::checkinMechanism).trimmed();
    const std::optional<mechanism::Kind> kind = mechanism::kindNamed(chosen);
    r.mechanism = kind && *kind != mechanism::Kind::DailyTask ? chosen : SettingsRecord::autoMechanism;
    r.dailyTask = ini.readBool(checkin, dailyTask, false);
    return r;
}

bool writeSettings(const SettingsFile& file, const SettingsRecord& r, PasswordWrite passwordWrite)
{
    using namespace settingskeys;
    IniFile f(file.path, file.codePage);
    const QString plain = trimControls(r.password);
    f.writeString(login, user, trimControls(r.user));
    if (passwordWrite == PasswordWrite::Write)
        f.writeString(login, password, plain.isEmpty() ? QString() : ScrambleText(plain, file.scrambleKey));
    f.writeInteger(login, question, r.question);
    f.writeString(login, answer, trimControls(r.answer));
    f.writeBool(login, autoLogin, r.autoLogin);
    // The install mood's number too, so that an older copy reading the
    // file finds the same mood; a forum's own mood leaves it as it was.
    if (const qsizetype install = checkinsubmit::moodCodes().indexOf(r.moodKey); install >= 0)
        f.writeInteger(checkin, mood, static_cast<int>(install));
    f.writeString(checkin, moodKey, moods::isKey(r.moodKey) ? r.moodKey : checkinsubmit::moodCodes().front());
    f.writeString(checkin, mode, r.mode);
    f.writeString(checkin, sentence, trimControls(r.sentence));
    f.writeInteger(checkin, fast, r.fast);
    f.writeBool(skin, randomSkin, r.randomSkin);
    f.writeInteger(skin, saturation, r.saturation);
    f.writeInteger(skin, hue, r.hue);
    return f.save();
}

bool writeDailyMidnight(const SettingsFile& file, bool on)
{
    IniFile f(file.path, file.codePage);
    f.writeBool(settingskeys::checkin, settingskeys::dailyMidnight, on);
    return f.save();
}

bool writeCheckinMechanism(const SettingsFile& file, const QString& chosen, bool task)
{
    IniFile f(file.path, file.codePage);
    f.writeString(settingskeys::checkin, settingskeys::checkinMechanism, chosen);
    f.writeBool(settingskeys::checkin, settingskeys::dailyTask, task);
    return f.save();
}

QString readNotifyCommand(const SettingsFile& file)
{
    return IniFile(file.path, file.codePage).readString(settingskeys::notifySection, settingskeys::notifyCommand);
}

bool writeNotifyCommand(const SettingsFile& file, const QString& commandLine)
{
    IniFile f(file.path, file.codePage);
    f.writeString(settingskeys::notifySection, settingskeys::notifyCommand, commandLine);
    return f.save();
}

bool writeForumChoice(const SettingsFile& file, const ForumChoice& choice)
{
    IniFile f(file.path, file.codePage);
    // A certificate trusted for one forum is never trusted for another.
    if (const auto before = f.find(settingskeys::forum, settingskeys::forumAddress);
        before && *before != choice.address && f.find(settingskeys::forum, settingskeys::trustedCertificate))
        f.writeString(settingskeys::forum, settingskeys::trustedCertificate, QString());
    f.writeString(settingskeys::forum, settingskeys::forumAddress, choice.address);
    f.writeString(settingskeys::forum, settingskeys::captchaAddress, choice.captchaAddress);
    f.writeString(settingskeys::forum, settingskeys::forumEncoding, choice.encoding);
    return f.save();
}

bool writeForumAddress(const SettingsFile& file, const QString& address)
{
    IniFile f(file.path, file.codePage);
    f.writeString(settingskeys::forum, settingskeys::forumAddress, address);
    return f.save();
}

bool writeTrustedCertificate(const SettingsFile& file, const QByteArray& certificatePem)
{
    IniFile f(file.path, file.codePage);
    f.writeString(settingskeys::forum, settingskeys::trustedCertificate, QString::fromLatin1(certificatePem.toBase64()));
    return f.save();
}

bool writeRememberedLogin(const SettingsFile& file, const QString& user, bool autoLogin)
{
    IniFile f(file.path, file.codePage);
    f.writeString(settingskeys::login, settingskeys::user, trimControls(user));
    f.writeBool(settingskeys::login, settingskeys::autoLogin, autoLogin);
    if (f.find(settingskeys::login, settingskeys::loggedOut))
        f.writeBool(settingskeys::login, settingskeys::loggedOut, false); // logged in again
    return f.save();
}

bool writeLoggedOut(const SettingsFile& file, bool loggedOut)
{
    IniFile f(file.path, file.codePage);
    if (!loggedOut && !f.find(settingskeys::login, settingskeys::loggedOut))
        return true; // (a file that never had it is left as it is)
    f.writeBool(settingskeys::login, settingskeys::loggedOut, loggedOut);
    return f.save();
}

bool writeAutoLogin(const SettingsFile& file, bool autoLogin)
{
    IniFile f(file.path, file.codePage);
    f.writeBool(settingskeys::login, settingskeys::autoLogin, autoLogin);
    return f.save();
}

namespace {
const QString windowSection = QStringLiteral("窗口");
const QString screenKey = QStringLiteral("屏幕");
// A screen's name as a key: nothing that would end the key or start a section.
QString screenKeyFor(QString name)
{
    for (QChar& c : name)
        if (c == u'=' || c == u'[' || c == u']' || c == u';' || c.unicode() < 0x20)
            c = u'_';
    return name.left(100);
}
} // namespace

// [窗口] 屏幕=<the last screen>, and per screen <name>=x,y.
bool greetedBefore(const SettingsFile& file)
{
    return IniFile(file.path, file.codePage).readBool(windowSection, QStringLiteral("已问候"), false);
}

bool rememberGreeted(const SettingsFile& file)
{
    IniFile f(file.path, file.codePage);
    f.writeBool(windowSection, QStringLiteral("已问候"), true);
    return f.save();
}

std::optional<WindowPlace> readWindowPlace(const SettingsFile& file)
{
    const IniFile f(file.path, file.codePage);
    WindowPlace place;
    place.screen = f.readString(windowSection, screenKey);
    if (place.screen.isEmpty())
        return std::nullopt;
    const QStringList xy = f.readString(windowSection, screenKeyFor(place.screen)).split(u',');
    bool okX = false, okY = false;
    if (xy.size() != 2)
        return std::nullopt;
    place.x = xy[0].trimmed().toInt(&okX);
    place.y = xy[1].trimmed().toInt(&okY);
    if (!okX || !okY)
        return std::nullopt;
    return place;
}

bool writeWindowPlace(const SettingsFile& file, const WindowPlace& place)
{
    IniFile f(file.path, file.codePage);
    f.writeString(windowSection, screenKey, screenKeyFor(place.screen));
    f.writeString(windowSection, screenKeyFor(place.screen), QStringLiteral("%1,%2").arg(place.x).arg(place.y));
    return f.save();
}

SettingsFile settingsFileOf(const AppConfig& config) { return {config.settingsPath(), config.codePage, config.scrambleKey}; }

QString unableToWrite(const QString& path) { return QStringLiteral("Unable to write to %1").arg(path); }

std::optional<QString> forumBaseAddress(const QString& value)
{
    QString v = value.trimmed();
    while (v.endsWith(u'/'))
        v.chop(1);
    const QUrl url(v, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty() || url.hasQuery()
        || url.hasFragment() || !url.userInfo().isEmpty() || url.port() == 0)
        return std::nullopt;
    // A folder the forum lives in, never a page of it ("/bbs", not "/forum.php").
    if (url.path().section(u'/', -1).contains(u'.'))
        return std::nullopt;
    // "bbs.example.org." is the same host as "bbs.example.org": one spelling,
    // so its cookies and its login are found under one name.
    if (QString host = url.host(); host.endsWith(u'.')) {
        while (host.endsWith(u'.'))
            host.chop(1);
        if (host.isEmpty())
            return std::nullopt;
        QUrl normal = url;
        normal.setHost(host);
        v = normal.toString();
    }
    return v;
}

QStringList applyForumSettings(AppConfig& config)
{
    QStringList problems;
    const IniFile ini(config.settingsPath(), config.codePage);
    // An address the tool cannot use is never replaced by another forum (the
    // password would go where the member never said): no forum is set, and
    // the member is told.
    bool usable = true;
    auto address = [&](const QString& key, QString& target, bool mayBeEmpty) {
        const auto value = ini.find(settingskeys::forum, key);
        if (!value)
            return;
        if (mayBeEmpty && value->trimmed().isEmpty()) {
            target.clear();
            return;
        }
        if (const auto base = forumBaseAddress(*value)) {
            target = *base;
        } else {
            usable = false;
            problems << QStringLiteral("[论坛] %1=%2 不是可用的 http 或 https 地址（不能是某个页面、带查询或端口 0），请在“参数设置”中改正")
                            .arg(key, value->left(200));
        }
    };
    address(settingskeys::forumAddress, config.forumBase, false);
    if (const auto pinned = ini.find(settingskeys::forum, settingskeys::trustedCertificate))
        config.trustedCertificate = QByteArray::fromBase64(pinned->trimmed().toLatin1());
    // An empty captcha address: the forum has no captcha service; its own
    // login form says what it asks for.
    address(settingskeys::captchaAddress, config.captchaApiBase, true);
    if (!usable)
        config.forumBase.clear();
    if (const auto encoding = ini.find(settingskeys::forum, settingskeys::forumEncoding)) {
        const QString codePage = codepage::forumCodePage(*encoding);
        if (encoding->trimmed().isEmpty() || !codePage.isEmpty())
            config.forumCodePage = codePage; // empty: as the forum's pages declare
        else
            problems << QStringLiteral("[论坛] 编码=%1 不是 GBK、UTF-8 或空（自动），仍按 %2 发送")
                            .arg(encoding->left(50), config.forumCodePage.isEmpty() ? QStringLiteral("论坛声明的编码") : config.forumCodePage);
    }
    return problems;
}
