#include "core/net/AbortSignal.h"

#include <curl/curl.h>

void AbortSignal::abort()
{
    aborted_ = true;
    std::lock_guard lock(mutex_);
    if (multi_)
        curl_multi_wakeup(multi_);
}

void AbortSignal::attach(CURLM* multi)
{
    std::lock_guard lock(mutex_);
    multi_ = multi;
}

void AbortSignal::detach()
{
    std::lock_guard lock(mutex_);
    multi_ = nullptr;
}
