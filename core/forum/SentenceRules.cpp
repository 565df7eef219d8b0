#include "core/forum/SentenceRules.h"

#include "core/net/CodePage.h"

#include <QRegularExpression>
#include <QStringList>

namespace sentencerules {

namespace {
constexpr qsizetype minBytes = 6;
constexpr qsizetype maxBytes = 100;
} // namespace

qsizetype countedBytes(const QString& sentence, const QString& codePage)
{
    // The plugin escapes the sentence before it counts (dhtmlspecialchars).
    QString escaped = sentence;
    escaped.replace(u'&', QStringLiteral("&amp;"));
    escaped.replace(u'"', QStringLiteral("&quot;"));
    escaped.replace(u'<', QStringLiteral("&lt;"));
    escaped.replace(u'>', QStringLiteral("&gt;"));
    return codepage::fromUnicode(escaped, codePage).size();
}

std::optional<QString> check(const QString& sentence, const QString& codePage)
{
    const bool utf8 = codepage::forumCodePage(codePage) == u"UTF-8";
    const qsizetype bytes = countedBytes(sentence, codePage);
    const QString perChinese = utf8 ? QStringLiteral("3") : QStringLiteral("2");
    if (bytes < minBytes)
        return QStringLiteral("签到语句太短：论坛要求至少6个字节（一个汉字算%1个），现在只有%2个")
            .arg(perChinese)
            .arg(bytes);
    if (bytes > maxBytes)
        return QStringLiteral("签到语句太长：论坛要求最多100个字节（一个汉字算%1个），现在有%2个")
            .arg(perChinese)
            .arg(bytes);
    static const QRegularExpression meaningful(QStringLiteral("[^A-Za-z0-9.,]"));
    if (!meaningful.match(sentence).hasMatch())
        return QStringLiteral("签到语句不能只有字母、数字和 . , ：论坛会拒绝，请写一句有意义的话");
    return std::nullopt;
}

std::optional<QString> checkKept(const QString& sentence, const QString& forumCodePage)
{
    const QStringList codePages = forumCodePage.isEmpty() ? QStringList{QStringLiteral("GBK"), QStringLiteral("UTF-8")}
                                                          : QStringList{forumCodePage};
    for (const QString& codePage : codePages)
        if (auto refusal = check(sentence.trimmed(), codePage))
            return refusal;
    return std::nullopt;
}

} // namespace sentencerules
