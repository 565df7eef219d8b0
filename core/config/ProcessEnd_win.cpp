#include "core/config/ProcessEnd.h"

#include <cstdio>
#include <cstdlib>

#include <windows.h>

namespace processend {

void now(int status)
{
    std::fflush(nullptr);
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
    std::_Exit(status); // (not reached)
}

} // namespace processend
