#pragma once
#include <QString>

class IniFile;

// The settings file's twelve keys as the program uses them.
namespace settingskeys {
inline const QString login = QStringLiteral("登录");
inline const QString checkin = QStringLiteral("签到");
inline const QString skin = QStringLiteral("皮肤");
inline const QString user = QStringLiteral("u");
inline const QString password = QStringLiteral("p");
inline const QString question = QStringLiteral("问题");
inline const QString answer = QStringLiteral("答案");
inline const QString autoLogin = QStringLiteral("自动");
inline const QString mood = QStringLiteral("心情");
inline const QString mode = QStringLiteral("模式");
inline const QString sentence = QStringLiteral("语句");
inline const QString fast = QStringLiteral("快速");
inline const QString randomSkin = QStringLiteral("随机");
inline const QString saturation = QStringLiteral("饱和度");
inline const QString hue = QStringLiteral("色调");
} // namespace settingskeys

// What the settings dialog saves, in the order it is written.
struct SettingsRecord {
    QString user;
    QString password; // plain; scrambled on the way to the file
    int question = 0;
    QString answer;
    bool autoLogin = false;
    int mood = 0;
    QString mode = QStringLiteral("1");
    QString sentence;
    int fast = 0;
    bool randomSkin = false;
    int saturation = 0;
    int hue = 0;
};

// Skip leaves the stored password as it is (a password whose characters the
// stored form cannot carry is never saved as a different one).
enum class PasswordWrite { Write, Skip };

// Writes the twelve keys in order; stops at the first key that cannot be
// written and returns false.
bool writeSettings(IniFile& file, const SettingsRecord& record, const QString& scrambleKey,
                   PasswordWrite passwordWrite = PasswordWrite::Write);

// "Unable to write to <path>".
QString unableToWrite(const QString& path);
