// A loopback HTTP server for tests that keeps every request's raw bytes and answers as
// the test asks: a status, hanging up without an answer, or never answering at all.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace app::testing {

// One thread accepts, reads and answers one client at a time. `mutex_` guards the recorded
// requests and the chosen answer, which the test's thread shares with it; `held_` needs no lock,
// as only the serving thread touches it until the destructor has joined that thread.
class RecordingServer {
 public:
  enum class Answer { status, hang_up, never };

  RecordingServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the system picks a free one and getsockname reads it back; servers in
    // the same process never clash.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0 || ::pipe2(stop_, O_CLOEXEC) != 0)
      throw std::runtime_error("the recording server could not listen");
    port_ = ntohs(address.sin_port);
    // Started last: the socket already listens and every member, including those declared after
    // `thread_`, is built before serve() uses them.
    thread_ = std::thread([this] { serve(); });
  }
  ~RecordingServer() {
    // The byte makes the pipe readable, which wakes a poll that has no timeout.
    [[maybe_unused]] auto ignored = ::write(stop_[1], "x", 1);
    thread_.join();
    // For a client left without an answer, this close is what ends its wait.
    for (int fd : held_) ::close(fd);
    ::close(listener_);
    ::close(stop_[0]);
    ::close(stop_[1]);
  }

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Applies to each request whose reading ends after this call, until the next call changes it.
  void answer(Answer how, int status = 200, std::string body = "ok") {
    std::lock_guard lock(mutex_);
    how_ = how;
    status_ = status;
    body_ = std::move(body);
  }
  // Every request received so far, each exactly as it came (head and body).
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // False when `limit` passes first. More requests than `count` also satisfy it.
  bool wait_for(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
  }

 private:
  void serve() {
    for (;;) {
      pollfd watched[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(watched, 2, -1) < 0) continue;
      // Looked at before the listener, so once a stop is asked for, clients still queued are not
      // served.
      if (watched[1].revents) return;
      int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::string request = read_request(client);
      Answer how;
      int status;
      std::string body;
      {
        // The request is stored and the answer copied under one lock, so a test that sees the
        // request and then calls answer() changes only later replies.
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        how = how_;
        status = status_;
        body = body_;
      }
      // Waiters wake before the reply is sent: a recorded request does not mean its client has
      // been answered.
      changed_.notify_all();
      if (how == Answer::never) {
        held_.push_back(client);  // open until the server goes
        continue;
      }
      if (how == Answer::status) {
        std::string reply = "HTTP/1.1 " + std::to_string(status) + " Answer\r\nContent-Length: " + std::to_string(body.size()) +
                            "\r\nConnection: close\r\n\r\n" + body;
        // MSG_NOSIGNAL because a client that has already left would otherwise raise SIGPIPE and
        // end the test program.
        [[maybe_unused]] auto sent = ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
      }
      ::close(client);
    }
  }

  static std::string read_request(int client) {
    std::string data;
    char buffer[4096];
    for (;;) {
      auto end = data.find("\r\n\r\n");
      if (end != std::string::npos) {
        std::size_t length = 0;
        auto at = data.find("Content-Length: ");
        // 16 is the length of "Content-Length: ", and stoul stops at the line break after the
        // digits. The `at < end` check keeps the same words inside a body from counting; without
        // the header the length stays 0.
        if (at != std::string::npos && at < end) length = std::stoul(data.substr(at + 16));
        if (data.size() >= end + 4 + length) return data;
      }
      ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
      // The client closed or the read failed: what came so far is recorded as it is.
      if (got <= 0) return data;
      data.append(buffer, static_cast<std::size_t>(got));
    }
  }

  int listener_ = -1;
  int stop_[2] = {-1, -1};
  unsigned short port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> requests_;
  std::vector<int> held_;
  Answer how_ = Answer::status;
  int status_ = 200;
  std::string body_ = "ok";
};

}  // namespace app::testing
