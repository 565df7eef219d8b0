#include "gui/MessageBox.h"

#include <QMessageBox>

namespace msgbox {
namespace {
Hook& hook()
{
    static Hook h;
    return h;
}

void show(Icon icon, const QString& text)
{
    if (hook()) {
        hook()(icon, text);
        return;
    }
    QMessageBox box(icon == Icon::Warning ? QMessageBox::Warning : QMessageBox::Critical, QStringLiteral("提示"),
                    text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
} // namespace

void warning(const QString& text) { show(Icon::Warning, text); }
void error(const QString& text) { show(Icon::Error, text); }
void setHook(Hook h) { hook() = std::move(h); }

} // namespace msgbox
