#pragma once
// How our programs end once their own work is done: every file written and
// closed, every object of ours destroyed, the output flushed. The process
// then ends at once, without the libraries' own tear-down.
//
// Windows (ProcessEnd_win.cpp): with the MinGW runtime the C++ thread-local
// objects of the main thread (Qt Core keeps its adopted main thread's data
// in them) are destroyed inside libstdc++'s DLL detach, after Qt6Core.dll
// has already torn down its globals. A process that held a forum session
// with a login then blocked there for good (seen under Wine: the main
// thread waiting on a condition inside libstdc++-6.dll's PROCESS_DETACH,
// right after Qt6Core.dll's), and the window's process did the same once
// its window had closed (still there half a minute later). Even ExitProcess runs that detach code, and ExitThread
// from the main thread was seen to as well; only TerminateProcess skips it.
// Linux and other Unix systems (ProcessEnd_unix.cpp): _Exit, which skips
// the crypto libraries' and ICU's tear-down (a third as long again as a
// check-in).
namespace processend {

[[noreturn]] void now(int status);

} // namespace processend
