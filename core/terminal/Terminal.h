#pragma once
#include "core/terminal/PictureText.h"

#include <QString>
#include <cstdio>
#include <optional>

// What the member reads and types in the terminal.
//
// Linux and other Unix systems (Terminal_unix.cpp): text goes out and comes
// in as UTF-8, what terminals there speak; a secret is read with the
// terminal's echo off.
// Windows (Terminal_win.cpp): a stream that is a console is written with
// WriteConsoleW and read with ReadConsoleW, as wide characters, whatever
// the console's code page (936 on a Chinese system): the console shows and
// gives back the characters themselves. A stream that is a pipe or a file
// carries UTF-8, as on Linux. A secret is read with the console's echo off.
namespace console {

// `text` on `stream` (stdout, stderr), flushed.
void write(std::FILE* stream, const QString& text);
inline void writeLine(std::FILE* stream, const QString& line) { write(stream, line + u'\n'); }
// Whether `stream` is a terminal (a Windows console) rather than a pipe or file.
bool isTerminal(std::FILE* stream);
// Whether what goes to `stream` can reach anybody: a terminal, a pipe or a
// file. Not so for a program Windows starts without a console (the nightly
// task's qinghe-checkinw.exe) or one whose output goes to NUL or /dev/null.
bool hasReader(std::FILE* stream);
// Opens a picture file of ours (.gif, .png, .jpg, named by us, never by a
// forum) with the member's picture viewer. Windows: the program the file
// type is registered to (the shell's "open"). Elsewhere the terminal draws
// the picture itself: nothing is started and false is returned.
bool openPicture(const QString& path);

} // namespace console

// The member's terminal for the commands that ask (qinghe-checkin --login):
// lines out on stdout, answers read from stdin.
class Terminal {
public:
    Terminal(std::FILE* in = stdin, std::FILE* out = stdout);

    void say(const QString& line);
    // The answer to `prompt`, without its line end; nothing at the end of input.
    std::optional<QString> ask(const QString& prompt);
    std::optional<QString> askSecret(const QString& prompt);
    // What the output terminal can show (TERM, COLORTERM; none when stdout
    // is no terminal).
    picturetext::Colours colours() const;

private:
    // One line as typed (platform side), and one line of UTF-8 bytes (a pipe, a file).
    std::optional<QString> readLine();
    std::optional<QString> readUtf8Line();

    std::FILE* in_;
    std::FILE* out_;
};
