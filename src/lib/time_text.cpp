/*
 * Splits the time into whole seconds, which become the calendar fields, and a nanosecond
 * remainder, which becomes the fraction.
 */
#include "lib/time_text.h"

#include <cstdio>
#include <ctime>

namespace app {

std::string rfc3339_utc(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // floor rounds toward the past, so the remainder stays within 0 to 999,999,999 even before 1970,
  // where a truncating cast would leave it negative.
  auto seconds = floor<std::chrono::seconds>(time);
  long long nanos = duration_cast<nanoseconds>(time - seconds).count();
  std::time_t whole = system_clock::to_time_t(seconds);
  std::tm utc{};
  gmtime_r(&whole, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec);
  std::string out = text;
  if (nanos != 0) {
    if (nanos % 1'000'000 == 0) std::snprintf(text, sizeof text, ".%03lld", nanos / 1'000'000);
    else if (nanos % 1'000 == 0) std::snprintf(text, sizeof text, ".%06lld", nanos / 1'000);
    else std::snprintf(text, sizeof text, ".%09lld", nanos);
    out += text;
  }
  return out + "+00:00";
}

}  // namespace app
