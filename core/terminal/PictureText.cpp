#include "core/terminal/PictureText.h"

#ifndef QH_NO_PICTURE_DECODERS
#include <gif_lib.h>
#include <png.h>
#endif

#include <algorithm>
#include <cstring>

namespace picturetext {
namespace {
constexpr int maxSide = 2000;

#ifndef QH_NO_PICTURE_DECODERS
std::optional<Pixels> decodePng(const QByteArray& data)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.constData(), static_cast<size_t>(data.size())))
        return std::nullopt;
    if (image.width == 0 || image.height == 0 || image.width > maxSide || image.height > maxSide) {
        png_image_free(&image);
        return std::nullopt;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> buffer(PNG_IMAGE_SIZE(image));
    png_color white{255, 255, 255}; // what a transparent pixel is drawn on
    if (!png_image_finish_read(&image, &white, buffer.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    Pixels p{static_cast<int>(image.width), static_cast<int>(image.height), {}};
    p.rgb.reserve(buffer.size() / 3);
    for (size_t i = 0; i + 2 < buffer.size(); i += 3)
        p.rgb.push_back(std::uint32_t(buffer[i]) << 16 | std::uint32_t(buffer[i + 1]) << 8 | buffer[i + 2]);
    return p;
}

struct GifSource {
    const QByteArray* data;
    qsizetype offset = 0;
};

int readGif(GifFileType* gif, GifByteType* into, int wanted)
{
    auto* source = static_cast<GifSource*>(gif->UserData);
    const qsizetype n = std::min<qsizetype>(wanted, source->data->size() - source->offset);
    std::memcpy(into, source->data->constData() + source->offset, static_cast<size_t>(n));
    source->offset += n;
    return static_cast<int>(n);
}

std::optional<Pixels> decodeGif(const QByteArray& data)
{
    GifSource source{&data};
    int error = 0;
    GifFileType* gif = DGifOpen(&source, readGif, &error);
    if (!gif)
        return std::nullopt;
    std::optional<Pixels> out;
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0 && gif->SWidth > 0 && gif->SHeight > 0
        && gif->SWidth <= maxSide && gif->SHeight <= maxSide) {
        const SavedImage& frame = gif->SavedImages[0];
        const ColorMapObject* map = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
        GraphicsControlBlock control{};
        const bool hasControl = DGifSavedExtensionToGCB(gif, 0, &control) == GIF_OK;
        const int transparent = hasControl ? control.TransparentColor : NO_TRANSPARENT_COLOR;
        Pixels p{gif->SWidth, gif->SHeight, std::vector<std::uint32_t>(size_t(gif->SWidth) * gif->SHeight, 0xFFFFFF)};
        const GifImageDesc& d = frame.ImageDesc;
        for (int y = 0; map && y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x) {
                const int px = d.Left + x, py = d.Top + y;
                const int index = frame.RasterBits[size_t(y) * d.Width + x];
                if (px >= p.width || py >= p.height || index == transparent || index >= map->ColorCount)
                    continue;
                const GifColorType c = map->Colors[index];
                p.rgb[size_t(py) * p.width + px] = std::uint32_t(c.Red) << 16 | std::uint32_t(c.Green) << 8 | c.Blue;
            }
        if (map)
            out = std::move(p);
    }
    DGifCloseFile(gif, &error);
    return out;
}

#endif

int luminance(std::uint32_t c) { return (299 * int(c >> 16 & 0xFF) + 587 * int(c >> 8 & 0xFF) + 114 * int(c & 0xFF)) / 1000; }

// The nearest of xterm's 6 x 6 x 6 colour cube or its grey ramp.
int paletteIndex(std::uint32_t c)
{
    const int r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
    auto level = [](int v) { return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40; };
    const int cube = 16 + 36 * level(r) + 6 * level(g) + level(b);
    const int grey = std::clamp((luminance(c) - 3) / 10, 0, 23);
    auto cubeValue = [](int l) { return l == 0 ? 0 : 55 + 40 * l; };
    const int cr = cubeValue(level(r)), cg = cubeValue(level(g)), cb = cubeValue(level(b));
    const int gv = 8 + 10 * grey;
    const int cubeError = (r - cr) * (r - cr) + (g - cg) * (g - cg) + (b - cb) * (b - cb);
    const int greyError = (r - gv) * (r - gv) + (g - gv) * (g - gv) + (b - gv) * (b - gv);
    return greyError < cubeError ? 232 + grey : cube;
}

// The pixels clearly darker than their neighbourhood: a captcha's glyphs on
// a background that may run from light to dark across the picture.
std::vector<bool> inkOf(const Pixels& p)
{
    const int w = p.width, h = p.height;
    std::vector<long long> sums(size_t(w + 1) * (h + 1), 0); // summed-area table of the luminance
    auto sum = [&](int x, int y) -> long long& { return sums[size_t(y) * (w + 1) + x]; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            sum(x + 1, y + 1) = luminance(p.at(x, y)) + sum(x, y + 1) + sum(x + 1, y) - sum(x, y);
    const int radius = std::max(3, std::max(w, h) / 12);
    constexpr int margin = 16; // a background's own grain stays paper
    std::vector<bool> ink(size_t(w) * h, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int x0 = std::max(0, x - radius), x1 = std::min(w, x + radius + 1);
            const int y0 = std::max(0, y - radius), y1 = std::min(h, y + radius + 1);
            const long long area = static_cast<long long>(x1 - x0) * (y1 - y0);
            const long long mean = (sum(x1, y1) - sum(x0, y1) - sum(x1, y0) + sum(x0, y0)) / area;
            ink[size_t(y) * w + x] = luminance(p.at(x, y)) < mean - margin;
        }
    return ink;
}

QString colour(std::uint32_t c, Colours colours, bool background)
{
    if (colours == Colours::TrueColour)
        return QStringLiteral("\x1b[%1;2;%2;%3;%4m")
            .arg(background ? 48 : 38)
            .arg(c >> 16 & 0xFF)
            .arg(c >> 8 & 0xFF)
            .arg(c & 0xFF);
    return QStringLiteral("\x1b[%1;5;%2m").arg(background ? 48 : 38).arg(paletteIndex(c));
}
} // namespace

std::optional<Pixels> decode(const QByteArray& picture)
{
#ifndef QH_NO_PICTURE_DECODERS
    if (picture.startsWith("\x89PNG"))
        return decodePng(picture);
    if (picture.startsWith("GIF8"))
        return decodeGif(picture);
#else
    Q_UNUSED(picture);
#endif
    return std::nullopt;
}

Pixels shrinkToWidth(const Pixels& pixels, int maxWidth)
{
    const int factor = std::max(1, (pixels.width + maxWidth - 1) / std::max(1, maxWidth));
    if (factor == 1)
        return pixels;
    Pixels out{pixels.width / factor, pixels.height / factor, {}};
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            int r = 0, g = 0, b = 0;
            for (int dy = 0; dy < factor; ++dy)
                for (int dx = 0; dx < factor; ++dx) {
                    const std::uint32_t c = pixels.at(x * factor + dx, y * factor + dy);
                    r += c >> 16 & 0xFF;
                    g += c >> 8 & 0xFF;
                    b += c & 0xFF;
                }
            const int n = factor * factor;
            out.rgb.push_back(std::uint32_t(r / n) << 16 | std::uint32_t(g / n) << 8 | std::uint32_t(b / n));
        }
    return out;
}

Colours coloursOf(const QByteArray& term, const QByteArray& colorTerm)
{
    if (term.isEmpty() || term == "dumb")
        return Colours::None;
    if (colorTerm == "truecolor" || colorTerm == "24bit")
        return Colours::TrueColour;
    return term.contains("256color") ? Colours::Palette : Colours::None;
}

QStringList halfBlocks(const Pixels& pixels, Colours colours)
{
    const std::vector<bool> ink = colours == Colours::None ? inkOf(pixels) : std::vector<bool>();
    auto inked = [&](int x, int y) { return y < pixels.height && ink[static_cast<size_t>(y) * pixels.width + x]; };
    QStringList lines;
    for (int y = 0; y < pixels.height; y += 2) {
        const bool lastAlone = y + 1 >= pixels.height;
        QString line;
        for (int x = 0; x < pixels.width; ++x) {
            if (colours == Colours::None) {
                const bool top = inked(x, y), bottom = inked(x, y + 1);
                line += top ? (bottom ? u'█' : u'▀') : (bottom ? u'▄' : u' ');
                continue;
            }
            const std::uint32_t bottom = lastAlone ? 0xFFFFFF : pixels.at(x, y + 1);
            line += colour(pixels.at(x, y), colours, false) + colour(bottom, colours, true) + u'▀';
        }
        if (colours != Colours::None)
            line += QStringLiteral("\x1b[0m");
        lines << line;
    }
    return lines;
}

} // namespace picturetext
