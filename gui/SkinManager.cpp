#include "gui/SkinManager.h"

#include <QApplication>
#include <QColor>

#include <algorithm>

namespace {
QColor adjust(const QColor& base, int hue, int saturation)
{
    int h, s, l, a;
    base.getHsl(&h, &s, &l, &a);
    // The offset may be any number a hand-edited settings file holds.
    const int offset = (hue % 360 + 360) % 360;
    h = h >= 0 ? (h + offset) % 360 : 0;
    const double factor = 1.0 + std::clamp(saturation, -100, 100) / 100.0;
    s = std::clamp(static_cast<int>(s * factor), 0, 255);
    return QColor::fromHsl(h, s, l, a);
}
} // namespace

SkinManager::SkinManager(QObject* parent) : QObject(parent) { apply(); }

void SkinManager::setHueOffset(int hue)
{
    if (hue == hue_)
        return;
    hue_ = hue;
    apply();
}

void SkinManager::setSaturation(int saturation)
{
    if (saturation == saturation_)
        return;
    saturation_ = saturation;
    apply();
}

void SkinManager::endUpdate()
{
    if (updateDepth_ > 0 && --updateDepth_ == 0 && pending_)
        apply();
}

QPalette SkinManager::palette(int hue, int saturation)
{
    // A flat light "Windows 8"-like palette: white fields, light grey faces,
    // a blue accent.
    QPalette p;
    p.setColor(QPalette::Window, adjust(QColor(0xF0, 0xF3, 0xF8), hue, saturation));
    p.setColor(QPalette::WindowText, QColor(0x20, 0x20, 0x20));
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, adjust(QColor(0xE8, 0xEE, 0xF6), hue, saturation));
    p.setColor(QPalette::Text, Qt::black);
    p.setColor(QPalette::Button, adjust(QColor(0xDD, 0xE6, 0xF2), hue, saturation));
    p.setColor(QPalette::ButtonText, QColor(0x20, 0x20, 0x20));
    p.setColor(QPalette::Highlight, adjust(QColor(0x1E, 0x7B, 0xD8), hue, saturation));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Light, adjust(QColor(0xFF, 0xFF, 0xFF), hue, saturation));
    p.setColor(QPalette::Mid, adjust(QColor(0xA8, 0xB8, 0xCC), hue, saturation));
    p.setColor(QPalette::Dark, adjust(QColor(0x7A, 0x8C, 0xA3), hue, saturation));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x90, 0x90, 0x90));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x90, 0x90, 0x90));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x90, 0x90, 0x90));
    return p;
}

void SkinManager::apply()
{
    if (updateDepth_ > 0) {
        pending_ = true;
        return;
    }
    pending_ = false;
    ++applications_;
    if (qApp)
        QApplication::setPalette(palette(hue_, saturation_));
}
