#include "core/text/PlainText.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

QString withoutBidiControls(const QString& text)
{
    // Marks and embeddings (U+200E, U+200F, U+061C, U+202A..U+202E,
    // U+2066..U+2069) would reorder what the window shows around them.
    static const QRegularExpression controls(QStringLiteral("[\\x{061C}\\x{200E}\\x{200F}\\x{202A}-\\x{202E}\\x{2066}-\\x{2069}]"));
    QString out = text;
    out.remove(controls);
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
    text = withoutBidiControls(text).simplified();
    if (text.size() > maxChars)
        text = text.left(maxChars - 1) + QChar(0x2026);
    return text;
}

QString withoutSecrets(const QString& text, const QStringList& secrets)
{
    QStringList spellings;
    for (const QString& secret : secrets) {
        if (secret.isEmpty())
            continue;
        spellings << secret << QUrl::fromPercentEncoding(secret.toUtf8())
                  << QString::fromLatin1(QUrl::toPercentEncoding(secret));
    }
    // The longest first: a secret inside another is covered by it.
    std::sort(spellings.begin(), spellings.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    QString out = text;
    for (const QString& spelling : spellings)
        if (!spelling.isEmpty())
            out.replace(spelling, QStringLiteral("***"));
    return out;
}
