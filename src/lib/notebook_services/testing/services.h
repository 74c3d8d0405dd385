// Helpers of the notebook-services tests (with the shell's temporary folders and files): stub
// programs and a raw HTTP client that sends request targets exactly as given.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "shell/process.h"
#include "shell/testing/files.h"

namespace notebook_services::testing {

using shell::testing::read_file;
using shell::testing::TempDir;
using shell::testing::write_file;

// A shell script at `path`, made executable.
inline void write_script(const std::filesystem::path& path, std::string_view body) {
  write_file(path, "#!/bin/sh\n" + std::string(body) + "\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// A label of its own for each test, so that tests never share map entries.
inline std::string fresh_label() {
  static std::atomic<int> next{0};
  return "editor-test-" + std::to_string(::getpid()) + "-" + std::to_string(next++);
}

struct Finished {
  std::optional<int> code;
  std::string out, err;
};

// Runs a program to its end with nothing on standard input (held open until
// the program has ended), or with `input` there and then its end.
inline Finished run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                            const std::optional<std::string>& input = std::nullopt) {
  Finished finished;
  auto spawned = shell::spawn({program, args, std::nullopt});
  if (!spawned) {
    finished.err = spawned.error();
    return finished;
  }
  if (input) {
    spawned->child.write(*input);
    spawned->child.close_stdin();
  }
  while (auto event = spawned->events.next()) {
    if (event->kind == shell::ProcessEvent::Kind::Stdout) finished.out += event->data;
    if (event->kind == shell::ProcessEvent::Kind::Stderr) finished.err += event->data;
    if (event->kind == shell::ProcessEvent::Kind::Terminated) finished.code = event->code;
  }
  return finished;
}

struct HttpResponse {
  int status = 0;
  std::string head;  // status line and header lines as received
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

inline int connect_loopback(std::uint16_t port, int family = AF_INET) {
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (family == AF_INET6) {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    address.sin6_addr = in6addr_loopback;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) { ::close(fd); return -1; }
  } else {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) { ::close(fd); return -1; }
  }
  return fd;
}

inline void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Reads one response (framed by Content-Length) from a connection.
inline HttpResponse read_response(int fd, std::string& pending) {
  HttpResponse response;
  char chunk[65536];
  while (pending.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return response;
    pending.append(chunk, static_cast<std::size_t>(n));
  }
  auto end = pending.find("\r\n\r\n");
  response.head = pending.substr(0, end);
  pending.erase(0, end + 4);
  std::istringstream lines(response.head);
  std::string line;
  std::getline(lines, line);
  response.status = std::stoi(line.substr(9, 3));
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto colon = line.find(':');
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    response.headers[name] = line.substr(colon + 2);
  }
  std::size_t length = std::stoull(response.headers["content-length"]);
  while (pending.size() < length) {
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    pending.append(chunk, static_cast<std::size_t>(n));
  }
  response.body = pending.substr(0, length);
  pending.erase(0, length);
  return response;
}

// One request with this exact target on a new connection.
inline HttpResponse http_get(std::uint16_t port, std::string_view target, std::string host = "") {
  if (host.empty()) host = "localhost:" + std::to_string(port);
  int fd = connect_loopback(port);
  if (fd < 0) return {};
  send_all(fd, "GET " + std::string(target) + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
  std::string pending;
  HttpResponse response = read_response(fd, pending);
  ::close(fd);
  return response;
}

}  // namespace notebook_services::testing
