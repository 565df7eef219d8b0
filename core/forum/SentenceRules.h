#pragma once
// What a forum accepts as the check-in's sentence, checked before it is
// sent, so that a refusal is never met at midnight.
#include <QString>
#include <optional>

namespace sentencerules {

// Nothing when the forum takes the sentence; else why not, in the member's
// words. The plugin counts bytes in the forum's code page after escaping
// & " < > as HTML (6 to 100) and refuses a sentence of only A-Z a-z 0-9 . ,
// Discuz's URL filter lets " < > ' ( ) through here: it skips the body of a
// post that carries a form hash (dsu_paulsign's and dc_signin's), and
// k_misign's check-in sends no sentence.
std::optional<QString> check(const QString& sentence, const QString& codePage);

// The rules for a sentence kept in the settings (参数设置, --set): in the
// forum's code page, or in both GBK and UTF-8 while it is not set.
std::optional<QString> checkKept(const QString& sentence, const QString& forumCodePage);

// The sentence's length as the plugin counts it.
qsizetype countedBytes(const QString& sentence, const QString& codePage);

} // namespace sentencerules
