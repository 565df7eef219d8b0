#pragma once
// What the terminal commands share: the profile's configuration and files,
// its locks, and waiting for the forum session's answers.
#include "core/config/AppConfig.h"
#include "core/files/FileLocks.h"
#include "core/forum/ForumSession.h"
#include "core/settings/Settings.h"

#include <QEventLoop>
#include <QString>
#include <optional>

namespace command::profile {

// The profile's configuration with the forum its settings name.
AppConfig configOf(const QString& profile);
void printError(const QString& line);
// The settings folder made and the profile's files claimed for this process
// alone; nullopt when that is so, else the exit status after saying why.
std::optional<int> claimForWriting(const AppConfig& config, FileLocks& locks);
// "GBK", "UTF-8", or empty (as the forum's pages declare) for 编码.
QString encodingName(const QString& codePage);

// Runs the event loop until the session has answered everything asked.
void settle(ForumSession& session);

// The last result `signal` carried once everything asked was answered.
template <typename Result, typename Signal>
std::optional<Result> awaitResult(ForumSession& session, Signal signal)
{
    std::optional<Result> result;
    const QMetaObject::Connection c = QObject::connect(&session, signal, [&](const Result& r) { result = r; });
    settle(session);
    QObject::disconnect(c);
    return result;
}

} // namespace command::profile
