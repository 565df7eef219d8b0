#pragma once
// The tool's message boxes collected instead of shown, for as long as the
// test lives (the window's and the dialogs' tests).
#include "gui/MessageBox.h"

#include <QString>
#include <vector>

struct ShownBox {
    msgbox::Icon icon;
    QString text;
};

class CollectsBoxes {
public:
    CollectsBoxes()
    {
        msgbox::setHook([this](msgbox::Icon icon, const QString& text) { boxes.push_back({icon, text}); });
    }
    ~CollectsBoxes() { msgbox::setHook({}); }
    CollectsBoxes(const CollectsBoxes&) = delete;
    CollectsBoxes& operator=(const CollectsBoxes&) = delete;

protected:
    std::vector<ShownBox> boxes;
};
