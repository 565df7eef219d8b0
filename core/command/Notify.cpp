#include "core/command/Notify.h"

#include "core/config/AppConfig.h"
#include "core/settings/Settings.h"
#include "core/text/PlainText.h"

#include <QProcess>

namespace notify {

QStringList commandWords(const QString& commandLine) { return QProcess::splitCommand(commandLine); }

QProcessEnvironment environmentWith(const QString& line, int exitStatus)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QINGHE_OUTCOME"), line);
    environment.insert(QStringLiteral("QINGHE_STATUS"), QString::number(exitStatus));
    return environment;
}

bool outcome(const AppConfig& config, const QString& line, int exitStatus)
{
    const QString commandLine = readNotifyCommand(settingsFileOf(config));
    QStringList words = commandWords(commandLine);
    if (words.isEmpty())
        return true;
    const QString program = words.takeFirst();
    // The member's script may print or pass on the line: the forum's words in
    // it go without controls.
    return start(program, words, withoutControls(line), exitStatus);
}

// Quoted for cmd.exe: see the header.
std::optional<QString> batchCommandLine(const QString& program, const QStringList& words, const QString& line,
                                        int exitStatus)
{
    auto unquotable = [](const QString& word) { return word.contains(u'"') || word.contains(u'%'); };
    QString commandLine = u'"' + program + u'"';
    if (unquotable(program))
        return std::nullopt;
    for (const QString& word : words) {
        if (unquotable(word))
            return std::nullopt;
        commandLine += QStringLiteral(" \"") + word + u'"';
    }
    QString shown = line;
    shown.replace(u'"', QChar(0xff02)).replace(u'%', QChar(0xff05));
    commandLine += QStringLiteral(" \"%1\" \"%2\"").arg(shown).arg(exitStatus);
    // /s: cmd takes off the outer pair of quotes and runs what is inside.
    return QStringLiteral("/d /v:off /s /c \"%1\"").arg(commandLine);
}

} // namespace notify
