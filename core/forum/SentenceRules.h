#pragma once
// What a forum accepts as the check-in's sentence, checked before it is
// sent, so that a refusal is never met at midnight.
#include <QString>
#include <optional>

namespace sentencerules {

// The characters Discuz's URL filter refuses ("非法字符").
inline const QString filterCharacters = QStringLiteral("\"<>'()");

// Nothing when the forum takes the sentence; else why not, in the member's
// words. The plugin counts bytes in the forum's code page after escaping
// & " < > as HTML (6 to 100), refuses a sentence of only A-Z a-z 0-9 . , and,
// while the forum's URL filter is on, none of " < > ' ( ) may stand in it.
std::optional<QString> check(const QString& sentence, const QString& codePage, bool urlFilterOn);

// The rules for a sentence kept in the settings (参数设置, --set), before
// any page says whether the forum's URL filter is on: in the forum's code
// page, or in both GBK and UTF-8 while it is not set. The filter's
// characters are checked where the session knows the filter is on.
std::optional<QString> checkKept(const QString& sentence, const QString& forumCodePage);

// The sentence's length as the plugin counts it.
qsizetype countedBytes(const QString& sentence, const QString& codePage);

} // namespace sentencerules
