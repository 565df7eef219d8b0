#include "core/terminal/PictureText.h"

#include "core/forum/ForumCaptcha.h"

#ifndef QH_NO_PICTURE_DECODERS
#include <gif_lib.h>
#include <png.h>
#endif

#include <algorithm>
#include <cstring>
#include <memory>

namespace picturetext {
namespace {
constexpr int maxSide = forumcaptcha::maxPictureSide;

#ifndef QH_NO_PICTURE_DECODERS
bool withinCap(long long width, long long height) { return width > 0 && height > 0 && width <= maxSide && height <= maxSide; }

// The size the PNG's header (IHDR, which must come first) says, read from
// the bytes themselves: nothing of the picture is decoded before it is known.
bool pngHeaderWithinCap(const QByteArray& data)
{
    if (data.size() < 24 || data.mid(12, 4) != "IHDR")
        return false;
    auto bigEndian = [&](int at) {
        long long v = 0;
        for (int i = 0; i < 4; ++i)
            v = v << 8 | static_cast<unsigned char>(data[at + i]);
        return v;
    };
    return withinCap(bigEndian(16), bigEndian(20));
}

std::optional<Pixels> decodePng(const QByteArray& data)
{
    if (!pngHeaderWithinCap(data))
        return std::nullopt;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.constData(), static_cast<size_t>(data.size())))
        return std::nullopt;
    if (!withinCap(image.width, image.height)) {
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

struct GifCloser {
    void operator()(GifFileType* gif) const
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// Skips an extension block, keeping what a graphic control block says of
// transparency (it stands before the frame it is about).
bool readExtension(GifFileType* gif, int& transparent)
{
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) != GIF_OK)
        return false;
    if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
        GraphicsControlBlock control{};
        if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
            transparent = control.TransparentColor;
    }
    while (block)
        if (DGifGetExtensionNext(gif, &block) != GIF_OK)
            return false;
    return true;
}

// The first frame's indices, row by row, de-interlaced. Called once its
// descriptor has been read and found within the cap.
bool readFrameIndices(GifFileType* gif, std::vector<GifPixelType>& indices)
{
    const GifImageDesc& d = gif->Image;
    indices.assign(size_t(d.Width) * d.Height, 0);
    auto row = [&](int y) { return DGifGetLine(gif, indices.data() + size_t(y) * d.Width, d.Width) == GIF_OK; };
    if (!d.Interlace) {
        for (int y = 0; y < d.Height; ++y)
            if (!row(y))
                return false;
        return true;
    }
    static const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = start[pass]; y < d.Height; y += step[pass])
            if (!row(y))
                return false;
    return true;
}

// The first frame drawn on the logical screen. Every size is read from the
// headers (the screen, then the frame's descriptor) and held to the cap
// before a pixel buffer exists: a small file may name a huge frame.
std::optional<Pixels> decodeGif(const QByteArray& data)
{
    GifSource source{&data};
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&source, readGif, &error));
    if (!gif || !withinCap(gif->SWidth, gif->SHeight))
        return std::nullopt;
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) != GIF_OK)
            return std::nullopt;
        if (type == EXTENSION_RECORD_TYPE) {
            if (!readExtension(gif.get(), transparent))
                return std::nullopt;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE)
            return std::nullopt; // the end, or something else, before any frame
        if (DGifGetImageDesc(gif.get()) != GIF_OK)
            return std::nullopt;
        break;
    }
    const GifImageDesc& d = gif->Image;
    if (!withinCap(d.Width, d.Height) || d.Left < 0 || d.Top < 0)
        return std::nullopt;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map)
        return std::nullopt;
    std::vector<GifPixelType> indices;
    if (!readFrameIndices(gif.get(), indices))
        return std::nullopt;
    Pixels p{gif->SWidth, gif->SHeight, std::vector<std::uint32_t>(size_t(gif->SWidth) * gif->SHeight, 0xFFFFFF)};
    for (int y = 0; y < d.Height; ++y)
        for (int x = 0; x < d.Width; ++x) {
            const int px = d.Left + x, py = d.Top + y;
            const int index = indices[size_t(y) * d.Width + x];
            if (px >= p.width || py >= p.height || index == transparent || index >= map->ColorCount)
                continue;
            const GifColorType c = map->Colors[index];
            p.rgb[size_t(py) * p.width + px] = std::uint32_t(c.Red) << 16 | std::uint32_t(c.Green) << 8 | c.Blue;
        }
    return p;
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
    if (forumcaptcha::namesOversizedPicture(picture))
        return std::nullopt;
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
