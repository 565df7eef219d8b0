#pragma once
#include <QString>

// Turns the markup of the tool's HTML labels into Qt rich text that can do
// no more than the labels may: bold, font colour ("#rrggbb" or a name),
// <p> and <br> as one line break. Every other tag is left out, all text is
// escaped, CR and LF are not drawn. Tags nest at most 16 deep and at most
// 16 KiB of markup is read (deeper tags and the rest are left out). So markup captured from a page can never
// load an image, follow a link or change the layout beyond that.
QString renderHtmlSubset(const QString& markup);
