#include "gui/MessageBox.h"

#include <QMessageBox>

namespace msgbox {
namespace {
Hook& hook()
{
    static Hook h;
    return h;
}

bool& confirmAnswer()
{
    static bool yes = true;
    return yes;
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

bool confirm(const QString& text)
{
    if (hook()) {
        hook()(Icon::Question, text);
        return confirmAnswer();
    }
    QMessageBox box(QMessageBox::Question, QStringLiteral("提示"), text, QMessageBox::Yes | QMessageBox::No);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void setConfirmAnswerForTesting(bool yes) { confirmAnswer() = yes; }

} // namespace msgbox
