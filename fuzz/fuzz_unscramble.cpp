// The stored password's reader over arbitrary stored texts.
#include "FuzzCommon.h"
#include "core/settings/Scramble.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const QString plain = UnscrambleText(text, QStringLiteral("quvimol"));
        // One character per pair after the first; a lone last digit counts
        // only when it is the first group.
        if (plain.size() != std::max<qsizetype>(1, (text.size() - 2) / 2))
            __builtin_trap();
    } catch (const ConversionError&) {
    }
    return 0;
}
