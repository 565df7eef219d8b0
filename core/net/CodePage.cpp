#include "core/net/CodePage.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <map>
#include <string>

namespace codepage {
namespace {

// iconv descriptors are costly to open (each loads a conversion module), so
// one per direction is kept for each thread and reset before every use.
struct DescriptorCache {
    std::map<std::pair<std::string, std::string>, iconv_t> open;
    ~DescriptorCache()
    {
        for (auto& [key, cd] : open)
            iconv_close(cd);
    }
};

class Converter {
public:
    Converter(const char* to, const char* from)
    {
        thread_local DescriptorCache descriptors;
        auto& cache = descriptors.open;
        const auto key = std::make_pair(std::string(to), std::string(from));
        if (auto it = cache.find(key); it != cache.end()) {
            cd_ = it->second;
        } else {
            cd_ = iconv_open(to, from);
            // Charset names come from pages: keep only a few, and only known ones.
            if (ok() && cache.size() < 16)
                cache.emplace(key, cd_);
            else
                owned_ = ok();
        }
        if (ok())
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    ~Converter()
    {
        if (owned_)
            iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t handle() const { return cd_; }

private:
    iconv_t cd_;
    bool owned_ = false;
};

// Runs iconv over the whole input; on a sequence it cannot convert, calls
// onInvalid(out) and skips `skip` input bytes.
template <typename OnInvalid>
QByteArray convert(iconv_t cd, const char* in, size_t inLeft, size_t skip, OnInvalid onInvalid)
{
    QByteArray out;
    out.reserve(static_cast<qsizetype>(inLeft * 2 + 16));
    char buffer[4096];
    char* inPtr = const_cast<char*>(in);
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<qsizetype>(outPtr - buffer));
        if (rc != static_cast<size_t>(-1))
            continue;
        if (errno == E2BIG)
            continue;
        // EILSEQ or EINVAL (truncated sequence at the end).
        onInvalid(out);
        const size_t step = std::min(skip, inLeft);
        inPtr += step;
        inLeft -= step;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

} // namespace

QByteArray fromUnicode(const QString& text, const QString& codePage)
{
    const QByteArray target = codePage.toLatin1();
    Converter conv(target.constData(), "UTF-16LE");
    if (!conv.ok())
        return text.toLatin1();
    const char* data = reinterpret_cast<const char*>(text.utf16());
    return convert(conv.handle(), data, static_cast<size_t>(text.size()) * 2, 2,
                   [](QByteArray& out) { out.append('?'); });
}

QString toUnicode(const QByteArray& bytes, const QString& charset, bool* known)
{
    const QByteArray source = charset.trimmed().toLatin1();
    Converter conv("UTF-16LE", source.constData());
    if (known)
        *known = conv.ok();
    if (!conv.ok())
        return {};
    const QByteArray utf16 = convert(conv.handle(), bytes.constData(), static_cast<size_t>(bytes.size()), 1,
                                     [](QByteArray& out) { out.append("\xFD\xFF", 2); });
    return QString(reinterpret_cast<const QChar*>(utf16.constData()), utf16.size() / 2);
}

bool isKnown(const QString& charset)
{
    const QByteArray source = charset.trimmed().toLatin1();
    Converter conv("UTF-16LE", source.constData());
    return conv.ok();
}

QString forumCodePage(const QString& name)
{
    const QString n = name.trimmed().toUpper();
    if (n == u"UTF-8" || n == u"UTF8")
        return QStringLiteral("UTF-8");
    if (n == u"GBK" || n == u"GB2312" || n == u"GB18030" || n == u"CP936")
        return QStringLiteral("GBK");
    return {};
}

} // namespace codepage
