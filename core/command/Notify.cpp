#include "core/command/Notify.h"

#include "core/config/AppConfig.h"
#include "core/settings/Settings.h"
#include "core/text/PlainText.h"

#include <QProcess>

namespace notify {

QStringList commandWords(const QString& commandLine) { return QProcess::splitCommand(commandLine); }

bool outcome(const AppConfig& config, const QString& line, int exitStatus)
{
    const QString commandLine = readNotifyCommand(settingsFileOf(config));
    QStringList words = commandWords(commandLine);
    if (words.isEmpty())
        return true;
    const QString program = words.takeFirst();
    // The member's script may print or pass on the line: the forum's words in
    // it go without controls.
    return QProcess::startDetached(program, words << withoutControls(line) << QString::number(exitStatus));
}

} // namespace notify
