#pragma once
#include <functional>

// Runs a handler; a failure it does not catch itself reaches the standard
// error box and the program goes on.
void guarded(const std::function<void()>& handler);
