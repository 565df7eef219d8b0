// The captcha pictures: the answer drawn with a 5 x 7 font (digits, and the
// letters of the forum's own codes), as an animated two-frame GIF (our own
// small encoder) or as a PNG.
#include "forumsim/ForumSim.h"

#include <QBuffer>
#include <QImage>

#include <array>
#include <cctype>
#include <map>

namespace forumsim {
namespace {

constexpr int scale = 4;
constexpr int width = 120;
constexpr int height = 48;

const std::array<const char*, 11> digitRows = {
    "01110100011001110101110011000101110", // 0
    "00100011000010000100001000010001110", // 1
    "01110100010000100010001000100011111", // 2
    "11111000100010000010000011000101110", // 3
    "00010001100101010010111110001000010", // 4
    "11111100001111000001000011000101110", // 5
    "00110010001000011110100011000101110", // 6
    "11111000010001000100010000100001000", // 7
    "01110100011000101110100011000101110", // 8
    "01110100011000101111000010001001100", // 9
    "00000000000000000000000000000000000", // anything else
};

// The letters the forum's own codes use (BCEFGHJKMPQRTVWXY).
const std::map<char, const char*> letterRows = {
    {'B', "11110100011000111110100011000111110"}, {'C', "01110100011000010000100001000101110"},
    {'E', "11111100001000011110100001000011111"}, {'F', "11111100001000011110100001000010000"},
    {'G', "01110100011000010111100011000101111"}, {'H', "10001100011000111111100011000110001"},
    {'J', "00111000100001000010000101001001100"}, {'K', "10001100101010011000101001001010001"},
    {'M', "10001110111010110101100011000110001"}, {'P', "11110100011000111110100001000010000"},
    {'Q', "01110100011000110001101011001001101"}, {'R', "11110100011000111110101001001010001"},
    {'T', "11111001000010000100001000010000100"}, {'V', "10001100011000110001100010101000100"},
    {'W', "10001100011000110101101011010101010"}, {'X', "10001100010101000100010101000110001"},
    {'Y', "10001100010101000100001000010000100"},
};

const char* glyph(char c)
{
    if (c >= '0' && c <= '9')
        return digitRows[static_cast<size_t>(c - '0')];
    const auto it = letterRows.find(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    return it == letterRows.end() ? digitRows[10] : it->second;
}

// Index 0 is the background, 1 the ink.
std::vector<std::uint8_t> raster(const std::string& text, int shift, int width = forumsim::width,
                                  int height = forumsim::height, int margin = 8)
{
    std::vector<std::uint8_t> pixels(static_cast<size_t>(width * height), 0);
    for (size_t n = 0; n < text.size(); ++n) {
        const char* rows = glyph(text[n]);
        const int left = margin + static_cast<int>(n) * 28;
        const int top = margin + 2 + ((static_cast<int>(n) + shift) % 2) * 4;
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                if (rows[row * 5 + col] == '1')
                    for (int y = 0; y < scale; ++y)
                        for (int x = 0; x < scale; ++x) {
                            const int px = left + col * scale + x, py = top + row * scale + y;
                            if (px < width && py < height)
                                pixels[static_cast<size_t>(py * width + px)] = 1;
                        }
    }
    return pixels;
}

class BitWriter {
public:
    void write(int code, int bits)
    {
        acc_ |= static_cast<std::uint32_t>(code) << count_;
        count_ += bits;
        while (count_ >= 8) {
            bytes_.push_back(static_cast<char>(acc_ & 0xFF));
            acc_ >>= 8;
            count_ -= 8;
        }
    }
    std::string finish()
    {
        if (count_ > 0)
            bytes_.push_back(static_cast<char>(acc_ & 0xFF));
        return bytes_;
    }

private:
    std::string bytes_;
    std::uint32_t acc_ = 0;
    int count_ = 0;
};

// Plain LZW as GIF wants it: variable code width from minCode + 1 up to 12.
std::string lzw(const std::vector<std::uint8_t>& pixels, int minCode)
{
    const int clear = 1 << minCode;
    const int end = clear + 1;
    BitWriter out;
    int codeSize = minCode + 1;
    int maxCode = end;
    std::map<std::pair<int, int>, int> dictionary;
    out.write(clear, codeSize);
    int current = pixels[0];
    for (size_t i = 1; i < pixels.size(); ++i) {
        const int next = pixels[i];
        auto it = dictionary.find({current, next});
        if (it != dictionary.end()) {
            current = it->second;
            continue;
        }
        out.write(current, codeSize);
        dictionary[{current, next}] = ++maxCode;
        if (maxCode >= (1 << codeSize))
            ++codeSize;
        if (maxCode == 4095) {
            out.write(clear, codeSize);
            dictionary.clear();
            codeSize = minCode + 1;
            maxCode = end;
        }
        current = next;
    }
    out.write(current, codeSize);
    out.write(end, codeSize);
    return out.finish();
}

void put16(std::string& s, int v)
{
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}

} // namespace

std::string drawCaptchaGif(const std::string& text)
{
    std::string gif = "GIF89a";
    put16(gif, width);
    put16(gif, height);
    gif += static_cast<char>(0xF1); // global table of 4 colours
    gif += '\0';
    gif += '\0';
    gif += std::string("\xFF\xFF\xFF" "\xD0\x20\x20" "\x00\x00\x00" "\x00\x00\x00", 12);
    gif += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19); // loop for ever
    for (int frame = 0; frame < 2; ++frame) {
        gif += std::string("\x21\xF9\x04\x00", 4);
        put16(gif, 50); // 0.5 s
        gif += std::string("\x00\x00", 2);
        gif += ',';
        put16(gif, 0);
        put16(gif, 0);
        put16(gif, width);
        put16(gif, height);
        gif += '\0';
        gif += '\x02'; // minimum code size
        const std::string data = lzw(raster(text, frame), 2);
        for (size_t at = 0; at < data.size(); at += 255) {
            const size_t n = std::min<size_t>(255, data.size() - at);
            gif += static_cast<char>(n);
            gif += data.substr(at, n);
        }
        gif += '\0';
    }
    gif += ';';
    return gif;
}

std::string drawGifBomb()
{
    constexpr int side = 46340;
    std::string gif = "GIF89a";
    put16(gif, 150);
    put16(gif, 60);
    gif += static_cast<char>(0xF1); // global table of 4 colours
    gif += '\0';
    gif += '\0';
    gif += std::string("\xFF\xFF\xFF" "\x00\x00\x00" "\x00\x00\x00" "\x00\x00\x00", 12);
    gif += ',';
    put16(gif, 0);
    put16(gif, 0);
    put16(gif, side);
    put16(gif, side);
    gif += '\0';
    gif += '\x02'; // minimum code size
    // Codes as a decoder counts them: after the clear code, pixel 0, then
    // each new code the one being defined (one pixel longer than the last),
    // until the table is full; then its longest code, again and again.
    BitWriter out;
    int width = 3, next = 6;
    out.write(4, width); // clear
    out.write(0, width);
    for (int code = 6; code < 4096; ++code) {
        out.write(code, width);
        next = code + 1;
        if (next == (1 << width) && width < 12)
            ++width;
    }
    constexpr size_t dataBytes = 250 * 1024 * 255 / 256;
    for (size_t bits = 0; bits / 8 < dataBytes; bits += 12)
        out.write(4095, 12);
    const std::string data = out.finish();
    for (size_t at = 0; at < data.size(); at += 255) {
        const size_t n = std::min<size_t>(255, data.size() - at);
        gif += static_cast<char>(n);
        gif += data.substr(at, n);
    }
    gif += '\0';
    gif += ';';
    return gif;
}

namespace {
std::uint32_t crc32(const std::string& bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char ch : bytes) {
        crc ^= static_cast<unsigned char>(ch);
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

void put32be(std::string& s, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        s.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void chunk(std::string& png, const char* type, const std::string& data)
{
    put32be(png, static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    png += body;
    put32be(png, crc32(body));
}
} // namespace

std::string drawPngBomb()
{
    constexpr std::uint32_t side = 46340;
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    put32be(header, side);
    put32be(header, side);
    header += std::string("\x08\x00\x00\x00\x00", 5); // 8-bit grey, no interlace
    chunk(png, "IHDR", header);
    const QByteArray zeros(4 * 1024 * 1024, '\0');
    const QByteArray packed = qCompress(zeros, 9).mid(4); // the zlib stream without Qt's length
    chunk(png, "IDAT", packed.toStdString());
    chunk(png, "IEND", {});
    return png;
}

std::string drawCaptchaPng(const std::string& text) { return drawPng(text, width, height, 8); }

// The forum's own picture is 150 x 60.
std::string drawSeccodePng(const std::string& text) { return drawPng(text, 150, 60, 20); }

std::string drawPng(const std::string& text, int width, int height, int margin)
{
    const std::vector<std::uint8_t> pixels = raster(text, 0, width, height, margin);
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, pixels[static_cast<size_t>(y * width + x)] ? qRgb(0xD0, 0x20, 0x20) : qRgb(255, 255, 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

} // namespace forumsim
