#include "core/terminal/Terminal.h"

#include <cstdlib>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <termios.h>
#include <unistd.h>
#endif

Terminal::Terminal(std::FILE* in, std::FILE* out) : in_(in), out_(out) {}

void Terminal::say(const QString& line)
{
    std::fprintf(out_, "%s\n", qUtf8Printable(line));
    std::fflush(out_);
}

std::optional<QString> Terminal::readLine()
{
    QByteArray bytes;
    char buffer[256];
    bool any = false;
    while (std::fgets(buffer, sizeof buffer, in_)) {
        any = true;
        bytes += buffer;
        if (bytes.endsWith('\n'))
            break;
    }
    if (!any)
        return std::nullopt;
    while (bytes.endsWith('\n') || bytes.endsWith('\r'))
        bytes.chop(1);
    return QString::fromUtf8(bytes);
}

std::optional<QString> Terminal::ask(const QString& prompt)
{
    std::fprintf(out_, "%s", qUtf8Printable(prompt));
    std::fflush(out_);
    return readLine();
}

#ifdef _WIN32
std::optional<QString> Terminal::askSecret(const QString& prompt)
{
    const HANDLE console = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    const bool terminal = ::GetConsoleMode(console, &mode);
    if (terminal)
        ::SetConsoleMode(console, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    auto answer = ask(prompt);
    if (terminal) {
        ::SetConsoleMode(console, mode);
        std::fputc('\n', out_);
    }
    return answer;
}
#else
std::optional<QString> Terminal::askSecret(const QString& prompt)
{
    const int fd = ::fileno(in_);
    termios saved{};
    const bool terminal = ::isatty(fd) && ::tcgetattr(fd, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL; // the member still sees the line end
        ::tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    auto answer = ask(prompt);
    if (terminal)
        ::tcsetattr(fd, TCSAFLUSH, &saved);
    return answer;
}
#endif

picturetext::Colours Terminal::colours() const
{
    if (!::isatty(::fileno(out_)))
        return picturetext::Colours::None;
    return picturetext::coloursOf(qgetenv("TERM"), qgetenv("COLORTERM"));
}
