#include "core/config/ProcessEnd.h"

#include <cstdio>
#include <cstdlib>

namespace processend {

void now(int status)
{
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace processend
