// The HTML label's subset renderer: whatever comes in, no other tag comes
// out, tags nest at most 16 deep and the output stays bounded.
#include "FuzzCommon.h"
#include "core/text/HtmlSubset.h"

#include <QRegularExpression>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString out = renderHtmlSubset(fuzzText(data, size));
    static const QRegularExpression tag(QStringLiteral("<(/?)([a-zA-Z]+)"));
    int depth = 0;
    for (auto it = tag.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        const QString name = m.captured(2);
        if (name != u"b" && name != u"span" && name != u"br")
            __builtin_trap();
        if (name != u"br")
            depth += m.captured(1).isEmpty() ? 1 : -1;
        if (depth > 17) // the outer span and sixteen levels
            __builtin_trap();
    }
    // Each input character gives at most one escaped entity or a short tag.
    if (out.size() > 64 + 16 * 1024 * 40)
        __builtin_trap();
    if (out.contains(QLatin1String("url(")) || out.contains(u'\n'))
        __builtin_trap();
    return 0;
}
