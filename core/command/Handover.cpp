#include "core/command/Handover.h"

#include "core/command/HandoverChannel.h"

namespace handover {

std::optional<command::Outcome> parseAnswer(const QByteArray& line)
{
    const qsizetype space = line.indexOf(' ');
    if (space != 1)
        return std::nullopt;
    const int status = line.at(0) - '0';
    if (status != command::Done && status != command::NotDone && status != command::NoLogin)
        return std::nullopt;
    const QString text = QString::fromUtf8(line.mid(space + 1)).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return command::Outcome{status, text};
}

Answer checkIn(const QString& socketPath, std::chrono::milliseconds limit, bool atMidnight, const QString& account)
{
    const Channel channel = connectTo(socketPath);
    if (channel == noChannel)
        return {std::nullopt, Failure::NoListener};
    if (!servedBy(channel, account.isEmpty() ? ownAccount() : account)) {
        closeChannel(channel);
        return {std::nullopt, Failure::OtherAccount};
    }
    Answer answer;
    if (sendAll(channel, atMidnight ? QByteArrayLiteral("at-midnight\n") : QByteArrayLiteral("check-in\n")))
        answer.outcome = parseAnswer(readLine(channel, QDeadlineTimer(limit)));
    closeChannel(channel);
    return answer;
}

} // namespace handover
