// Timing a start from outside: outside release builds, QV_STARTUP_TRACE=1 in the
// environment makes the program write one line per start-up step on standard error,
//   startup-trace <ms since the Unix epoch, to the microsecond> <step>
// (bench/cold-start.ts reads them). Without the variable, and always in a release build,
// nothing is written and the check costs one load.
#pragma once
#include <string_view>

namespace shell {

bool startup_trace_on();
void trace_startup(std::string_view step);

}  // namespace shell
