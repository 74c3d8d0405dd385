/*
 * Runs one HTTP request on a task and splits what comes back: the response head goes to a
 * callback, the body into a queue that `read_body` drains from another thread. The mutex guards
 * the head, the queue and the end state, and the condition variable wakes the reader when any of
 * them moves on. Two atomic flags, one for the whole request and one for the body alone, stop the
 * transfer through the callbacks given to the client.
 */
#include "shell/http_fetch.h"

#include "shell/http.h"
#include "shell/tasks.h"

namespace shell {

FetchRequest::FetchRequest(std::string method, std::string url, std::vector<std::pair<std::string, std::string>> headers,
                           std::string body)
    : method_(std::move(method)), url_(std::move(url)), request_body_(std::move(body)),
      request_headers_(std::move(headers)) {}

void FetchRequest::send(std::function<void(Result<Head>)> head) {
  {
    std::lock_guard lock(mutex_);
    if (sent_) {
      head(error("the request was already sent"));
      return;
    }
    sent_ = true;
    on_head_ = std::move(head);
  }
  // The task keeps the request alive even if the page closes its resource meanwhile.
  spawn_task([self = shared_from_this()] { self->perform(); });
}

// Runs when a head arrives and again when the transfer ends. The first run takes the callback out
// under the lock, so the second finds none and returns; without a head, it is the second that
// reports the failure. The callback is called with the lock released, so it may use this request
// itself.
void FetchRequest::deliver_head() {
  std::function<void(Result<Head>)> callback;
  Result<Head> answer = error("no response");
  {
    std::lock_guard lock(mutex_);
    if (!on_head_) return;
    callback = std::move(on_head_);
    on_head_ = nullptr;
    if (head_done_) answer = head_;
    else answer = error(failure_.value_or("no response"));
  }
  callback(std::move(answer));
}

void FetchRequest::perform() {
  http::Request request;
  request.method = method_;
  request.url = url_;
  for (auto& [name, value] : request_headers_) request.headers.push_back(name + ": " + value);
  // An empty body counts as none, which keeps a GET without one a plain GET.
  if (!request_body_.empty()) request.body = request_body_;
  request.protocols = "http,https";
  http::Receiver receiver;
  receiver.head = [this](const http::Head& head) {
    {
      std::lock_guard lock(mutex_);
      head_ = Head{head.status, head.status_text, url_, head.headers};
      head_done_ = true;
    }
    deliver_head();
  };
  receiver.body = [this](std::string_view piece) {
    if (body_cancelled_ || cancelled_) return false;
    {
      std::lock_guard lock(mutex_);
      chunks_.emplace_back(piece);
    }
    changed_.notify_all();
    return true;
  };
  receiver.stopped = [this] { return cancelled_ || body_cancelled_; };
  auto outcome = http::request(request, receiver);
  {
    std::lock_guard lock(mutex_);
    if (cancelled_) failure_ = "the request was cancelled";
    else if (!outcome.completed() && !body_cancelled_) failure_ = outcome.failure_kind;
    finished_ = true;
  }
  changed_.notify_all();
  deliver_head();
}

Result<std::optional<std::string>> FetchRequest::read_body() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !chunks_.empty() || finished_ || body_cancelled_ || cancelled_; });
  // Pieces already queued are handed out before a cancellation or failure is reported.
  if (!chunks_.empty()) {
    std::string chunk = std::move(chunks_.front());
    chunks_.pop_front();
    return std::optional<std::string>(std::move(chunk));
  }
  if (cancelled_) return error("the request was cancelled");
  if (failure_) return error(*failure_);
  return std::optional<std::string>();
}

void FetchRequest::cancel() {
  cancelled_ = true;
  changed_.notify_all();
}

void FetchRequest::cancel_body() {
  body_cancelled_ = true;
  std::lock_guard lock(mutex_);
  chunks_.clear();
  changed_.notify_all();
}

}  // namespace shell
