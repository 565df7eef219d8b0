#pragma once
#include <QString>

// Removes every character from U+0000 to U+0020 at both ends (an
// ideographic space stays).
inline QString trimControls(const QString& s)
{
    qsizetype start = 0, end = s.size();
    while (start < end && s[start].unicode() <= 0x20)
        ++start;
    while (end > start && s[end - 1].unicode() <= 0x20)
        --end;
    return s.mid(start, end - start);
}
