// The HTML label's subset renderer: whatever comes in, no other tag comes out.
#include "FuzzCommon.h"
#include "core/text/HtmlSubset.h"

#include <QRegularExpression>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString out = renderHtmlSubset(fuzzText(data, size));
    static const QRegularExpression tag(QStringLiteral("<(/?)([a-zA-Z]+)"));
    for (auto it = tag.globalMatch(out); it.hasNext();) {
        const QString name = it.next().captured(2);
        if (name != u"b" && name != u"span" && name != u"br")
            __builtin_trap();
    }
    if (out.contains(QLatin1String("url(")) || out.contains(u'\n'))
        __builtin_trap();
    return 0;
}
