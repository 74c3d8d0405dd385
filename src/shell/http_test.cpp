/*
 * Drives `shell::http::request` against servers on the loopback address and checks what the caller
 * hears. A raw socket server plays back exact bytes where the shape of the response matters;
 * httplib servers answer where the method, the body or the timing does. `Heard` records the heads
 * and the body of one transfer for the checks that follow it.
 */
#include "shell/http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Answers one connection with exactly `response`, whatever was asked, then hangs up.
class RawServer {
 public:
  // Listens before the thread starts, so a client may connect as soon as the constructor returns:
  // the connection waits in the backlog until `accept` takes it.
  explicit RawServer(std::string response) : response_(std::move(response)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, which lets the system pick a free one; `getsockname` then writes the
    // chosen port back into `address`.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener_, 1) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      throw std::runtime_error("the raw server could not listen");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      std::string request;
      char buffer[4096];
      // Reads up to the blank line that ends the request head. Closing the socket with unread
      // input could reset the connection and lose the response on its way.
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      [[maybe_unused]] auto sent = ::write(fd, response_.data(), response_.size());
      ::close(fd);
    });
  }
  // The thread sits in `accept` until someone connects, so a test has to make its one connection
  // or this join does not return.
  ~RawServer() {
    thread_.join();
    ::close(listener_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  std::string response_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// Collects what one transfer delivers. The callbacks hold `this`, so the object must stay in place
// until the request has returned; the body callback returns true to let the transfer run on.
struct Heard {
  std::vector<shell::http::Head> heads;
  std::string body;
  shell::http::Receiver receiver() {
    shell::http::Receiver receiver;
    receiver.head = [this](const shell::http::Head& head) { heads.push_back(head); };
    receiver.body = [this](std::string_view piece) {
      body.append(piece);
      return true;
    };
    return receiver;
  }
};

// Both responses must give exactly one head. In the first, the 100 head is below 200 and is
// dropped, and the 200 status line starts a fresh one; the spaces around its header value are
// trimmed. In the second, `X-Late` comes after the head's blank line and the zero-length chunk, so
// it must neither join the head nor produce another.
TEST(HttpRequest, OnlyRealHeadsReachTheCaller) {
  struct Case {
    const char* name;
    std::string response;
    std::string body;
  } cases[] = {
      {"an interim head first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 Fine\r\nX-Seen:   spaced  \r\nContent-Length: 2\r\n\r\nok",
       "ok"},
      {"trailer fields after a chunked body",
       "HTTP/1.1 200 Fine\r\nX-Seen: spaced\r\nTransfer-Encoding: chunked\r\nTrailer: X-Late\r\n\r\n"
       "5\r\nhello\r\n0\r\nX-Late: 1\r\n\r\n",
       "hello"},
  };
  for (const auto& c : cases) {
    RawServer server(c.response);
    shell::http::Request get;
    get.url = server.url();
    Heard heard;
    auto outcome = shell::http::request(get, heard.receiver());
    EXPECT_TRUE(outcome.completed()) << c.name << ": " << outcome.failure;
    EXPECT_EQ(outcome.status, 200) << c.name;
    // Ends the test on a mismatch, because the lines below index into the list.
    ASSERT_EQ(heard.heads.size(), 1u) << c.name;
    EXPECT_EQ(heard.heads[0].status, 200) << c.name;
    EXPECT_EQ(heard.heads[0].status_text, "Fine") << c.name;
    ASSERT_FALSE(heard.heads[0].headers.empty()) << c.name;
    EXPECT_EQ(heard.heads[0].headers[0], (std::pair<std::string, std::string>{"X-Seen", "spaced"})) << c.name;
    EXPECT_EQ(heard.body, c.body) << c.name;
  }
}

TEST(HttpRequest, TheMethodIsSentAsNamedWithOrWithoutABody) {
  httplib::Server server;
  // Sends the method back both in a header and in the body, since a HEAD response has no body to
  // show it.
  auto echo = [](const httplib::Request& req, httplib::Response& res) {
    res.set_header("X-Method", req.method);
    res.set_content(req.method + " " + req.body, "text/plain");
  };
  // httplib also routes HEAD requests to the GET handlers, so this one serves both.
  server.Get("/echo", echo);
  server.Post("/echo", echo);
  server.Put("/echo", echo);
  // Binding on this thread makes the port known before the first request is built.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  struct Case {
    const char* method;
    std::optional<std::string> body;
    std::optional<std::string> answer;  // none: the server reads no body for this method
  } cases[] = {
      {"GET", std::nullopt, "GET "},
      {"GET", "a body", std::nullopt},
      {"POST", "posted", "POST posted"},
      {"PUT", "put", "PUT put"},
      {"HEAD", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    shell::http::Request request;
    request.method = c.method;
    request.url = "http://127.0.0.1:" + std::to_string(port) + "/echo";
    request.body = c.body;
    Heard heard;
    auto outcome = shell::http::request(request, heard.receiver());
    EXPECT_TRUE(outcome.completed()) << c.method << ": " << outcome.failure;
    ASSERT_EQ(heard.heads.size(), 1u) << c.method;
    bool method_seen = false;
    for (const auto& [name, value] : heard.heads[0].headers)
      method_seen = method_seen || (name == "X-Method" && value == c.method);
    EXPECT_TRUE(method_seen) << c.method;
    // For a GET with a body only the method is checked, through the header.
    if (c.answer) {
      EXPECT_EQ(heard.body, *c.answer) << c.method;
    }
  }
  server.stop();
  serving.join();
}

// Covers both ways of stopping: `stopped` returning true while no answer has come, and the body
// callback returning false while data streams.
TEST(HttpRequest, TheCallerStopsATransferThatWaitsOrStreams) {
  httplib::Server server;
  std::mutex mutex;
  std::condition_variable released;
  bool done = false;
  server.Get("/never", [&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lock(mutex);
    // Holds the answer back until the test ends, but for 10 seconds at most, so the handler cannot
    // block the server for good.
    released.wait_for(lock, 10s, [&] { return done; });
    res.set_content("late", "text/plain");
  });
  server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
    // One MiB, far more than curl hands over in a single call, so the transfer is still running
    // when the first piece is refused.
    res.set_content(std::string(1 << 20, 'x'), "application/octet-stream");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);

  shell::http::Request waiting;
  waiting.url = origin + "/never";
  std::atomic<bool> stop{false};
  shell::http::Receiver stoppable;
  stoppable.stopped = [&] { return stop.load(); };
  std::thread stopper([&] {
    std::this_thread::sleep_for(200ms);
    stop = true;
  });
  const auto started = std::chrono::steady_clock::now();
  auto stopped = shell::http::request(waiting, stoppable);
  stopper.join();
  EXPECT_FALSE(stopped.completed());
  // The flag is set after 200 ms and the server would answer only after 10 s, so ending within 5 s
  // shows that the callback cut the wait short.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

  shell::http::Request big;
  big.url = origin + "/big";
  int pieces = 0;
  shell::http::Receiver first_piece_only;
  // The first call raises `pieces` to 1, and 1 < 1 is false, so the very first piece stops the
  // transfer. A further call would raise it to 2, which the check below would catch.
  first_piece_only.body = [&](std::string_view) { return ++pieces < 1; };
  auto cut = shell::http::request(big, first_piece_only);
  EXPECT_FALSE(cut.completed());
  // The head arrived before the body was refused, so the status is known although the transfer did
  // not complete.
  EXPECT_EQ(cut.status, 200);
  EXPECT_EQ(pieces, 1);

  {
    // Lets the `/never` handler go before the server stops; otherwise the join below could wait
    // out the rest of its 10 seconds.
    std::lock_guard lock(mutex);
    done = true;
  }
  released.notify_all();
  server.stop();
  serving.join();
}

}  // namespace
