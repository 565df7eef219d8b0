#pragma once
#include <QByteArray>
#include <QString>

// Conversions between the program's UTF-16 text and a code page (GBK for the
// forum), through iconv.
namespace codepage {

// Converts text to the code page. A character the code page cannot represent
// becomes one "?" per UTF-16 unit, so a value is never dropped.
QByteArray fromUnicode(const QString& text, const QString& codePage);

// The first character (a whole surrogate pair) of `text` the code page
// cannot represent; empty when it carries all of it (or the code page is
// unknown: then nothing can be said). A value is refused with it rather
// than sent with a "?" in its place.
QString firstUncarried(const QString& text, const QString& codePage);

// Decodes bytes in the given charset. An invalid byte becomes U+FFFD and the
// rest is still decoded. Returns false in *known when the charset is unknown
// (the text is then empty).
QString toUnicode(const QByteArray& bytes, const QString& charset, bool* known = nullptr);

bool isKnown(const QString& charset);

// A forum's charset name as the tool sends in it: "GBK" (also GB2312,
// GB18030, CP936) or "UTF-8" (also UTF8), any case; empty for any other.
QString forumCodePage(const QString& name);

} // namespace codepage
