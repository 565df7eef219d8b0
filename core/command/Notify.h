#pragma once
#include <QString>

struct AppConfig;

// The member's own notify command ([通知] 命令 in the settings file), run
// after each unattended outcome with the outcome's line and the exit status
// as its last two arguments, so that a script of the member's can push it
// to a phone. The command line is split as a shell would split words
// (quotes kept together) but never run through a shell: nothing in the
// outcome can become a command.
namespace notify {

// The program and its arguments; empty when the line holds no program.
QStringList commandWords(const QString& commandLine);
// Starts the profile's notify command, if one is set, and does not wait
// for it. False when one is set and could not be started.
bool outcome(const AppConfig& config, const QString& line, int exitStatus);

} // namespace notify
