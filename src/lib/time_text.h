// Time texts the program sends to the maker's services and keeps in the store.
#pragma once
#include <chrono>
#include <string>

namespace app {

// RFC 3339 in UTC: "2025-01-27T09:30:05+00:00", with a fraction only when the second
// has one (3, 6 or 9 digits, the fewest that hold it exactly); never "Z".
std::string rfc3339_utc(std::chrono::system_clock::time_point time);

}  // namespace app
