#include "core/command/Notify.h"

#include <QProcess>

namespace notify {

bool start(const QString& program, const QStringList& words, const QString& line, int exitStatus)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(QStringList(words) << line << QString::number(exitStatus));
    process.setProcessEnvironment(environmentWith(line, exitStatus));
    return process.startDetached();
}

bool balloon(const QString&, const QString&, std::chrono::milliseconds) { return false; }

} // namespace notify
