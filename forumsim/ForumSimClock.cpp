// The simulated forum's clock (its Date header, its day) and the faults it can show.
#include "forumsim/ForumSim.h"
#include "forumsim/SimText.h"

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>
#include <sstream>

namespace forumsim {
using namespace detail;

std::chrono::system_clock::duration ForumSim::sourceNow() const
{
    if (const auto source = timeSource_.load())
        return (*source)();
    return std::chrono::system_clock::now().time_since_epoch();
}


void ForumSim::setClock(std::chrono::system_clock::time_point instant)
{
    clockOffset_ = instant.time_since_epoch() - sourceNow();
}


void ForumSim::setClockPhase(double fraction)
{
    using namespace std::chrono;
    const auto offset = clockOffset_.load();
    const auto whole = floor<seconds>(offset);
    clockOffset_ = duration_cast<system_clock::duration>(whole + duration<double>(fraction));
}


void ForumSim::setTimeSource(TimeSource source)
{
    const auto instant = now();
    timeSource_ = source ? std::make_shared<const TimeSource>(std::move(source)) : nullptr;
    setClock(instant);
}


void ForumSim::setOneWayDelay(int ms) { oneWayDelayMs_ = ms; }


void ForumSim::queueClockAnswers(std::vector<ClockAnswer> answers)
{
    std::lock_guard lock(mutex_);
    clockAnswers_.assign(answers.begin(), answers.end());
}


void ForumSim::setWorkTime(std::function<void(std::chrono::milliseconds)> pass)
{
    std::lock_guard lock(mutex_);
    workTime_ = std::move(pass);
}


void ForumSim::setStampDelay(int minMs, int maxMs, bool staticToo)
{
    std::lock_guard lock(mutex_);
    stampStaticToo_ = staticToo;
    stampDelayMinMs_ = minMs;
    stampDelayMaxMs_ = std::max(minMs, maxMs);
}


// The Date header says when the answer leaves (after the forum's work, if it
// stamps late); it then travels. A clock question may be answered bent.
void ForumSim::setStaticDateShift(int ms)
{
    std::lock_guard lock(mutex_);
    staticShiftMs_ = ms;
}

void ForumSim::setFormlessPages(int seconds)
{
    std::lock_guard lock(mutex_);
    formlessUntil_ = now() + std::chrono::seconds(seconds);
}


void ForumSim::setDateStandingStill(bool on)
{
    std::lock_guard lock(mutex_);
    standingDate_ = on ? httpDate() : std::string();
}


void ForumSim::setPostAnswerDelay(int ms)
{
    std::lock_guard lock(mutex_);
    postAnswerDelayMs_ = ms;
}

void ForumSim::stampDate(const httplib::Request& req, httplib::Response& res)
{
    ClockAnswer bend;
    int stampDelay = 0;
    const bool isStatic = req.path == staticClockPath; // no page runs before its Date
    std::function<void(std::chrono::milliseconds)> workTime;
    {
        workTime = workTime_;
        std::lock_guard lock(mutex_);
        if ((req.method == "HEAD" || req.path == "/") && !clockAnswers_.empty()) {
            bend = clockAnswers_.front();
            clockAnswers_.pop_front();
        }
        if (stampDelayMaxMs_ > 0 && (!isStatic || stampStaticToo_))
            stampDelay = std::uniform_int_distribution<int>(stampDelayMinMs_, stampDelayMaxMs_)(stampRandom_);
        stampDelay += bend.workMs;
        if (req.method == "POST" && req.path == "/plugin.php")
            stampDelay += postAnswerDelayMs_;
        if (!standingDate_.empty() && bend.fixedDate.empty())
            bend.fixedDate = standingDate_;
        if (isStatic)
            bend.shiftMs += staticShiftMs_;
    }
    if (bend.holdMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(bend.holdMs));
    if (stampDelay > 0) {
        if (workTime)
            workTime(std::chrono::milliseconds(stampDelay));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(stampDelay));
    }
    res.headers.erase("Date");
    if (bend.noDate)
        return;
    res.set_header("Date", bend.fixedDate.empty() ? httpDate(std::chrono::milliseconds(bend.shiftMs)) : bend.fixedDate);
}


std::chrono::system_clock::time_point ForumSim::now() const
{
    return std::chrono::system_clock::time_point(sourceNow() + clockOffset_.load());
}


long long ForumSim::forumDay() const
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now().time_since_epoch()).count();
    return (seconds + 8 * 3600) / 86400;
}


void ForumSim::setFault(Fault fault, int slowMs)
{
    std::lock_guard lock(mutex_);
    fault_ = fault;
    slowMs_ = slowMs;
}


std::string ForumSim::httpDate(std::chrono::milliseconds shift) const
{
    const std::time_t t = std::chrono::system_clock::to_time_t(now() + shift);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return buf;
}


void ForumSim::rollDay()
{
    const long long day = forumDay();
    if (day == countedDay_)
        return;
    yesterdayCount_ = countedDay_ == day - 1 ? todayCount_ : 0;
    todayCount_ = 0;
    countedDay_ = day;
}


void ForumSim::setRedirect(const std::string& path, int status, const std::string& location)
{
    std::lock_guard lock(mutex_);
    redirectPath_ = path;
    redirectStatus_ = status;
    redirectLocation_ = location;
}


void ForumSim::setNewConnectionCost(int ms)
{
    std::lock_guard lock(mutex_);
    newConnectionCostMs_ = ms;
}

void ForumSim::setCloseEvery(int answers)
{
    std::lock_guard lock(mutex_);
    closeEvery_ = answers;
    answersSinceClose_ = 0;
}

bool ForumSim::preRoute(const httplib::Request& req, httplib::Response& res)
{
    if (const int delay = oneWayDelayMs_) // the request's way to the forum
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    int setupMs = 0;
    std::function<void(std::chrono::milliseconds)> workTime;
    {
        std::lock_guard lock(mutex_);
        if (clientPortsSeen_.insert(req.remote_port).second)
            setupMs = newConnectionCostMs_;
        workTime = workTime_;
        if (closeEvery_ > 0 && ++answersSinceClose_ % closeEvery_ == 0)
            res.set_header("Connection", "close");
    }
    if (setupMs > 0 && workTime)
        workTime(std::chrono::milliseconds(setupMs));
    else if (setupMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(setupMs));
    Fault fault;
    int slow;
    {
        std::lock_guard lock(mutex_);
        if (!redirectPath_.empty() && req.path == redirectPath_) {
            record(req);
            res.status = redirectStatus_;
            res.set_header("Location", redirectLocation_);
            res.set_content("<html><body>moved</body></html>", "text/html");
            return true;
        }
        if (frontAnswers(req, res))
            return true;
        if (now() < formlessUntil_) {
            record(req);
            res.set_content("<html><head><title>安全检查</title></head><body><p>访问过于频繁，请稍候再试</p></body></html>",
                            "text/html; charset=utf-8");
            return true;
        }
        fault = fault_;
        // Requests that a fault answers are recorded here, before their body
        // is read; the others by their handler, body included.
        if (fault == Fault::LostAnswerAndPages)
            fault = answerMayBeLost(req) ? Fault::LostAnswer : Fault::Error500;
        if (fault != Fault::None && fault != Fault::Slow && fault != Fault::LostAnswer && fault != Fault::EchoPosts
            && fault != Fault::EchoFields)
            record(req);
        slow = slowMs_;
    }
    switch (fault) {
    case Fault::None:
    case Fault::LostAnswer:
    case Fault::LostAnswerAndPages:
    case Fault::EchoPosts: // answered by the route, once the body is read
    case Fault::EchoFields:
        return false;
    case Fault::Slow: {
        // Posts only; the wait ends early when the fault is lifted.
        if (req.method != "POST")
            return false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(slow);
        while (std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::lock_guard lock(mutex_);
            if (fault_ != Fault::Slow)
                break;
        }
        return false;
    }
    case Fault::Error500:
        res.status = 500;
        res.set_content("<html><body>500 Internal Server Error</body></html>", "text/html");
        return true;
    case Fault::NotFound:
        res.status = 404;
        res.set_content("<html><body>404 Not Found</body></html>", "text/html");
        return true;
    case Fault::Huge:
        res.set_content(std::string(20 * 1024 * 1024, 'x'), "text/html");
        return true;
    case Fault::Garbage: {
        std::string junk(4096, '\0');
        std::mt19937 gen(7);
        for (char& c : junk)
            c = static_cast<char>(gen() & 0xFF);
        res.set_content(junk, "text/html");
        return true;
    }
    case Fault::CutShort:
        res.set_content_provider(100000, "text/html", [](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset > 0)
                return false; // drop the connection halfway
            const std::string half(1000, 'y');
            sink.write(half.data(), half.size());
            return true;
        });
        return true;
    }
    return false;
}

} // namespace forumsim
