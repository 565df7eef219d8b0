#include "platform/widgets/Controls.h"

#include "platform/widgets/ErrorGuard.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>

QFont toolFont(int pixelSize)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("WenQuanYi Micro Hei")});
    font.setPixelSize(pixelSize);
    return font;
}

void onClick(QCheckBox* box, Handler handler)
{
    QObject::connect(box, &QCheckBox::toggled, box, [handler](bool) { guarded(handler); });
}

void onClick(QRadioButton* radio, Handler handler)
{
    QObject::connect(radio, &QRadioButton::toggled, radio, [handler](bool on) {
        if (on)
            guarded(handler);
    });
}

void onClick(QAbstractButton* button, Handler handler)
{
    QObject::connect(button, &QAbstractButton::clicked, button, [handler](bool) { guarded(handler); });
}

void onChange(QLineEdit* edit, Handler handler)
{
    QObject::connect(edit, &QLineEdit::textChanged, edit, [handler](const QString&) { guarded(handler); });
}

void onChange(QComboBox* list, Handler handler)
{
    QObject::connect(list, &QComboBox::activated, list, [handler](int) { guarded(handler); });
}

STimer::STimer(QObject* parent, Qt::TimerType type) : QObject(parent)
{
    timer_.setTimerType(type);
    connect(&timer_, &QTimer::timeout, this, &STimer::fire);
}

void STimer::onTimer(Handler handler) { handler_ = std::move(handler); }

void STimer::setInterval(int ms)
{
    if (ms <= 0) {
        interval_ = 0;
        timer_.stop();
        return;
    }
    if (ms == interval_ && timer_.isActive())
        return;
    interval_ = ms;
    timer_.start(ms);
}

void STimer::fire()
{
    if (handler_)
        guarded(handler_);
}

SStatusBar::SStatusBar(QWidget* parent, const std::vector<std::pair<QString, int>>& panels) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(2);
    for (size_t i = 0; i < panels.size(); ++i) {
        auto* panel = new QLabel(panels[i].first, this);
        panel->setFrameShape(QFrame::StyledPanel);
        panel->setTextFormat(Qt::PlainText);
        const bool last = i + 1 == panels.size();
        if (last)
            panel->setMinimumWidth(panels[i].second);
        else
            panel->setFixedWidth(panels[i].second);
        layout->addWidget(panel, last ? 1 : 0);
        panels_.push_back(panel);
    }
}

void SStatusBar::setPanelText(int index, const QString& text) { panels_.at(static_cast<size_t>(index))->setText(text); }

QString SStatusBar::panelText(int index) const { return panels_.at(static_cast<size_t>(index))->text(); }
