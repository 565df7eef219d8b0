#include "gui/HtmlLabel.h"

#include "core/text/HtmlSubset.h"

HtmlLabel::HtmlLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::RichText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setOpenExternalLinks(false);
}

void HtmlLabel::setCaption(const QString& markup)
{
    caption_ = markup;
    setText(renderHtmlSubset(markup));
}
