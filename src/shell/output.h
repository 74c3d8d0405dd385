// Whole lines on standard output and standard error. Each line goes out in one
// write(), so lines from many threads never interleave. Tests can take the lines.
#pragma once
#include <functional>
#include <string_view>

namespace shell {

enum class Stream { out, err };

void out_line(std::string_view text);
void err_line(std::string_view text);

// Sends every later line to `sink` instead of the streams; an empty function restores them.
void set_output_sink(std::function<void(Stream, std::string_view)> sink);

// Writes one line to standard error and ends the process with `status` at once, without
// running destructors (other threads may still be running). Every "stops the process"
// case of the program goes through here.
[[noreturn]] void fatal(std::string_view message, int status = 101);

}  // namespace shell
