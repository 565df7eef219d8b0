#pragma once
#include <ctime>

#ifdef _WIN32
// Windows' C library has the same thing under another name.
inline std::tm* gmtime_r(const std::time_t* t, std::tm* out) { return gmtime_s(out, t) == 0 ? out : nullptr; }
#endif
// The simulated forum's own text helpers (inside its library only).
#include "forumsim/ForumSim.h"

#include <cstdint>
#include <string>

namespace httplib {
struct Request;
}

namespace forumsim::detail {

std::string convert(const std::string& in, const char* to, const char* from, bool* ok);
std::string hex8(std::uint64_t v);
std::uint64_t fnv1a(const std::string& s);
std::string cookie(const httplib::Request& req, const std::string& name);
std::string percentDecode(const std::string& s);
std::string levelFor(int days, int* left, std::string* next);
std::string htmlHead(const std::string& title, Charset charset);
std::string messagePage(const std::string& message);
std::string memberHeader(const Member& m, const std::string& formhash);

} // namespace forumsim::detail
