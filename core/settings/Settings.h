#pragma once
#include <QString>
#include <QStringList>
#include <optional>

// The settings file's keys.
namespace settingskeys {
inline const QString login = QStringLiteral("登录");
inline const QString checkin = QStringLiteral("签到");
inline const QString skin = QStringLiteral("皮肤");
inline const QString user = QStringLiteral("u");
inline const QString password = QStringLiteral("p");
inline const QString question = QStringLiteral("问题");
inline const QString answer = QStringLiteral("答案");
inline const QString autoLogin = QStringLiteral("自动");
inline const QString loggedOut = QStringLiteral("已注销"); // in [登录]: the member logged out; no login is renewed
inline const QString mood = QStringLiteral("心情");       // in [签到]: the install mood's number (0-8), as older copies read it
inline const QString moodKey = QStringLiteral("心情键"); // in [签到]: the mood's key as the forum spells it (kx, KX2, 3)
inline const QString mode = QStringLiteral("模式");
inline const QString sentence = QStringLiteral("语句");
inline const QString fast = QStringLiteral("快速");
inline const QString randomSkin = QStringLiteral("随机");
inline const QString saturation = QStringLiteral("饱和度");
inline const QString hue = QStringLiteral("色调");
inline const QString dailyMidnight = QStringLiteral("零点签到"); // in [签到]: check in every night
inline const QString checkinMechanism = QStringLiteral("签到方式"); // in [签到]: auto, dsu_paulsign, k_misign, dc_signin
inline const QString dailyTask = QStringLiteral("每日任务");  // in [签到]: the daily task after the check-in
inline const QString forum = QStringLiteral("论坛");
inline const QString forumAddress = QStringLiteral("地址");
inline const QString captchaAddress = QStringLiteral("验证码地址");
inline const QString forumEncoding = QStringLiteral("编码");
inline const QString trustedCertificate = QStringLiteral("证书"); // in [论坛]: the one certificate trusted for an https forum
inline const QString notifySection = QStringLiteral("通知");
inline const QString notifyCommand = QStringLiteral("命令"); // in [通知]: run after each unattended outcome
} // namespace settingskeys

// Everything the settings file holds, as one record: read whole at start-up
// or when the settings dialog opens, written whole by "保存".
struct SettingsRecord {
    QString user;
    QString password;        // plain; scrambled in the file
    QString passwordError;   // why a stored password could not be read (it then reads empty)
    int question = 0;
    QString answer;
    bool autoLogin = false;
    // The mood's key as the forum spells it ("kx", a forum's own "KX2",
    // dc_signin's "3"). A file of an older copy holds only the install
    // mood's number: read as that mood's key.
    QString moodKey = QStringLiteral("kx");
    bool moodChosen = false; // the file names a mood (else moodKey is the default)
    QString mode;            // "1" own sentence, "2" quick sentence; anything else as stored
    QString sentence;
    int fast = 0;
    bool randomSkin = false;
    int saturation = 0;
    int hue = 0;
    bool dailyMidnight = false; // the midnight check-in, every night until unticked
    // The check-in plugin: "auto" (found on the forum) or a mechanism's name
    // (mechanism::nameOf); an unknown stored word reads as "auto".
    QString mechanism = autoMechanism;
    bool dailyTask = false; // Discuz's daily task, drawn after the check-in
    static inline const QString autoMechanism = QStringLiteral("auto");
};

// Where the file is and how it is written.
struct SettingsFile {
    QString path;
    QString codePage;
    QString scrambleKey;
};

// One read of the file; absent keys give the defaults above.
SettingsRecord readSettings(const SettingsFile& file);

// Skip leaves the stored password as it is (a password whose characters the
// stored form cannot carry is never saved as a different one).
enum class PasswordWrite { Write, Skip };

// Writes the record's keys in their order (the mood as its key and, for
// an install mood, its number), keeping everything else the file
// holds, in one replacement of the file. Returns false when it could not be
// written; the old file then stays as it was.
bool writeSettings(const SettingsFile& file, const SettingsRecord& record,
                   PasswordWrite passwordWrite = PasswordWrite::Write);

// Remembers (or forgets) the nightly check-in: its one key, the rest of the
// file kept. False when the file could not be written.
bool writeDailyMidnight(const SettingsFile& file, bool on);
// The check-in plugin and the daily task: their two keys, the rest of the
// file kept. False when the file could not be written.
bool writeCheckinMechanism(const SettingsFile& file, const QString& mechanism, bool dailyTask);
// After a login the forum accepted: the name typed and 自动登录's state.
bool writeRememberedLogin(const SettingsFile& file, const QString& user, bool autoLogin);
// The member logged out (true), or logged in again: a login the member
// ended is never renewed by itself.
bool writeLoggedOut(const SettingsFile& file, bool loggedOut);
// 自动登录 alone, ticked or unticked after the login.
bool writeAutoLogin(const SettingsFile& file, bool autoLogin);

// The notify command line ([通知] 命令); empty when none is set.
QString readNotifyCommand(const SettingsFile& file);
bool writeNotifyCommand(const SettingsFile& file, const QString& commandLine);

// Where the window stood on a screen (by the screen's name), in [窗口].
struct WindowPlace {
    QString screen;
    int x = 0;
    int y = 0;
};
std::optional<WindowPlace> readWindowPlace(const SettingsFile& file);
// The greeting balloon was shown once ([窗口] 已问候=1).
bool greetedBefore(const SettingsFile& file);
bool rememberGreeted(const SettingsFile& file);
bool writeWindowPlace(const SettingsFile& file, const WindowPlace& place);

inline const QString unreadablePasswordError =
    QStringLiteral("配置文件中保存的密码无法读取，请在“参数设置”中重新输入并保存密码");

// "Unable to write to <path>".
QString unableToWrite(const QString& path);

struct AppConfig;

// The profile's settings file, as the configuration names it.
SettingsFile settingsFileOf(const AppConfig& config);

// The forum chosen in the settings file's [论坛] section, laid over the
// build's values: 地址 (the forum's base address; an unusable one leaves no
// forum set rather than the build's), 验证码地址 (the captcha
// service's; empty: none, the forum's own login form decides), 编码 ("GBK", "UTF-8", or empty for "as the forum's pages
// declare"). An absent key keeps the build's value; a value that is not an
// http(s) address or a known code page is skipped and described in the
// returned list, one line each.
QStringList applyForumSettings(AppConfig& config);

// "http(s)://host[:port][/folder]" without a trailing slash, or nothing when
// the value is not such an address (a page, a query, user info, port 0).
std::optional<QString> forumBaseAddress(const QString& value);

// The forum as 参数设置 saves it, under [论坛].
struct ForumChoice {
    QString address;        // checked with forumBaseAddress
    QString captchaAddress; // empty: the forum's own login form decides
    QString encoding;       // "GBK", "UTF-8", or empty for as the forum's pages declare
};
bool writeForumChoice(const SettingsFile& file, const ForumChoice& choice);
// The forum's address alone (a forum that moved to https), the rest kept.
bool writeForumAddress(const SettingsFile& file, const QString& address);
// https: the one certificate (PEM) trusted for the forum ([论坛] 证书, kept
// as one line of base64); empty forgets it.
bool writeTrustedCertificate(const SettingsFile& file, const QByteArray& certificatePem);
