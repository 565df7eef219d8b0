#ifdef QH_TESTS_WIDGETS
#include <QApplication>
#else
#include <QCoreApplication>
#endif
#include <gtest/gtest.h>

#include <cstdio>
#ifdef _WIN32
#include "core/config/ProcessEnd.h"
#endif

int main(int argc, char** argv)
{
#ifdef QH_TESTS_WIDGETS
    // Widgets run on the offscreen platform unless a display is asked for.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
#else
    // The core's rules need no display.
    QCoreApplication app(argc, argv);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
#ifdef _WIN32
    // The libraries' detach code would hang after the last test (ProcessEnd.h).
    processend::now(result);
#endif
    return result;
}
