// One web request made for a page: set up by "fetch", sent by "fetch_send" (answered
// when the response head is in), its body read piece by piece, cancellable at any time.
// Redirects are handed to the page as they are, never followed.
#pragma once
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/result.h"

namespace shell {

class FetchRequest : public std::enable_shared_from_this<FetchRequest> {
 public:
  struct Head {
    long status = 0;
    std::string status_text;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
  };

  // Made with std::make_shared: a transfer in flight keeps its request alive.
  FetchRequest(std::string method, std::string url, std::vector<std::pair<std::string, std::string>> headers,
               std::string body);

  // Runs the transfer on a task; `head` is called once, from that task, with the
  // response head or the error.
  void send(std::function<void(Result<Head>)> head);
  // Blocks until the next piece of the body: bytes, an empty optional at the end, or the error.
  Result<std::optional<std::string>> read_body();
  void cancel();
  void cancel_body();

  const std::string& url() const { return url_; }

 private:
  void perform();
  void deliver_head();

  std::string method_, url_, request_body_;
  std::vector<std::pair<std::string, std::string>> request_headers_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> body_cancelled_{false};

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void(Result<Head>)> on_head_;
  Head head_;
  bool head_done_ = false;
  bool sent_ = false;
  std::deque<std::string> chunks_;
  bool finished_ = false;
  std::optional<std::string> failure_;
};

}  // namespace shell
