#include "core/terminal/Terminal.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace console {

void write(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

bool isTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

bool openPicture(const QString&) { return false; }

bool hasReader(std::FILE* stream)
{
    struct stat st {};
    if (::fstat(::fileno(stream), &st) != 0)
        return false;
    // /dev/null is a character device that is no terminal.
    return !S_ISCHR(st.st_mode) || ::isatty(::fileno(stream)) == 1;
}

} // namespace console

std::optional<QString> Terminal::readLine() { return readUtf8Line(); }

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
