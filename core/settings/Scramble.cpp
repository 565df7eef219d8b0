#include "core/settings/Scramble.h"

#include <QRandomGenerator>

namespace {
QString hexByte(int v) { return QStringLiteral("%1").arg(v & 0xFF, 2, 16, QLatin1Char('0')).toUpper(); }

int hexValue(const QString& group)
{
    if (group.isEmpty())
        throw ConversionError("'' is not a valid integer value");
    int v = 0;
    for (const QChar c : group) {
        const int d = c >= u'0' && c <= u'9' ? c.unicode() - '0'
                      : c >= u'a' && c <= u'f' ? c.unicode() - 'a' + 10
                      : c >= u'A' && c <= u'F' ? c.unicode() - 'A' + 10
                                               : -1;
        if (d < 0)
            throw ConversionError(QStringLiteral("'%1' is not a valid integer value").arg(group).toStdString());
        v = v * 16 + d;
    }
    return v;
}
} // namespace

QString ScrambleTextWithFirstByte(const QString& plain, const QString& key, int firstByte)
{
    if (plain.isEmpty())
        return {};
    const int n = static_cast<int>(key.size());
    QString out = hexByte(firstByte);
    int prev = firstByte;
    int k = 0;
    for (const QChar ch : plain) {
        const int t = (prev + ch.unicode()) % 255;
        k = k < n ? k + 1 : 1;
        const int v = t ^ key[k - 1].unicode();
        out += hexByte(v);
        prev = v;
    }
    return out;
}

QString ScrambleText(const QString& plain, const QString& key)
{
    if (plain.isEmpty())
        return {};
    return ScrambleTextWithFirstByte(plain, key, static_cast<int>(QRandomGenerator::system()->bounded(256)));
}

QString UnscrambleText(const QString& scrambled, const QString& key)
{
    const int n = static_cast<int>(key.size());
    int k = 0;
    QString out;
    int prev = hexValue(scrambled.left(2));
    qsizetype p = 3; // counted from 1
    do {
        const QString group = scrambled.mid(p - 1, 2);
        const int b = hexValue(group);
        k = k < n ? k + 1 : 1;
        const int c = b ^ key[k - 1].unicode();
        const int unit = c > prev ? c - prev : c - prev + 255;
        out += QChar(static_cast<char16_t>(unit));
        prev = b;
        p += 2;
    } while (p < scrambled.size());
    return out;
}

bool isStorablePassword(const QString& plain)
{
    for (const QChar c : plain)
        if (c.unicode() < 1 || c.unicode() > 254)
            return false;
    return true;
}
