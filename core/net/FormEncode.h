#pragma once
#include <QByteArray>

// Form-URL encoding of an 8-bit string: letters, digits and !$'()*-.@_ stay,
// a space becomes "+", every other byte "%XX". Input ends at a zero byte.
QByteArray FormEncode(const QByteArray& source);
