#include "core/config/Autostart.h"

#include <algorithm>

namespace autostart {

bool usablePath(const QString& executable)
{
    return !executable.isEmpty()
           && std::none_of(executable.begin(), executable.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

QString execProgram(const QString& executable)
{
    // Inside the quotes, ", `, $ and \ take a backslash; then the value's
    // own escaping doubles every backslash; % is the field-code sign.
    QString quoted;
    for (const QChar c : executable) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    quoted.replace(u'%', QStringLiteral("%%"));
    return u'"' + quoted + u'"';
}

// The entry itself: Autostart_unix.cpp, Autostart_win.cpp.

} // namespace autostart
