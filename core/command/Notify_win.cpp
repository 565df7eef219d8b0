#include "core/command/Notify.h"

#include <QDir>
#include <QProcess>

#include <windows.h>

namespace notify {
namespace {
bool isBatch(const QString& program)
{
    return program.endsWith(QStringLiteral(".bat"), Qt::CaseInsensitive)
           || program.endsWith(QStringLiteral(".cmd"), Qt::CaseInsensitive);
}

// The system's own cmd.exe, never one a search path or %ComSpec% names.
QString systemCmd()
{
    wchar_t folder[MAX_PATH];
    const UINT n = ::GetSystemDirectoryW(folder, MAX_PATH);
    return QString::fromWCharArray(folder, static_cast<qsizetype>(n)) + QStringLiteral("\\cmd.exe");
}
} // namespace

bool start(const QString& program, const QStringList& words, const QString& line, int exitStatus)
{
    QProcess process;
    process.setProcessEnvironment(environmentWith(line, exitStatus));
    if (isBatch(program)) {
        const auto commandLine = batchCommandLine(QDir::toNativeSeparators(program), words, line, exitStatus);
        if (!commandLine)
            return false;
        process.setProgram(systemCmd());
        process.setNativeArguments(*commandLine);
    } else {
        process.setProgram(program);
        process.setArguments(QStringList(words) << line << QString::number(exitStatus));
    }
    return process.startDetached();
}

} // namespace notify
