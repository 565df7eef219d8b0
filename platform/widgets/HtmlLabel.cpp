#include "platform/widgets/HtmlLabel.h"

#include "platform/HtmlSubset.h"

SHtmlLabel::SHtmlLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::RichText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setOpenExternalLinks(false);
}

void SHtmlLabel::setCaption(const QString& markup)
{
    caption_ = markup;
    setText(renderHtmlSubset(markup));
}
