#pragma once
#include <QLabel>

// A label that shows the tool's small HTML subset (see renderHtmlSubset) and
// nothing more: no links, no pictures, no text interaction.
class HtmlLabel : public QLabel {
    Q_OBJECT
public:
    explicit HtmlLabel(QWidget* parent = nullptr);
    void setCaption(const QString& markup);
    QString caption() const { return caption_; }

private:
    QString caption_;
};
