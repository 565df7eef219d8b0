#include "settings/SettingsFile.h"

#include "platform/IniFile.h"
#include "platform/Trim.h"
#include "settings/Scramble.h"


bool writeSettings(IniFile& f, const SettingsRecord& r, const QString& key, PasswordWrite passwordWrite)
{
    using namespace settingskeys;
    const QString password = trimControls(r.password);
    return f.writeString(login, user, trimControls(r.user))
        && (passwordWrite == PasswordWrite::Skip
            || f.writeString(login, settingskeys::password, password.isEmpty() ? QString() : ScrambleText(password, key)))
        && f.writeInteger(login, question, r.question)
        && f.writeString(login, answer, trimControls(r.answer))
        && f.writeBool(login, autoLogin, r.autoLogin)
        && f.writeInteger(checkin, mood, r.mood)
        && f.writeString(checkin, mode, r.mode)
        && f.writeString(checkin, sentence, trimControls(r.sentence))
        && f.writeInteger(checkin, fast, r.fast)
        && f.writeBool(skin, randomSkin, r.randomSkin)
        && f.writeInteger(skin, saturation, r.saturation)
        && f.writeInteger(skin, hue, r.hue);
}

QString unableToWrite(const QString& path) { return QStringLiteral("Unable to write to %1").arg(path); }
