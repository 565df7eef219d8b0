// A Windows console in code page 936, as a Chinese system has it: what the
// member types reaches the program as the characters typed (and leaves for
// the forum in its code page), and what the program says shows as itself.
#include "core/command/Notify.h"
#include "core/net/CodePage.h"
#include "core/terminal/Terminal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>
#include <vector>
#include <windows.h>

namespace {
struct ConsoleFiles {
    std::FILE* in = nullptr;
    std::FILE* out = nullptr;
    HANDLE input = INVALID_HANDLE_VALUE;
    HANDLE output = INVALID_HANDLE_VALUE;
};

std::FILE* fileOf(HANDLE handle, int flags, const char* mode)
{
    return ::_fdopen(::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags), mode);
}

// The process's console (one of its own when it has none), in code page 936.
ConsoleFiles chineseConsole()
{
    if (!::GetConsoleWindow()) {
        ::FreeConsole();
        ::AllocConsole();
    }
    ::SetConsoleCP(936);
    ::SetConsoleOutputCP(936);
    ConsoleFiles c;
    c.input = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    c.output = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    if (c.input == INVALID_HANDLE_VALUE || c.output == INVALID_HANDLE_VALUE)
        return c;
    c.in = fileOf(c.input, _O_RDONLY, "r");
    c.out = fileOf(c.output, _O_WRONLY, "w");
    return c;
}

// Keys pressed on the console: each character's key down and up.
void type(HANDLE input, const std::wstring& keys)
{
    std::vector<INPUT_RECORD> records;
    for (wchar_t key : keys) {
        for (BOOL down : {TRUE, FALSE}) {
            INPUT_RECORD r{};
            r.EventType = KEY_EVENT;
            r.Event.KeyEvent.bKeyDown = down;
            r.Event.KeyEvent.wRepeatCount = 1;
            r.Event.KeyEvent.wVirtualKeyCode = key == L'\r' ? VK_RETURN : 0;
            r.Event.KeyEvent.uChar.UnicodeChar = key;
            records.push_back(r);
        }
    }
    DWORD written = 0;
    ::FlushConsoleInputBuffer(input);
    ::WriteConsoleInputW(input, records.data(), static_cast<DWORD>(records.size()), &written);
}

// The characters of the console line the cursor is on, up to the cursor.
QString lineBeforeCursor(HANDLE output)
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(output, &info))
        return {};
    std::wstring cells(static_cast<size_t>(info.dwCursorPosition.X), L' ');
    DWORD read = 0;
    ::ReadConsoleOutputCharacterW(output, cells.data(), static_cast<DWORD>(cells.size()), {0, info.dwCursorPosition.Y},
                                  &read);
    // A wide character fills two cells, its second one repeated.
    QString text;
    for (DWORD i = 0; i < read; ++i)
        if (i == 0 || cells[i] != cells[i - 1] || cells[i] < 0x1100)
            text += QChar(cells[i]);
    return text;
}
} // namespace

TEST(ChineseConsole, AnswerTypedReadsAsTypedAndLeavesInTheForumsCodePage)
{
    ConsoleFiles console = chineseConsole();
    if (!console.in || !console.out)
        GTEST_SKIP() << "no console could be made here (error " << ::GetLastError() << ")";
    ASSERT_TRUE(console::isTerminal(console.in));

    // In code page 936 the console's bytes for 妈妈 are C2 E8 C2 E8, which
    // are no UTF-8: read as bytes, the answer would be lost.
    type(console.input, L"妈妈\r");
    Terminal terminal(console.in, console.out);
    const auto answer = terminal.ask(QStringLiteral("答案："));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, QStringLiteral("妈妈"));
    EXPECT_EQ(codepage::fromUnicode(*answer, QStringLiteral("GBK")), QByteArray("\xC2\xE8\xC2\xE8"));

    type(console.input, L"\x1a\r");
    EXPECT_FALSE(terminal.ask(QStringLiteral("答案：")).has_value()) << "Ctrl+Z, Enter ends the input";
    std::fclose(console.in);
    std::fclose(console.out);
}

TEST(ChineseConsole, LinesShowAsTheirCharacters)
{
    ConsoleFiles console = chineseConsole();
    if (!console.in || !console.out)
        GTEST_SKIP() << "no console could be made here (error " << ::GetLastError() << ")";
    console::write(console.out, QStringLiteral("\n您今日已经签到"));
    EXPECT_EQ(lineBeforeCursor(console.output), QStringLiteral("您今日已经签到"));
    std::fclose(console.in);
    std::fclose(console.out);
}

// A failed night's balloon: the shell takes the notification icon and it is
// gone again after its time.
TEST(NightBalloon, TheShellTakesTheIcon)
{
    if (!::FindWindowW(L"Shell_TrayWnd", nullptr))
        GTEST_SKIP() << "no notification area here (Wine on a bare X display has no task bar)";
    EXPECT_TRUE(notify::balloon(QStringLiteral("青禾论坛签到机：今晚没有签到"), QStringLiteral("请先登录后获取信息"),
                                std::chrono::milliseconds(200)));
}

// Only our own picture files go to the picture viewer: nothing relative,
// nothing of another type (a forum's file name could start a program).
TEST(PictureViewer, OpensOnlyOurPictureFiles)
{
    for (const char* path : {"captcha.png", "C:/x/captcha.exe", "C:/x/captcha.png.bat", "C:/x/captcha"})
        EXPECT_FALSE(console::openPicture(QString::fromLatin1(path))) << path;
}
