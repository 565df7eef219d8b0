#include "app/Unit1.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Project1"));
    // The program ends when the main window closes, not when the last
    // visible window does (the window may be hidden in the notification area
    // while a dialog closes).
    QApplication::setQuitOnLastWindowClosed(false);
    TForm1 form;
    form.show();
    return QApplication::exec();
}
