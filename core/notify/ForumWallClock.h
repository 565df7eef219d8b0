#pragma once
// The forum's wall time (UTC+8) as the forum's own answers tell it, for the
// push policy and the morning look: a machine clock hours off neither moves
// their forum day nor their hours. The latest answer's Date is carried on by
// the injected clock (which counts sleep), so the machine's wall clock counts
// only until the forum first answered. A Date is whole seconds and an answer
// takes a while, so only one more than a few seconds off the running
// estimate moves it (a forum clock corrected since), and only once a second
// answer agrees with it (a stray Date of another server moves nothing): the
// time never steps back and forth around a second.
#include "core/forum/Clock.h"

#include <QDateTime>
#include <QObject>
#include <functional>
#include <optional>

class ForumSession;

class ForumWallClock : public QObject {
    Q_OBJECT
public:
    // How far an answer's Date may be from the estimate before it moves it.
    static constexpr std::chrono::seconds tolerance{3};

    explicit ForumWallClock(Clock& clock, std::function<QDateTime()> machineUtc = &QDateTime::currentDateTimeUtc,
                            QObject* parent = nullptr);

    // Every answer of `session` that carries the forum's Date is a reading.
    void follow(ForumSession& session);
    // The forum said it was `forumUtc` just now.
    void reading(const QDateTime& forumUtc);

    // The forum's wall time now, at UTC+8 (its date is the forum day).
    QDateTime now() const;
    // Whether the forum has answered yet (else now() is the machine's clock).
    bool measured() const { return anchor_.has_value(); }

private:
    struct Anchor {
        QDateTime forumUtc;
        std::chrono::milliseconds at{0}; // on clock_.monotonic()
    };
    QDateTime utcNow() const;

    Clock& clock_;
    std::function<QDateTime()> machineUtc_;
    std::optional<Anchor> anchor_;
    std::optional<Anchor> disagreeing_; // a reading off the estimate, waiting for a second one
};
