#include "core/net/CodePage.h"

#ifdef _WIN32
#include <windows.h>

namespace codepage {
namespace {
// Windows' own converters: the code page number of a charset name.
UINT windowsCodePage(const QString& charset)
{
    static const std::pair<const char*, UINT> names[] = {
        {"GBK", 936}, {"CP936", 936}, {"GB2312", 936}, {"GB18030", 54936}, {"UTF-8", CP_UTF8}, {"UTF8", CP_UTF8},
        {"BIG5", 950}, {"ISO-8859-1", 28591}, {"LATIN1", 28591}, {"US-ASCII", 20127}, {"ASCII", 20127},
        {"WINDOWS-1252", 1252}, {"SHIFT_JIS", 932}, {"EUC-KR", 51949}, {"EUC-JP", 51932},
    };
    const QByteArray name = charset.trimmed().toUpper().toLatin1();
    for (const auto& [known, page] : names)
        if (name == known)
            return page;
    return 0;
}
} // namespace

QByteArray fromUnicode(const QString& text, const QString& codePage)
{
    const UINT page = windowsCodePage(codePage);
    if (page == 0)
        return text.toLatin1();
    QByteArray out;
    // One unit at a time where the page cannot carry it: "?" per UTF-16 unit.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const int units = pair ? 2 : 1;
        char buffer[8];
        BOOL lossy = FALSE;
        const auto* wide = reinterpret_cast<const wchar_t*>(text.utf16() + i);
        const int n = ::WideCharToMultiByte(page, 0, wide, units, buffer, sizeof buffer, nullptr,
                                            page == CP_UTF8 || page == 54936 ? nullptr : &lossy);
        if (n <= 0 || lossy)
            out.append(units, '?');
        else
            out.append(buffer, n);
        i += units - 1;
    }
    return out;
}

QString toUnicode(const QByteArray& bytes, const QString& charset, bool* known)
{
    const UINT page = windowsCodePage(charset);
    if (known)
        *known = page != 0;
    if (page == 0 || bytes.isEmpty())
        return {};
    const int n = ::MultiByteToWideChar(page, 0, bytes.constData(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(std::max(n, 0)), L'\0');
    ::MultiByteToWideChar(page, 0, bytes.constData(), static_cast<int>(bytes.size()), wide.data(), n);
    return QString::fromWCharArray(wide.data(), static_cast<qsizetype>(wide.size()));
}

bool isKnown(const QString& charset) { return windowsCodePage(charset) != 0; }

QString firstUncarried(const QString& text, const QString& codePage)
{
    if (windowsCodePage(codePage) == 0)
        return {};
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const QString one = text.mid(i, pair ? 2 : 1);
        if (fromUnicode(one, codePage).contains('?') && one != u"?")
            return one;
        i += pair ? 1 : 0;
    }
    return {};
}

#else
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

QString firstUncarried(const QString& text, const QString& codePage)
{
    const QByteArray target = codePage.toLatin1();
    Converter conv(target.constData(), "UTF-16LE");
    if (!conv.ok())
        return {};
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const qsizetype units = pair ? 2 : 1;
        bool lost = false;
        iconv(conv.handle(), nullptr, nullptr, nullptr, nullptr);
        convert(conv.handle(), reinterpret_cast<const char*>(text.utf16() + i), static_cast<size_t>(units) * 2, 2,
                [&lost](QByteArray&) { lost = true; });
        if (lost)
            return text.mid(i, units);
        i += units - 1;
    }
    return {};
}

#endif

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
