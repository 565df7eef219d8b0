// The captcha picture as the terminal draws it: a picture's bytes come from
// the forum, whatever they are. Run with a low allocation limit
// (fuzz/smoke.sh: -malloc_limit_mb=64): a header that names a huge picture
// must be refused before anything that size is allocated.
#include "FuzzCommon.h"
#include "core/terminal/PictureText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const auto pixels = picturetext::decode(bytes)) {
        const picturetext::Pixels shrunk = picturetext::shrinkToWidth(*pixels, 100);
        picturetext::halfBlocks(shrunk, picturetext::Colours::None);
        picturetext::halfBlocks(shrunk, picturetext::Colours::Palette);
    }
    return 0;
}
