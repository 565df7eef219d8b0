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
    NoListener, // nothing listens: the holder of the profile is not a window
    NoAnswer,   // the window took the check-in but gave no (readable) answer in time
};

struct Answer {
    std::optional<command::Outcome> outcome;
    Failure failure = Failure::NoAnswer;
};

Answer checkIn(const QString& socketPath, std::chrono::milliseconds limit, bool atMidnight = false);

// The window's answer line, parsed; nullopt for anything else.
std::optional<command::Outcome> parseAnswer(const QByteArray& line);

} // namespace handover
