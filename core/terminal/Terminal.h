#pragma once
#include "core/terminal/PictureText.h"

#include <QString>
#include <cstdio>
#include <optional>

// The member's terminal for the commands that ask (qinghe-checkin --login):
// lines out on stdout, answers read from stdin, a secret read without echo
// when stdin is a terminal.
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
    std::optional<QString> readLine();

    std::FILE* in_;
    std::FILE* out_;
};
