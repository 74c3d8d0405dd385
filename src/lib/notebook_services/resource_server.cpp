/*
 * Answers HTTP/1.0 and 1.1 requests for files beside a notebook, on loopback sockets that PortCell
 * has already set listening. serve_resources takes the port and the sockets, then stays in
 * accept_forever, which gives each client a detached thread running Connection::serve. That loop
 * reads a head, parses it, drops the body and answers, for as long as the connection is kept. A
 * request must pass the checks on host, target, encoding and private folder before resolve opens a
 * file, which is then streamed from its descriptor. The threads share a slot counter guarded by a
 * mutex and a table of MIME types that does not change once built.
 */
#include "lib/notebook_services/resource_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unordered_map>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "lib/source_file_map.h"
#include "lib/text.h"
#include "shell/startup_trace.h"
#include "shell/output.h"
#include "shell/process.h"

namespace notebook_services {

using app::equals_ignoring_case;
using app::hex_value;
using app::http_date;
using app::is_valid_utf8;
using app::percent_decode;

namespace {

constexpr std::size_t kMaxHeadSize = 64 * 1024;
// A longer body is not read at all: the request is answered and the connection closed.
constexpr std::size_t kMaxDiscardedBody = 1024 * 1024;
// How long an idle kept-alive connection, or a client that stops reading, may
// hold its thread.
constexpr int kIdleSeconds = 5;
constexpr int kStalledSendSeconds = 60;
// From its first byte, a request's head and body must have arrived within this time: a
// client that trickles a byte now and then would otherwise hold its thread for ever.
constexpr std::chrono::seconds kRequestDeadline{10};
constexpr const char* kPlatformMimeTable = "/etc/mime.types";

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// host [":" port], the host a name, an IPv4 address or a bracketed IPv6 address.
bool is_authority(std::string_view authority) {
  // User information is dropped: "user@[::1]:8080" goes on as "[::1]:8080", which gives the host
  // "::1" and the port "8080".
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority, port;
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    // Only a port may follow the bracket, so "[::1]8080" is refused.
    if (!after.empty() && after.front() != ':') return false;
    if (!after.empty()) port = after.substr(1);
    if (host.empty() || !std::all_of(host.begin(), host.end(), [](char c) {
          return hex_value(c) >= 0 || c == ':' || c == '.';
        }))
      return false;
  } else {
    if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
    }
    if (!std::all_of(host.begin(), host.end(), [](char c) {
          return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '%' ||
                 std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
        }))
      return false;
  }
  // all_of holds for an empty range, so a missing or empty port passes.
  return std::all_of(port.begin(), port.end(), is_digit);
}

struct TextAnswer {
  int status;
  // Views a string literal, which lives as long as the program.
  std::string_view body;
};
constexpr TextAnswer kBadRequest{400, "Bad request"};
constexpr TextAnswer kForbidden{403, "Forbidden"};
constexpr TextAnswer kNotFound{404, "File not found"};

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    default: return "Not Found";
  }
}

// An open regular file chosen for a request, or the text answer instead.
struct Resolved {
  int fd = -1;
  struct stat info {};
  // Taken from the request and not from the link's target, so a link "data.csv" to a file "blob"
  // is still sent as CSV.
  std::string name;  // the requested name, for the content type
  std::optional<TextAnswer> refusal;
};

// Compares whole segments, so "a/../b" is caught while "a..b" and "..." pass.
bool has_dot_dot_segment(std::string_view rest) {
  std::size_t start = 0;
  while (true) {
    auto end = rest.find('/', start);
    if (rest.substr(start, end == std::string_view::npos ? end : end - start) == "..") return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

// The file of the request path, opened only when it really lies inside the
// chosen folder: links that stay inside work, links that lead out (or into
// ".quorvalent" other than its cache) are answered as not found.
Resolved resolve(const std::string& decoded, const std::filesystem::path& worker) {
  Resolved resolved;
  std::string_view path = decoded;
  // For a path of slashes only, find_first_not_of gives npos; std::min turns it into the size, so
  // substr yields an empty text instead of throwing.
  std::string_view unslashed = path.substr(std::min(path.find_first_not_of('/'), path.size()));
  std::string label(unslashed.substr(0, unslashed.find('/')));

  std::filesystem::path folder = worker;
  std::string_view rest = unslashed;
  // A label with a known notebook file selects that file's folder. Any other first segment is an
  // ordinary part of a path below the worker folder.
  if (auto file = app::get_source_file(label); file && !file->parent_path().empty()) {
    folder = file->parent_path();
    // Every leading "/L/" goes: /L/L/data.csv is data.csv, while /L stays /L.
    std::string prefix = "/" + label + "/";
    // Each round removes "/L" and leaves the next slash: "/L/L/data.csv" becomes "/L/data.csv",
    // then "/data.csv". If anything was removed, the last slash goes too, leaving "data.csv". A
    // bare "/L" keeps its slash and is refused below.
    rest = path;
    while (rest.substr(0, prefix.size()) == prefix) rest.remove_prefix(prefix.size() - 1);
    if (rest.size() != path.size()) rest.remove_prefix(1);
  }

  auto slash = rest.rfind('/');
  resolved.name = std::string(slash == std::string_view::npos ? rest : rest.substr(slash + 1));
  // An absolute right side would replace the folder when the paths are joined, and realpath reads
  // a C string that ends at the first NUL. Both must therefore be refused before the join.
  if ((!rest.empty() && rest.front() == '/') || has_dot_dot_segment(rest) ||
      rest.find('\0') != std::string_view::npos) {
    resolved.refusal = kNotFound;
    return resolved;
  }

  // realpath follows every link and returns null for a path that does not exist. The root goes
  // through it too, since a folder reached by a link would otherwise not match the start of the
  // file's real path.
  std::unique_ptr<char, decltype(&std::free)> root(::realpath(folder.c_str(), nullptr), &std::free);
  std::unique_ptr<char, decltype(&std::free)> real(
      ::realpath((folder / std::filesystem::path(rest)).c_str(), nullptr), &std::free);
  if (!root || !real) {
    resolved.refusal = kNotFound;
    return resolved;
  }
  std::string_view root_text = root.get(), real_text = real.get();
  // With "/" as the root, the slash expected after the prefix is already part of it. The empty
  // text makes "/etc/x" fit the test below.
  if (root_text == "/") root_text = "";
  // The character after the prefix must be a slash: with the root "/a/nb", the file "/a/nb2/x"
  // shares the prefix but lies outside.
  bool inside = real_text.substr(0, root_text.size()) == root_text &&
                (real_text.size() == root_text.size() || real_text[root_text.size()] == '/');
  if (!inside || is_quorvalent_path_forbidden(real_text.substr(root_text.size()))) {
    resolved.refusal = kNotFound;
    return resolved;
  }
  // O_NONBLOCK: a FIFO must not hang the connection; regular files ignore it.
  int fd = ::open(real.get(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
  // fstat looks at the opened descriptor, so size and type belong to the file that will be sent
  // even if the name changes meanwhile. Folders and devices are refused here.
  if (fd < 0 || ::fstat(fd, &resolved.info) != 0 || !S_ISREG(resolved.info.st_mode)) {
    if (fd >= 0) ::close(fd);
    resolved.refusal = kNotFound;
    return resolved;
  }
  resolved.fd = fd;
  return resolved;
}

struct Request {
  std::string method;
  std::string target;
  bool http10 = false;
  // A list, because a missing or repeated Host header is answered differently from a single wrong
  // one.
  std::vector<std::string> hosts;
  std::optional<std::size_t> content_length;
  // Set by any Transfer-Encoding header, whatever its value; such a body is never read.
  bool chunked = false;
  bool close = false;
  bool keep_alive = false;
};

// For blank text the first step empties the view. find_last_not_of then gives npos, npos + 1 wraps
// to 0, and nothing more is removed.
std::string_view trim(std::string_view text) {
  text.remove_prefix(std::min(text.find_first_not_of(" \t"), text.size()));
  text.remove_suffix(text.size() - (text.find_last_not_of(" \t") + 1));
  return text;
}

// Parses the request line and the header lines; false when they are not HTTP/1.x.
bool parse_head(std::string_view head, Request& request) {
  std::vector<std::string_view> lines;
  while (!head.empty()) {
    auto end = head.find('\n');
    // At the last line end is npos, so substr takes all that remains.
    std::string_view line = head.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    head.remove_prefix(end + 1);
  }
  if (lines.empty()) return false;
  std::string_view line = lines.front();
  auto first = line.find(' ');
  auto last = line.rfind(' ');
  // Two separate spaces are needed, with a method before the first. "GET /" has one, so first
  // equals last and the line is refused.
  if (first == std::string_view::npos || first == last || first == 0) return false;
  request.method = std::string(line.substr(0, first));
  request.target = std::string(line.substr(first + 1, last - first - 1));
  std::string_view version = line.substr(last + 1);
  if (version == "HTTP/1.0") request.http10 = true;
  else if (version != "HTTP/1.1") return false;
  // The target lies between the first and the last space, so a line with extra spaces leaves one
  // inside it and is refused here.
  if (request.target.find(' ') != std::string::npos) return false;

  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string_view header = lines[i];
    if (header.empty()) continue;
    auto colon = header.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string_view name = header.substr(0, colon);
    // Also refuses a folded header, whose continuation line begins with a blank.
    if (name.find_first_of(" \t") != std::string_view::npos) return false;
    std::string_view value = trim(header.substr(colon + 1));
    if (equals_ignoring_case(name, "host")) {
      request.hosts.emplace_back(value);
    } else if (equals_ignoring_case(name, "content-length")) {
      // Eighteen digits fit in 64 bits, so stoull cannot overflow. The digit test rules out signs
      // and lists such as "5, 5".
      if (value.empty() || !std::all_of(value.begin(), value.end(), is_digit) || value.size() > 18) return false;
      std::size_t length = std::stoull(std::string(value));
      // A repeated length is accepted only when it agrees; otherwise the end of the body would be
      // in doubt.
      if (request.content_length && *request.content_length != length) return false;
      request.content_length = length;
    } else if (equals_ignoring_case(name, "transfer-encoding")) {
      request.chunked = true;
    } else if (equals_ignoring_case(name, "connection")) {
      std::string_view tokens = value;
      // The value is a comma-separated list, and "keep-alive, close" sets both flags.
      while (!tokens.empty()) {
        auto comma = tokens.find(',');
        std::string_view token = trim(tokens.substr(0, comma));
        if (equals_ignoring_case(token, "close")) request.close = true;
        if (equals_ignoring_case(token, "keep-alive")) request.keep_alive = true;
        if (comma == std::string_view::npos) break;
        tokens.remove_prefix(comma + 1);
      }
    }
  }
  return true;
}

class Connection {
 public:
  // Takes ownership of the descriptor, which the destructor closes. A send that stays blocked for
  // the time set here fails, and that ends the connection.
  Connection(int fd, std::uint16_t port) : fd_(fd), port_(port) {
    timeval stalled{kStalledSendSeconds, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &stalled, sizeof stalled);
    // Each answer is written whole (the head marked as having more to come), so
    // Nagle's wait for an acknowledgement only adds latency.
    int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  ~Connection() { ::close(fd_); }

  void serve(const std::filesystem::path& worker) {
    while (true) {
      // Bytes already here belong to the next request, whose clock starts now.
      deadline_.reset();
      if (!buffer_.empty()) deadline_ = Clock::now() + kRequestDeadline;
      std::string head;
      if (!read_head(head)) return;
      Request request;
      if (!parse_head(head, request)) {
        send_text(kBadRequest, false, true);
        return;
      }
      // HTTP/1.1 keeps the connection unless told to close; HTTP/1.0 closes unless asked to keep
      // it. "close" wins over "keep-alive" in both.
      bool keep = request.http10 ? request.keep_alive && !request.close : !request.close;
      // A body left unread would be taken for the next request's head, so the connection must end
      // after this answer. A shorter body is removed from the buffer before answering.
      if (request.chunked || request.content_length.value_or(0) > kMaxDiscardedBody) keep = false;
      else if (!discard(request.content_length.value_or(0))) return;
      bool head_only = request.method == "HEAD";
      if (!answer(request, worker, head_only, keep) || !keep) return;
    }
  }

 private:
  bool read_head(std::string& head) {
    while (true) {
      // Empty lines before a request line are allowed (some clients send one after a body).
      buffer_.erase(0, std::min(buffer_.find_first_not_of("\r\n"), buffer_.size()));
      auto end = buffer_.find("\r\n\r\n");
      std::size_t skip = 4;
      // npos is the largest value, so the comparison also works when no CRLF ending was found.
      // Whichever blank line comes first ends the head.
      if (auto bare = buffer_.find("\n\n"); bare != std::string::npos && bare < end) {
        end = bare;
        skip = 2;
      }
      if (end != std::string::npos) {
        head = buffer_.substr(0, end);
        buffer_.erase(0, end + skip);
        return true;
      }
      // Tested only while the head has no end yet, so it bounds how much a client can make the
      // buffer grow.
      if (buffer_.size() > kMaxHeadSize) {
        send_text(kBadRequest, false, true);
        return false;
      }
      if (!receive()) return false;
    }
  }

  // Waits for more bytes: up to the idle time before a request has begun, up to the
  // request's deadline after.
  bool receive() {
    pollfd readable{fd_, POLLIN, 0};
    int ready;
    do {
      auto wait = std::chrono::milliseconds(kIdleSeconds * 1000);
      if (deadline_) {
        // Rounded up, because a remaining 0.4 ms cut down to 0 would end the request before its
        // deadline. The wait is worked out again after each interrupted poll, so signals do not
        // extend it.
        wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - Clock::now());
        if (wait.count() <= 0) return false;
      }
      ready = ::poll(&readable, 1, static_cast<int>(wait.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return false;
    std::array<char, 16 * 1024> chunk;
    ssize_t n;
    // MSG_DONTWAIT keeps the thread from blocking, beyond the wait above, if poll reported data
    // that is no longer there. recv then fails and the connection ends.
    do n = ::recv(fd_, chunk.data(), chunk.size(), MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    buffer_.append(chunk.data(), static_cast<std::size_t>(n));
    if (!deadline_) deadline_ = Clock::now() + kRequestDeadline;
    return true;
  }

  // Removes exactly length bytes; anything after them is the start of the next request and stays
  // in the buffer.
  bool discard(std::size_t length) {
    while (buffer_.size() < length)
      if (!receive()) return false;
    buffer_.erase(0, length);
    return true;
  }

  // The port is part of the match: on port 8123 "localhost:8123" passes, while "localhost" alone
  // does not. Letter case is ignored.
  bool host_allowed(const Request& request) const {
    if (request.hosts.size() != 1) return false;
    std::string port = ":" + std::to_string(port_);
    for (std::string_view allowed : {"localhost", "127.0.0.1", "[::1]"})
      if (equals_ignoring_case(request.hosts.front(), std::string(allowed) + port)) return true;
    return false;
  }

  bool answer(const Request& request, const std::filesystem::path& worker, bool head_only, bool keep) {
    // Any web page can make the browser send requests here under a name of its
    // own that resolves to this machine; only our own origin's host is answered.
    if (request.hosts.size() != 1) return send_text(kBadRequest, head_only, !keep);
    if (!host_allowed(request)) return send_text(kForbidden, head_only, !keep);
    auto path = target_path(request.target);
    if (!path) return send_text(kBadRequest, head_only, !keep);
    // Decoded once, and every later check works on this text, so an encoded "%2e%2e" is seen as
    // "..". An empty path counts as "/".
    std::string decoded = percent_decode(path->empty() ? "/" : *path);
    if (!is_valid_utf8(decoded)) return send_text(kBadRequest, head_only, !keep);
    // Looks at the path as requested and answers 403. resolve repeats the test on the real path,
    // where links have been followed, and answers 404.
    if (is_quorvalent_path_forbidden(decoded)) return send_text(kForbidden, head_only, !keep);
    Resolved file = resolve(decoded, worker);
    if (file.refusal) return send_text(*file.refusal, head_only, !keep);
    if (shell::startup_trace_on()) shell::trace_startup("serving " + decoded);
    bool sent = send_file(file, head_only, !keep);
    ::close(file.fd);
    return sent;
  }

  std::string status_line(int status) const {
    return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason_phrase(status)) + "\r\n";
  }

  // Ends the head with the blank line, so it must come last. For HEAD the length is still that of
  // the body left out.
  static std::string closing_headers(std::size_t length, bool close) {
    std::string headers = "Content-Length: " + std::to_string(length) + "\r\n";
    headers += "Date: " + http_date(std::time(nullptr)) + "\r\n";
    if (close) headers += "Connection: close\r\n";
    return headers + "\r\n";
  }

  bool send_text(const TextAnswer& text, bool head_only, bool close) {
    std::string message = status_line(text.status) + "Content-Type: text/plain; charset=UTF-8\r\n" +
                          closing_headers(text.body.size(), close);
    if (!head_only) message += text.body;
    return send_all(message);
  }

  bool send_file(const Resolved& file, bool head_only, bool close) {
    auto size = static_cast<std::size_t>(file.info.st_size);
    std::string head = status_line(200) + "Last-Modified: " + http_date(file.info.st_mtim.tv_sec) +
                       "\r\nContent-Type: " + std::string(content_type_for(file.name)) + "\r\n" +
                       closing_headers(size, close);
    // MSG_MORE lets the head share a packet with the start of the file. It is left out when no
    // body follows, because the kernel would then hold the head back for data that never comes.
    if (!send_all(head, head_only || size == 0 ? 0 : MSG_MORE)) return false;
    if (head_only) return true;
    off_t offset = 0;
    while (static_cast<std::size_t>(offset) < size) {
      // sendfile advances offset by what it sent, so the loop goes on after a partial write. The
      // size was fixed when the file was opened, so bytes appended later are not sent.
      ssize_t n = ::sendfile(fd_, file.fd, &offset, std::min<std::size_t>(size - offset, 1 << 20));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return report_failure(errno);
      // The file shrank while it was sent: the promised length cannot be kept.
      if (n == 0) return false;
    }
    return true;
  }

  // send may take only part of the bytes; the view shrinks by that much until nothing is left.
  bool send_all(std::string_view bytes, int flags = 0) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | flags);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return report_failure(errno);
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // The result is false in every case, so that callers can return it directly and thereby end the
  // connection.
  static bool report_failure(int error) {
    shell::err_line("unable to respond: " + shell::describe_errno(error));
    return false;
  }

  using Clock = std::chrono::steady_clock;

  int fd_;
  std::uint16_t port_;
  // Bytes received but not yet used. It outlives a single request, so requests sent back to back
  // are not lost.
  std::string buffer_;
  std::optional<Clock::time_point> deadline_;  // of the request being read; none while idle
};

// The connections being served. Past the cap, new ones wait in the listening socket's
// queue until one ends, so a flood of connections costs threads only up to the cap.
struct ConnectionSlots {
  std::mutex mutex;
  std::condition_variable freed;
  std::size_t busy = 0;
};

void accept_forever(const std::vector<int>& sockets, const std::filesystem::path& worker, std::uint16_t port) {
  std::vector<pollfd> polled;
  for (int fd : sockets) polled.push_back({fd, POLLIN, 0});
  // Shared ownership, because the detached threads hold the slots independently of this function.
  auto slots = std::make_shared<ConnectionSlots>();
  while (true) {
    {
      // Waiting before poll avoids a busy loop: at the cap, a pending connection would make poll
      // return at once every time.
      std::unique_lock lock(slots->mutex);
      slots->freed.wait(lock, [&] { return slots->busy < kMaxConnections; });
    }
    if (::poll(polled.data(), polled.size(), -1) < 0) continue;
    for (auto& entry : polled) {
      if (!(entry.revents & POLLIN)) continue;
      {
        // One poll can report several sockets, and an accept on the first may have used the last
        // slot. The connection stays queued and the next poll reports it again. Only this thread
        // raises the count, so it cannot grow between this test and the increment below.
        std::lock_guard lock(slots->mutex);
        if (slots->busy >= kMaxConnections) break;
      }
      int client = ::accept4(entry.fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        // Out of descriptors or memory: give the system a moment instead of spinning.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      // A thread per connection, so that a kept-alive connection of one frame
      // never holds back the requests of another.
      {
        // Counted before the thread starts, since a quick thread could otherwise release first and
        // wrap the unsigned count below zero.
        std::lock_guard lock(slots->mutex);
        ++slots->busy;
      }
      // Captures slots by value. The lock is dropped before notifying, so the woken thread does
      // not have to wait for it; one notification is enough, as only the accept loop waits.
      auto release = [slots] {
        {
          std::lock_guard lock(slots->mutex);
          --slots->busy;
        }
        slots->freed.notify_one();
      };
      try {
        // The temporary Connection is destroyed at the end of its statement, so the descriptor is
        // closed before the slot is freed. If no thread can be started, this body never runs and
        // the handler below does both instead.
        std::thread([client, port, worker, release] {
          Connection(client, port).serve(worker);
          release();
        }).detach();
      } catch (const std::system_error&) {
        ::close(client);
        release();
      }
    }
  }
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lower_case(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// The platform's table of types by extension, read once: for each extension the first
// type that lists it. A video, a PDF or a font beside a notebook then shows in the frame
// instead of arriving as a download.
const std::unordered_map<std::string, std::string>& platform_types() {
  // Never freed, so detached threads can go on reading it while the process exits. C++ lets just
  // one thread run this initialiser and makes the others wait. If the file cannot be opened, the
  // map stays empty.
  static const auto* table = [] {
    auto* types = new std::unordered_map<std::string, std::string>;
    std::ifstream in(kPlatformMimeTable);
    for (std::string line; std::getline(in, line);) {
      // The line "video/mp4 mp4 mp4v # x" loses its comment and yields the type, then two
      // extensions. emplace leaves an existing key alone, which is how the first type listed wins.
      std::istringstream fields(line.substr(0, line.find('#')));
      std::string type, extension;
      if (!(fields >> type) || type.find('/') == std::string::npos) continue;
      while (fields >> extension) types->emplace(lower_case(extension), type);
    }
    return types;
  }();
  return *table;
}

}  // namespace

void serve_resources(std::filesystem::path worker) { serve_resources(std::move(worker), PORT); }

// Does not return once serving has begun, so the caller needs a thread for it. It returns early
// when no port could be picked or when the sockets were already taken.
void serve_resources(std::filesystem::path worker, PortCell& port_cell) {
  // sendfile has no counterpart to MSG_NOSIGNAL, so a client that has gone away would raise
  // SIGPIPE there.
  shell::ignore_sigpipe();
  std::uint16_t port;
  std::vector<int> sockets;
  try {
    port = port_cell.get();
    sockets = port_cell.take_sockets();
  } catch (const std::runtime_error& failure) {
    shell::err_line(failure.what());
    return;
  }
  // The cell hands its sockets over once, so a second server on the same cell gets the port but
  // nothing to accept on.
  if (sockets.empty()) {
    shell::err_line("Unable to spawn server: the port's sockets are already served");
    return;
  }
  shell::out_line("resource server: http://localhost:" + std::to_string(port));
  accept_forever(sockets, worker, port);
}

// The first ".quorvalent" segment decides: it is allowed only when the next segment is exactly
// "cache". ".quorvalent/cache/a" gives false; ".quorvalent", ".quorvalent/" and
// "x/.quorvalent/cached" give true. Whole segments are compared, so "my.quorvalent" is an ordinary
// name.
bool is_quorvalent_path_forbidden(std::string_view path) {
  std::size_t start = 0;
  while (true) {
    auto end = path.find('/', start);
    std::string_view segment = path.substr(start, end == std::string_view::npos ? end : end - start);
    if (segment == ".quorvalent") {
      if (end == std::string_view::npos) return true;
      auto next_end = path.find('/', end + 1);
      return path.substr(end + 1, next_end == std::string_view::npos ? next_end : next_end - end - 1) != "cache";
    }
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

// Returns the path still percent-encoded and without query or fragment, or nothing for a malformed
// target. An empty result is valid and stands for a target that names no path.
std::optional<std::string> target_path(std::string_view target) {
  // Only visible ASCII may appear in a request target.
  if (!std::all_of(target.begin(), target.end(), [](char c) { return c > 0x20 && c < 0x7f; }))
    return std::nullopt;
  auto cut = [](std::string_view rest) { return std::string(rest.substr(0, rest.find_first_of("?#"))); };
  // "/a.csv?v=1#top" becomes "/a.csv".
  if (target.empty() || target.front() == '/') return cut(target);
  if (target == "*") return std::string("*");
  // absolute-form: scheme "://" authority path
  auto colon = target.find(':');
  if (colon != std::string_view::npos && colon > 0 && is_alpha(target.front()) &&
      target.substr(colon, 3) == "://" &&
      std::all_of(target.begin(), target.begin() + static_cast<std::ptrdiff_t>(colon),
                  [](char c) { return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.'; })) {
    std::string_view rest = target.substr(colon + 3);
    auto path_start = std::min(rest.find_first_of("/?#"), rest.size());
    if (!is_authority(rest.substr(0, path_start))) return std::nullopt;
    return cut(rest.substr(path_start));
  }
  // authority-form (CONNECT): host ":" port, which names no path.
  if (colon != std::string_view::npos && is_authority(target)) return std::string();
  return std::nullopt;
}

std::string_view content_type_for(std::string_view file_name) {
  // Looked up before the platform's table, so these types are the same on every machine.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kTypes{{
      {"html", "text/html"},
      {"htm", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "application/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"wasm", "application/wasm"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"woff2", "font/woff2"},
      {"txt", "text/plain"},
      {"csv", "text/csv"},
      {"tsv", "text/tab-separated-values"},
      {"parquet", "application/vnd.apache.parquet"},
      {"bin", "application/octet-stream"},
      {"arrow", "application/octet-stream"},
  }};
  // The last dot counts, so "a.tar.gz" is looked up as "gz". A name such as ".profile" starts with
  // its only dot and has no extension.
  auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  std::string_view extension = file_name.substr(dot + 1);
  for (const auto& [known, type] : kTypes)
    if (equals_ignoring_case(extension, known)) return type;
  auto& platform = platform_types();
  // The returned view points into the map, which stays valid because the table is never freed or
  // changed.
  if (auto found = platform.find(lower_case(extension)); found != platform.end()) return found->second;
  return "application/octet-stream";
}

}  // namespace notebook_services
