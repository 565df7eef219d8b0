#include "core/text/PlainText.h"

#include "core/net/FormEncode.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace {
bool isBidiControl(char16_t u)
{
    return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

bool isLineBreak(char16_t u) { return u == u'\n' || u == u'\r' || u == u'\t' || u == 0x2028 || u == 0x2029; }

bool isControl(char16_t u) { return u < 0x20 || (u >= 0x7F && u < 0xA0); }
} // namespace

QString withoutControls(const QString& text, LineBreaks breaks)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u == u'\n' || u == u'\r' || u == u'\t') && breaks == LineBreaks::Keep)
            out += c;
        else if (isLineBreak(u))
            out += u' ';
        else if (!isControl(u) && !isBidiControl(u))
            out += c;
    }
    return out;
}

QString readableText(const QString& answer, qsizetype maxChars)
{
    static const QRegularExpression scripts(QStringLiteral("<script\\b.*?</script\\s*>"),
                                            QRegularExpression::CaseInsensitiveOption
                                                | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression wrapper(QStringLiteral("<\\?xml.*?\\?>|<!\\[CDATA\\[|\\]\\]>"),
                                            QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression tags(QStringLiteral("<[^>]*>?"));
    QString text = answer.left(64 * 1024);
    text.remove(scripts);
    text.remove(wrapper);
    text.remove(tags);
    text.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    text = withoutControls(text).simplified();
    if (text.size() > maxChars)
        text = text.left(maxChars - 1) + QChar(0x2026);
    return text;
}

namespace {
// The HTML spellings of a secret: the named entities a page escapes with,
// and every character as a numeric entity.
QStringList entitySpellings(const QString& secret)
{
    QString escaped = secret.toHtmlEscaped();
    QStringList out{escaped, QString(escaped).replace(u'\'', QLatin1String("&#39;")),
                    QString(escaped).replace(u'\'', QLatin1String("&#039;"))};
    QString decimal, hex;
    for (const char32_t u : secret.toUcs4()) {
        decimal += QStringLiteral("&#%1;").arg(static_cast<uint>(u));
        hex += QStringLiteral("&#x%1;").arg(static_cast<uint>(u), 0, 16);
    }
    out << decimal << hex;
    return out;
}

// "%7e" for "%7E": the same bytes, as some servers echo them.
QString lowerHex(QString encoded)
{
    for (qsizetype i = 0; i + 2 < encoded.size(); ++i)
        if (encoded[i] == u'%') {
            encoded[i + 1] = encoded[i + 1].toLower();
            encoded[i + 2] = encoded[i + 2].toLower();
        }
    return encoded;
}
} // namespace

QString withoutSecrets(const QString& text, const QStringList& secrets, const QStringList& codePages)
{
    QStringList spellings;
    for (const QString& secret : secrets) {
        if (secret.isEmpty())
            continue;
        const QString percent = QString::fromLatin1(QUrl::toPercentEncoding(secret));
        spellings << secret << QUrl::fromPercentEncoding(secret.toUtf8()) << percent << lowerHex(percent)
                  << entitySpellings(secret);
        for (const QString& codePage : codePages) {
            const QString form = formEncoded(secret, codePage);
            spellings << form << lowerHex(form) << QString(form).replace(u'+', QLatin1String("%20"));
        }
    }
    spellings.removeDuplicates();
    // The longest first: a secret inside another is covered by it.
    std::sort(spellings.begin(), spellings.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    QString out = text;
    for (const QString& spelling : spellings)
        if (!spelling.isEmpty())
            out.replace(spelling, QStringLiteral("***"));
    return out;
}
