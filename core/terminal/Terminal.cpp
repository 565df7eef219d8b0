#include "core/terminal/Terminal.h"

Terminal::Terminal(std::FILE* in, std::FILE* out) : in_(in), out_(out) {}

void Terminal::say(const QString& line) { console::writeLine(out_, line); }

std::optional<QString> Terminal::ask(const QString& prompt)
{
    console::write(out_, prompt);
    return readLine();
}

std::optional<QString> Terminal::readUtf8Line()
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

picturetext::Colours Terminal::colours() const
{
    if (!console::isTerminal(out_))
        return picturetext::Colours::None;
    return picturetext::coloursOf(qgetenv("TERM"), qgetenv("COLORTERM"));
}
