#include "platform/widgets/ErrorGuard.h"

#include "platform/widgets/MessageBox.h"

#include <exception>

void guarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        msgbox::error(QString::fromUtf8(e.what()));
    } catch (...) {
        msgbox::error(QStringLiteral("未知错误"));
    }
}
