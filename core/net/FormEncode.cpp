#include "core/net/FormEncode.h"

#include "core/net/CodePage.h"

namespace {
bool isSafe(unsigned char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '!': case '$': case '\'': case '(': case ')': case '*': case '-': case '.': case '@': case '_':
        return true;
    default:
        return false;
    }
}
} // namespace

QByteArray FormEncode(const QByteArray& source)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray encoded;
    encoded.reserve(source.size() * 3);
    for (const char ch : source) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == 0)
            break;
        if (isSafe(c)) {
            encoded.append(static_cast<char>(c));
        } else if (c == ' ') {
            encoded.append('+');
        } else {
            encoded.append('%');
            encoded.append(hex[c >> 4]);
            encoded.append(hex[c & 0x0F]);
        }
    }
    return encoded;
}

QString formEncoded(const QString& text, const QString& codePage)
{
    return QString::fromLatin1(FormEncode(codepage::fromUnicode(text, codePage)));
}

bool looksLikeHash(const QString& value)
{
    if (value.isEmpty() || value.size() > 64)
        return false;
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        if (!((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')))
            return false;
    }
    return true;
}
