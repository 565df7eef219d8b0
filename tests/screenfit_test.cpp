// Windows on screens smaller than their design: a laptop at 150 % or 200 %
// scale. Every control must stay reachable and the title bar on the screen.
#include "WindowFixture.h"

#include "gui/ScreenFit.h"
#include "gui/SettingsDialog.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <cstdio>

namespace {

const QSize mainDesign(592, 640);

// After scrolling to it, the whole control shows in the scroll area's viewport.
::testing::AssertionResult reachable(QScrollArea* scroll, QWidget* control)
{
    scroll->ensureWidgetVisible(control, 0, 0);
    const QRect inViewport(control->mapTo(scroll->viewport(), QPoint(0, 0)), control->size());
    if (scroll->viewport()->rect().contains(inViewport))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << control->objectName().toStdString() << " at " << inViewport.x() << ","
                                         << inViewport.y() << " outside the " << scroll->viewport()->width() << "x"
                                         << scroll->viewport()->height() << " view";
}

::testing::AssertionResult onScreen(const QWidget& window, const QRect& area)
{
    const QRect outer = window.frameGeometry();
    if (area.contains(outer))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << window.objectName().toStdString() << "'s frame " << outer.width() << "x"
                                         << outer.height() << " at " << outer.x() << "," << outer.y() << " outside "
                                         << area.width() << "x" << area.height() << " at " << area.x() << "," << area.y();
}

// The screen areas Windows leaves for windows (the task bar taken off).
struct Screen {
    const char* name;
    QRect available;
    bool designFits;
};
const Screen screens[] = {
    {"1366x768 at 150 %", {0, 0, 910, 480}, false},
    {"1366x768 at 200 %", {0, 0, 683, 360}, false},
    {"1280x800 at 150 %, a second screen", {1366, -100, 853, 500}, false},
    {"1920x1080 at 100 %", {0, 0, 1920, 1040}, true},
};

} // namespace

using ScreenFitTest = WindowFixture;

TEST_F(ScreenFitTest, MainWindowFitsEachScreenAndEveryControlScrollsIntoView)
{
    for (const Screen& screen : screens) {
        SCOPED_TRACE(screen.name);
        MainWindow& w = open();
        w.move(screen.available.topLeft() + QPoint(-200, -300)); // a place remembered from a larger screen
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        screenfit::fitToScreen(&w, mainDesign, screen.available);
        EXPECT_TRUE(onScreen(w, screen.available));
        auto* scroll = child<QScrollArea>("designScroll");
        ASSERT_NE(scroll, nullptr);
        if (screen.designFits) {
            EXPECT_EQ(w.size(), mainDesign);
            EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
            EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
        } else {
            EXPECT_LT(w.height(), mainDesign.height());
        }
        for (const char* name : {"optionsButton", "userEdit", "loginButton", "rememberLoginCheckBox", "checkInButton",
                                 "recordLabel", "midnightCheckBox", "countdownLabel", "statusBar"})
            EXPECT_TRUE(reachable(scroll, child<QWidget>(name)));
        // The design inside is untouched: people and scripts click at its places.
        EXPECT_EQ(child<QWidget>("client")->geometry(), QRect(0, 22, 592, 618));
    }
}

TEST_F(ScreenFitTest, SettingsAndNotifyWindowsFitEachScreen)
{
    SkinManager skin;
    for (const Screen& screen : screens) {
        SCOPED_TRACE(screen.name);
        SettingsDialog dialog(config, skin);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        screenfit::fitToScreen(&dialog, QSize(445, 449), screen.available);
        EXPECT_TRUE(onScreen(dialog, screen.available));
        auto* scroll = dialog.findChild<QScrollArea*>(QStringLiteral("designScroll"));
        ASSERT_NE(scroll, nullptr);
        for (const char* name : {"userEdit", "forumAddressEdit", "notifyButton", "saveButton", "cancelButton"})
            EXPECT_TRUE(reachable(scroll, dialog.findChild<QWidget*>(QString::fromLatin1(name))));
        if (screen.designFits) {
            EXPECT_EQ(dialog.size(), QSize(445, 449));
        }

        auto* notify = dialog.findChild<QDialog*>(QStringLiteral("notifyDialog"));
        ASSERT_NE(notify, nullptr);
        notify->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(notify));
        screenfit::fitToScreen(notify, QSize(560, 480), screen.available);
        EXPECT_TRUE(onScreen(*notify, screen.available));
        QWidget* done = notify->findChild<QWidget*>(QStringLiteral("notifyDoneButton"));
        ASSERT_NE(done, nullptr);
        EXPECT_TRUE(notify->rect().contains(QRect(done->mapTo(notify, QPoint(0, 0)), done->size())));
    }
}

// The windows as they open on the screen at hand, with nothing but the
// screen to go by. ctest also runs this on a 1366 x 768 screen at 150 %.
TEST_F(ScreenFitTest, WindowsOpenInsideTheScreenAtHand)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    if (const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR"); !scale.isEmpty()) {
        ASSERT_DOUBLE_EQ(screen->devicePixelRatio(), scale.toDouble()); // the scale took hold
    }
    const QRect area = screen->availableGeometry();
    std::printf("screen %dx%d at scale %.2f\n", area.width(), area.height(), screen->devicePixelRatio());
    MainWindow& w = open();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    settle();
    EXPECT_TRUE(onScreen(w, area));
    EXPECT_TRUE(reachable(child<QScrollArea>("designScroll"), child<QWidget>("midnightCheckBox")));
    EXPECT_TRUE(reachable(child<QScrollArea>("designScroll"), child<QWidget>("statusBar")));

    SkinManager skin;
    SettingsDialog dialog(config, skin);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    settle();
    EXPECT_TRUE(onScreen(dialog, area));
    EXPECT_TRUE(reachable(dialog.findChild<QScrollArea*>(QStringLiteral("designScroll")),
                          dialog.findChild<QWidget*>(QStringLiteral("saveButton"))));
}
