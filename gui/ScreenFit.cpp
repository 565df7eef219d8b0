#include "gui/ScreenFit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace screenfit {

QScrollArea* scrollDesign(QWidget* window, QSize design)
{
    // The control that is to have the focus keeps it (reparenting drops it).
    QWidget* focus = window->focusWidget();
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("designContent"));
    content->setFixedSize(design);
    const QList<QWidget*> children = window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        if (child->isWindow())
            continue;
        // Reparenting hides a widget; one hidden on purpose stays hidden.
        const bool hiddenOnPurpose = child->isHidden() && child->testAttribute(Qt::WA_WState_ExplicitShowHide);
        child->setParent(content);
        child->setVisible(!hiddenOnPurpose);
    }
    auto* scroll = new QScrollArea(window);
    scroll->setObjectName(QStringLiteral("designScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus); // the keyboard goes from control to control, as before
    scroll->setWidgetResizable(false);
    scroll->setWidget(content);
    auto* fill = new QVBoxLayout(window);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(scroll);
    if (focus && content->isAncestorOf(focus))
        focus->setFocus();
    window->setMinimumSize(0, 0);
    window->setMaximumSize(design);
    window->resize(design);
    return scroll;
}

QSize fittedSize(QSize wanted, QSize frame, QSize available, int scrollBarExtent)
{
    const QSize room = (available - frame).expandedTo(QSize(1, 1));
    // Scrolling one way takes a scroll bar's breadth from the other.
    if (wanted.height() > room.height())
        wanted.rwidth() += scrollBarExtent;
    if (wanted.width() > room.width())
        wanted.rheight() += scrollBarExtent;
    return wanted.boundedTo(room);
}

namespace {
// What the window system puts around a window: known once it is shown,
// estimated from the style's title bar before.
QSize frameAround(const QWidget* window)
{
    const QSize frame = window->frameGeometry().size() - window->size();
    if (window->isVisible() && !frame.isEmpty())
        return frame;
    const int border = 8;
    return QSize(2 * border, window->style()->pixelMetric(QStyle::PM_TitleBarHeight) + 2 * border);
}
} // namespace

void fitToScreen(QWidget* window, QSize wanted, const QRect& available)
{
    const bool design = window->findChild<QScrollArea*>(QStringLiteral("designScroll"), Qt::FindDirectChildrenOnly);
    const QSize frame = frameAround(window);
    const QSize size =
        fittedSize(wanted, frame, available.size(), window->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    // A design's window no larger than what shows the whole of it.
    if (design)
        window->setMaximumSize(size.width() < wanted.width() || size.height() < wanted.height() ? size : wanted);
    window->resize(size);
    // The whole frame inside the area, its title bar first of all.
    const QSize outer = window->size() + frame;
    const QPoint at = window->pos();
    const int x = qBound(available.left(), at.x(), qMax(available.left(), available.right() + 1 - outer.width()));
    const int y = qBound(available.top(), at.y(), qMax(available.top(), available.bottom() + 1 - outer.height()));
    if (QPoint(x, y) != at)
        window->move(x, y);
}

void fitToScreen(QWidget* window, QSize wanted)
{
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen)
        fitToScreen(window, wanted, screen->availableGeometry());
}

namespace {
class Refit : public QObject {
public:
    Refit(QWidget* window, QSize wanted) : QObject(window), window_(window), wanted_(wanted) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window_ && (event->type() == QEvent::Show || event->type() == QEvent::ScreenChangeInternal))
            // After the window system has put its frame around the window.
            QTimer::singleShot(0, window_, [window = window_, wanted = wanted_] { fitToScreen(window, wanted); });
        return false;
    }

private:
    QWidget* window_;
    QSize wanted_;
};
} // namespace

void keepFitting(QWidget* window, QSize wanted)
{
    fitToScreen(window, wanted);
    window->installEventFilter(new Refit(window, wanted));
}

void fitDesign(QWidget* window, QSize design)
{
    scrollDesign(window, design);
    keepFitting(window, design);
}

} // namespace screenfit
