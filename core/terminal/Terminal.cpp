#include "core/terminal/Terminal.h"

#include <termios.h>
#include <unistd.h>

#include <cstdlib>

Terminal::Terminal(std::FILE* in, std::FILE* out) : in_(in), out_(out) {}

void Terminal::say(const QString& line)
{
    std::fprintf(out_, "%s\n", qUtf8Printable(line));
    std::fflush(out_);
}

std::optional<QString> Terminal::readLine()
{
    char* buffer = nullptr;
    size_t size = 0;
    const ssize_t n = ::getline(&buffer, &size, in_);
    std::optional<QString> line;
    if (n >= 0) {
        QByteArray bytes(buffer, n);
        while (bytes.endsWith('\n') || bytes.endsWith('\r'))
            bytes.chop(1);
        line = QString::fromUtf8(bytes);
    }
    std::free(buffer);
    return line;
}

std::optional<QString> Terminal::ask(const QString& prompt)
{
    std::fprintf(out_, "%s", qUtf8Printable(prompt));
    std::fflush(out_);
    return readLine();
}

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

picturetext::Colours Terminal::colours() const
{
    if (!::isatty(::fileno(out_)))
        return picturetext::Colours::None;
    return picturetext::coloursOf(qgetenv("TERM"), qgetenv("COLORTERM"));
}
