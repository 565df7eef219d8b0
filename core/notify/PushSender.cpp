#include "core/notify/PushSender.h"

#include "core/net/AbortSignal.h"

#include <QMetaObject>

using namespace std::chrono_literals;

struct PushSender::Job {
    PushTarget target;
    PushMessage message;
    int attempts = 0;
    std::unique_ptr<ClockTimer> pause;
};

std::vector<std::chrono::milliseconds> PushSender::defaultPauses() { return {30s, 2min, 10min}; }

PushSender::PushSender(Clock& clock, QObject* parent)
    : QObject(parent), clock_(clock), pauses_(defaultPauses()), abort_(std::make_shared<AbortSignal>())
{
}

PushSender::~PushSender()
{
    abort_->abort();
    for (Worker& w : workers_)
        w.thread.join();
}

void PushSender::send(const QList<PushTarget>& targets, const PushMessage& message)
{
    for (const PushTarget& target : targets) {
        auto job = std::make_unique<Job>();
        job->target = target;
        job->message = message;
        Job* raw = job.get();
        jobs_.push_back(std::move(job));
        attempt(*raw);
    }
}

void PushSender::attempt(Job& job)
{
    ++job.attempts;
    Job* raw = &job;
    // Threads that have ended are joined as new ones start.
    std::erase_if(workers_, [](Worker& w) {
        if (!w.finished->load())
            return false;
        w.thread.join();
        return true;
    });
    auto finished = std::make_shared<std::atomic<bool>>(false);
    // The thread's answer comes back on this object's thread; the
    // destructor joins every thread before this object is gone.
    std::thread thread([this, raw, target = job.target, message = job.message, abort = abort_, finished] {
        const PushAttempt result = deliverOnce(target, message, abort.get());
        if (!abort->aborted())
            QMetaObject::invokeMethod(this, [this, raw, result] { onAttempted(raw, result); }, Qt::QueuedConnection);
        finished->store(true);
    });
    workers_.push_back({std::move(thread), finished});
}

void PushSender::onAttempted(Job* job, const PushAttempt& result)
{
    using Result = PushAttempt::Result;
    if (result.result == Result::Delivered) {
        emit delivered(job->target.caption(), job->attempts);
        end(job);
        return;
    }
    const size_t pauseIndex = static_cast<size_t>(job->attempts - 1);
    if (result.result == Result::Failed && pauseIndex < pauses_.size()) {
        job->pause = clock_.createTimer();
        job->pause->onTimeout = [this, job] { attempt(*job); };
        job->pause->start(pauses_[pauseIndex]);
        return;
    }
    emit failed(job->target.caption(), result.reason);
    end(job);
}

void PushSender::end(Job* job)
{
    // The timer that may have started this attempt is still on the stack: drop it later.
    QMetaObject::invokeMethod(this, [this, job] {
        jobs_.remove_if([job](const std::unique_ptr<Job>& j) { return j.get() == job; });
        if (jobs_.empty())
            emit allEnded();
    }, Qt::QueuedConnection);
}

QString pushFailureLine(const QString& service, const QString& reason)
{
    return QStringLiteral("推送失败（%1）：%2").arg(service, reason);
}
