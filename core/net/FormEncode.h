#pragma once
#include <QByteArray>
#include <QString>

// Form-URL encoding of an 8-bit string: letters, digits and !$'()*-.@_ stay,
// a space becomes "+", every other byte "%XX". Input ends at a zero byte.
QByteArray FormEncode(const QByteArray& source);

// `text` in the code page, form-encoded: how every value goes into a body or
// an address, whether the member typed it or a page supplied it.
QString formEncoded(const QString& text, const QString& codePage);

// A form hash or login hash as the forum makes them: letters and digits only
// (at most 64). A page whose hash looks otherwise is read as carrying none.
bool looksLikeHash(const QString& value);
