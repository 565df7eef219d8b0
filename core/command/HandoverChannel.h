#pragma once
// The platform's side of the hand-over channel (Handover_unix.cpp,
// Handover_win.cpp), for Handover.cpp.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

namespace handover {

#ifdef _WIN32
using Channel = void*; // a pipe's HANDLE
#else
using Channel = int;
#endif
extern const Channel noChannel;

// A connection to the window's name, or noChannel.
Channel connectTo(const QString& name);
bool sendAll(Channel channel, const QByteArray& bytes);
// Up to the first newline, within the deadline and a few KiB; empty else.
QByteArray readLine(Channel channel, const QDeadlineTimer& deadline);
void closeChannel(Channel channel);
// This process's account, and whether the channel's server runs as `account`.
QString ownAccount();
bool servedBy(Channel channel, const QString& account);

} // namespace handover
