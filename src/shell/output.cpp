/*
 * Adds the newline to each text and sends it to standard output or error, unless a sink is
 * installed, which then gets the text without a newline.
 */
#include "shell/output.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "shell/files.h"

namespace shell {
namespace {

std::mutex sink_mutex;
std::function<void(Stream, std::string_view)>& sink() {
  static std::function<void(Stream, std::string_view)> current;
  return current;
}

void write_line(Stream stream, std::string_view text) {
  {
    // The lock stays held while the sink runs, so a sink must not call out_line, err_line or
    // set_output_sink itself: std::mutex is not recursive.
    std::lock_guard lock(sink_mutex);
    if (sink()) {
      sink()(stream, text);
      return;
    }
  }
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  (void)write_all(stream == Stream::out ? STDOUT_FILENO : STDERR_FILENO, line);
}

}  // namespace

void out_line(std::string_view text) { write_line(Stream::out, text); }
void err_line(std::string_view text) { write_line(Stream::err, text); }

void set_output_sink(std::function<void(Stream, std::string_view)> next) {
  std::lock_guard lock(sink_mutex);
  sink() = std::move(next);
}

void fatal(std::string_view message, int status) {
  err_line(message);
  std::_Exit(status);
}

}  // namespace shell
