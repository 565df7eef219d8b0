#include "core/terminal/Terminal.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <io.h>
#include <string>
#include <iterator>
#include <windows.h>
#include <shellapi.h>

namespace {
HANDLE handleOf(std::FILE* stream) { return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream))); }

bool isConsole(HANDLE handle)
{
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}
} // namespace

namespace console {

void write(std::FILE* stream, const QString& text)
{
    const HANDLE handle = handleOf(stream);
    std::fflush(stream); // whatever went through the C library first
    if (isConsole(handle)) {
        const auto* wide = reinterpret_cast<const wchar_t*>(text.utf16());
        qsizetype left = text.size();
        while (left > 0) {
            DWORD written = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<qsizetype>(left, 8192));
            if (!::WriteConsoleW(handle, wide, chunk, &written, nullptr) || written == 0)
                return;
            wide += written;
            left -= written;
        }
        return;
    }
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

bool isTerminal(std::FILE* stream) { return isConsole(handleOf(stream)); }

bool hasReader(std::FILE* stream)
{
    const HANDLE handle = stream ? handleOf(stream) : INVALID_HANDLE_VALUE;
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr || reinterpret_cast<intptr_t>(handle) == -2)
        return false;
    // NUL is a character device that is no console.
    const DWORD type = ::GetFileType(handle);
    return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE || (type == FILE_TYPE_CHAR && isConsole(handle));
}

bool openPicture(const QString& path)
{
    const QFileInfo file(path);
    if (!file.isAbsolute() || !QStringList{QStringLiteral("gif"), QStringLiteral("png"), QStringLiteral("jpg")}.contains(file.suffix()))
        return false;
    const std::wstring native = QDir::toNativeSeparators(file.absoluteFilePath()).toStdWString();
    const auto started = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", native.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return started > 32; // (smaller values are the shell's error codes)
}

} // namespace console

// From a console: the characters typed, never its code page's bytes taken
// as UTF-8 (what a Chinese console's bytes are not).
std::optional<QString> Terminal::readLine()
{
    const HANDLE handle = handleOf(in_);
    if (!isConsole(handle))
        return readUtf8Line();
    QString line;
    wchar_t buffer[256];
    bool any = false;
    while (!line.endsWith(u'\n')) {
        DWORD read = 0;
        if (!::ReadConsoleW(handle, buffer, static_cast<DWORD>(std::size(buffer)), &read, nullptr) || read == 0)
            break;
        any = true;
        line += QString::fromWCharArray(buffer, static_cast<qsizetype>(read));
    }
    if (!any)
        return std::nullopt;
    while (line.endsWith(u'\n') || line.endsWith(u'\r'))
        line.chop(1);
    if (line == QChar(0x1a)) // Ctrl+Z, Enter: the console's end of input
        return std::nullopt;
    return line;
}

std::optional<QString> Terminal::askSecret(const QString& prompt)
{
    const HANDLE handle = handleOf(in_);
    DWORD mode = 0;
    const bool terminal = handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
    if (terminal)
        ::SetConsoleMode(handle, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    auto answer = ask(prompt);
    if (terminal) {
        ::SetConsoleMode(handle, mode);
        console::write(out_, QStringLiteral("\n"));
    }
    return answer;
}
