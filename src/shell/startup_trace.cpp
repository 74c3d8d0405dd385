/*
 * Decides once whether start-up tracing is on and, if so, writes each step with a wall-clock stamp
 * to standard error.
 */
#include "shell/startup_trace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "settings.h"
#include "shell/output.h"

namespace shell {

bool startup_trace_on() {
  if constexpr (settings::releaseBuild) return false;
  // Evaluated on the first call only; later changes to the environment have no effect. Unset,
  // empty and "0" all mean off.
  static const bool on = [] {
    const char* value = std::getenv("QV_STARTUP_TRACE");
    return value && *value && std::string_view(value) != "0";
  }();
  return on;
}

void trace_startup(std::string_view step) {
  if (!startup_trace_on()) return;
  using namespace std::chrono;
  // Dividing whole microseconds by 1000.0 keeps three decimals: 1234567 becomes "1234.567".
  const double ms = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() / 1000.0;
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%.3f", ms);
  err_line(std::string("startup-trace ") + stamp + " " + std::string(step));
}

}  // namespace shell
