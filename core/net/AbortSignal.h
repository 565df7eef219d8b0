#pragma once
#include <atomic>
#include <mutex>

typedef void CURLM;

// Ends the exchange under way at once, from any thread, and refuses every
// later one: quitting the program never waits for a slow forum.
class AbortSignal {
public:
    void abort();
    bool aborted() const { return aborted_.load(); }

    // The transfer that abort() must wake (HttpRequest only).
    void attach(CURLM* multi);
    void detach();

private:
    std::atomic<bool> aborted_{false};
    std::mutex mutex_;
    CURLM* multi_ = nullptr;
};
