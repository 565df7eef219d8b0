#include "core/command/Notify.h"

#include <QDir>
#include <QProcess>

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <iterator>
#include <string>

namespace notify {
namespace {
bool isBatch(const QString& program)
{
    return program.endsWith(QStringLiteral(".bat"), Qt::CaseInsensitive)
           || program.endsWith(QStringLiteral(".cmd"), Qt::CaseInsensitive);
}

// The system's own cmd.exe, never one a search path or %ComSpec% names.
QString systemCmd()
{
    wchar_t folder[MAX_PATH];
    const UINT n = ::GetSystemDirectoryW(folder, MAX_PATH);
    return QString::fromWCharArray(folder, static_cast<qsizetype>(n)) + QStringLiteral("\\cmd.exe");
}
} // namespace

bool start(const QString& program, const QStringList& words, const QString& line, int exitStatus)
{
    QProcess process;
    process.setProcessEnvironment(environmentWith(line, exitStatus));
    if (isBatch(program)) {
        const auto commandLine = batchCommandLine(QDir::toNativeSeparators(program), words, line, exitStatus);
        if (!commandLine)
            return false;
        process.setProgram(systemCmd());
        process.setNativeArguments(*commandLine);
    } else {
        process.setProgram(program);
        process.setArguments(QStringList(words) << line << QString::number(exitStatus));
    }
    return process.startDetached();
}

namespace {
// Copies at most the field's size (the shell's fields are fixed arrays).
template <size_t N>
void fill(wchar_t (&field)[N], const QString& text)
{
    const std::wstring wide = text.left(static_cast<qsizetype>(N) - 1).toStdWString();
    std::fill(std::begin(field), std::end(field), L'\0');
    std::copy_n(wide.c_str(), std::min(wide.size(), N - 1), field);
}
} // namespace

bool balloon(const QString& title, const QString& text, std::chrono::milliseconds shown)
{
    // A message-only window owns the icon for the moment it is shown.
    HWND owner = ::CreateWindowExW(0, L"STATIC", L"qinghe-checkin", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (!owner)
        return false;
    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof icon;
    icon.hWnd = owner;
    icon.uID = 1;
    icon.uFlags = NIF_ICON | NIF_TIP | NIF_INFO;
    // The program's own icon when it carries one, else the system's warning.
    icon.hIcon = ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
    if (!icon.hIcon)
        icon.hIcon = ::LoadIconW(nullptr, IDI_WARNING);
    fill(icon.szTip, title);
    fill(icon.szInfoTitle, title);
    fill(icon.szInfo, text);
    icon.dwInfoFlags = NIIF_WARNING;
    const bool added = ::Shell_NotifyIconW(NIM_ADD, &icon);
    if (added) {
        // The balloon lasts while its icon does: messages are served till then.
        const ULONGLONG until = ::GetTickCount64() + static_cast<ULONGLONG>(shown.count());
        while (::GetTickCount64() < until) {
            MSG message;
            while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                ::DispatchMessageW(&message);
            ::Sleep(50);
        }
        ::Shell_NotifyIconW(NIM_DELETE, &icon);
    }
    ::DestroyWindow(owner);
    return added;
}

} // namespace notify
