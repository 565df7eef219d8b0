#pragma once
// One message to the member about an unattended check-in: who (the
// profile), where (the forum), what (the outcome in the member's words) and
// when (on the forum's clock).
#include <QDateTime>
#include <QString>

struct PushMessage {
    QString profile;      // the profile's name ("default" for the default one)
    QString forum;        // the forum's base address
    QString outcome;      // the outcome line, as the status bar says it
    int exitStatus = 0;   // as the check-in command's: 0 done, 1 not done, 3 login gone
    QDateTime forumTime;  // when, on the forum's clock
    bool test = false;    // a test message sent by the member (--notify-test, 发送测试消息)

    // "青禾签到：已签到" and the like: what a phone shows first.
    QString title() const;
    // The outcome, then the profile, the forum, the time and what to do.
    QString text() const;
    // The outcome as sent: no control characters, at most a few hundred characters.
    QString outcomeLine() const;
};
