#pragma once
#include <QObject>
#include <QPalette>

// A flat light skin for every window of the tool, whose hue offset (0..360
// rotates the skin's hues) and saturation (-100..100, -100 is grey) can be
// changed while it runs. A change re-colours every window at once; changes
// inside beginUpdate/endUpdate are applied together at endUpdate.
class SkinManager : public QObject {
    Q_OBJECT
public:
    explicit SkinManager(QObject* parent = nullptr);

    int hueOffset() const { return hue_; }
    int saturation() const { return saturation_; }
    void setHueOffset(int hue);
    void setSaturation(int saturation);
    // The animated transition does not exist here; the switch is kept so the
    // callers read as they mean.
    void setAnimated(bool animated) { animated_ = animated; }
    bool animated() const { return animated_; }

    void beginUpdate() { ++updateDepth_; }
    void endUpdate();
    int applications() const { return applications_; }

    // The palette for a hue offset and saturation.
    static QPalette palette(int hue, int saturation);

private:
    void apply();
    int hue_ = 0;
    int saturation_ = 0;
    bool animated_ = true;
    int updateDepth_ = 0;
    bool pending_ = false;
    int applications_ = 0;
};
