#pragma once
// The check-in command's side of the running window's socket: when the
// window of the profile runs, the command hands its check-in over
// ("check-in\n", or "at-midnight\n" for tonight's check-in) and the window
// answers "<exit status> <outcome>\n".
#include "core/command/CheckinCommand.h"

#include <QString>
#include <chrono>
#include <optional>

namespace handover {

// How long the command waits for the window's answer: a check-in may wait
// behind what the window's session is doing; a night lasts until the
// forum's next day has ended at most. The window answers within these.
constexpr std::chrono::minutes checkInLimit{3};
constexpr std::chrono::hours nightLimit{50};

enum class Failure {
    NoListener,   // nothing listens: the holder of the profile is not a window
    NoAnswer,     // the window took the check-in but gave no (readable) answer in time
    OtherAccount, // what listens runs as another account: it is not asked
};

struct Answer {
    std::optional<command::Outcome> outcome;
    Failure failure = Failure::NoAnswer;
};

// `account`: the account the window must run as (a SID on Windows, a user
// id on Unix); empty: this process's own.
Answer checkIn(const QString& socketPath, std::chrono::milliseconds limit, bool atMidnight = false,
               const QString& account = {});

// The window's hold on the name it listens on.
// Windows (Handover_win.cpp): named pipes are one namespace for every
// account of the machine and their names can be computed. Qt's listener
// does not ask for the pipe's first instance, so the window looks first
// whether another program serves the name, and then does not listen (and
// says so). The command checks the account of the pipe's server process
// (GetNamedPipeServerProcessId, its token's SID) before it reads an answer.
// Unix (Handover_unix.cpp): the socket lives in a folder only the member
// can enter; the command checks the listener's user id (SO_PEERCRED) too.
class NameHold {
public:
    NameHold() = default;
    NameHold(const NameHold&) = delete;
    NameHold& operator=(const NameHold&) = delete;
    ~NameHold();
    // False when another process serves `name` already.
    bool claim(const QString& name);
};

// The window's answer line, parsed; nullopt for anything else.
std::optional<command::Outcome> parseAnswer(const QByteArray& line);

} // namespace handover
