#pragma once
#include <QString>
#include <functional>

// Every warning or error box of the tool: modal, no owner window, title
// "提示", the text shown as plain text. Tests install a hook that receives
// the boxes instead of showing them.
namespace msgbox {

enum class Icon { Warning, Error, Question };
using Hook = std::function<void(Icon, const QString&)>;

void warning(const QString& text);
void error(const QString& text);
// A yes/no question; true for yes. With a hook installed the hook sees the
// question and the answer set for tests is given (yes unless set).
bool confirm(const QString& text);
void setConfirmAnswerForTesting(bool yes);
// Replaces showing the boxes; an empty hook shows them again.
void setHook(Hook hook);

} // namespace msgbox
