#pragma once
// Sends one message through every configured service at once, each on a
// worker thread of its own, so that a slow or dead service never holds up
// a check-in. An attempt that fails (no answer, a passing fault) is tried
// again after pauses on the injected clock; a service that refuses (a wrong
// token) is not. Each service's end is reported once: delivered or failed.
#include "core/forum/Clock.h"
#include "core/notify/PushServices.h"

#include <QObject>
#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <thread>
#include <vector>

class PushSender : public QObject {
    Q_OBJECT
public:
    // The pauses before the second, third, ... attempt: four attempts in all.
    static std::vector<std::chrono::milliseconds> defaultPauses();

    explicit PushSender(Clock& clock, QObject* parent = nullptr);
    // Ends every attempt under way at once (the program quits).
    ~PushSender() override;

    void setPauses(std::vector<std::chrono::milliseconds> pauses) { pauses_ = std::move(pauses); }

    // Sends `message` through each of `targets`.
    void send(const QList<PushTarget>& targets, const PushMessage& message);
    // Whether some service has not ended yet.
    bool busy() const { return !jobs_.empty(); }

signals:
    void delivered(const QString& service, int attempts);
    // After the last attempt, or at once when the service refused: for the
    // history and the status bar ("推送失败（钉钉）：…"). The reason never
    // carries the service's token.
    void failed(const QString& service, const QString& reason);
    // Every service of every message sent has ended.
    void allEnded();

private:
    struct Job;
    void attempt(Job& job);
    void onAttempted(Job* job, const PushAttempt& result);
    void end(Job* job);

    Clock& clock_;
    std::vector<std::chrono::milliseconds> pauses_;
    std::list<std::unique_ptr<Job>> jobs_;
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    std::vector<Worker> workers_;
    std::shared_ptr<AbortSignal> abort_;
};

// The failure's line for the history and the status bar.
QString pushFailureLine(const QString& service, const QString& reason);
