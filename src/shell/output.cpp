#include "shell/output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

namespace shell {
namespace {

std::mutex sink_mutex;
std::function<void(Stream, std::string_view)>& sink() {
  static std::function<void(Stream, std::string_view)> current;
  return current;
}

void write_line(Stream stream, std::string_view text) {
  {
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
  const int fd = stream == Stream::out ? STDOUT_FILENO : STDERR_FILENO;
  const char* data = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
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
