#pragma once
// What the check-in mechanisms share inside the core (not for callers).
#include "core/forum/CheckinMechanism.h"

namespace mechanism::detail {

std::unique_ptr<Mechanism> makePaulsign();
std::unique_ptr<Mechanism> makeKMisign();
std::unique_ptr<Mechanism> makeDcSignin();
std::unique_ptr<Mechanism> makeDailyTask();

// A number or a few words from a page, fit to show.
QString pageValue(const QString& captured);
// The form hash of a Discuz page's own hidden field (every page has one).
std::optional<QString> pageFormhash(const QString& page);
// The logged-in member's name in the page's header.
std::optional<QString> pageNickname(const QString& page);
// The answer's outcomes that every mechanism meets the same way (the URL
// filter's refusal, the plugin switched off); None when it is neither.
Answer::Outcome commonOutcome(long status, const QString& text);
// The text inside an AJAX answer's <root><![CDATA[ .. ]]></root>; the text
// itself when it is not one.
QString ajaxContent(const QString& text);
// The plugin's sentence in an answer, fit to show.
QString answerWords(const QString& text);

} // namespace mechanism::detail
