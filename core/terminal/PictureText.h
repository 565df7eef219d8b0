#pragma once
#include <QByteArray>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

// A captcha picture drawn in a terminal, so that it can be read over SSH:
// two pixel rows per line with the half-block characters.
namespace picturetext {

struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb; // 0xRRGGBB, row by row
    std::uint32_t at(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
};

// The first frame of a PNG or GIF picture; nothing for anything else, or
// for a picture (a GIF's screen or frame) larger than 2,000 x 2,000, which
// is refused from its header before any pixel buffer is made.
std::optional<Pixels> decode(const QByteArray& picture);

// Shrunk by a whole factor until it is at most maxWidth wide, each pixel the
// average of the ones it stands for.
Pixels shrinkToWidth(const Pixels& pixels, int maxWidth);

enum class Colours {
    None,     // ink and paper: '█' '▀' '▄' ' ', the ink being the pixels clearly darker than their neighbourhood
    Palette,  // the 256 colours of xterm
    TrueColour,
};
// What the terminal says it can show: TrueColour when COLORTERM says
// truecolor or 24bit, Palette when TERM names 256 colours, else None.
Colours coloursOf(const QByteArray& term, const QByteArray& colorTerm);

// One line of text per two pixel rows (the last row alone when the height
// is odd); coloured lines end with the terminal's reset.
QStringList halfBlocks(const Pixels& pixels, Colours colours);

} // namespace picturetext
