#include "shell/http_fetch.h"

#include <curl/curl.h>

#include <memory>

#include "shell/tasks.h"

namespace shell {
namespace {

void init_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string trim(std::string text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
  size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  return text.substr(start);
}

}  // namespace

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

size_t FetchRequest::on_header(char* data, size_t size, size_t count, void* self_pointer) {
  auto* self = static_cast<FetchRequest*>(self_pointer);
  std::string line(data, size * count);
  std::string text = trim(line);
  bool complete = false;
  {
    std::lock_guard lock(self->mutex_);
    if (text.rfind("HTTP/", 0) == 0) {
      // A new status line: an interim 1xx response came first.
      self->head_ = Head{};
      auto first = text.find(' ');
      if (first != std::string::npos) {
        self->head_.status = std::strtol(text.c_str() + first + 1, nullptr, 10);
        auto second = text.find(' ', first + 1);
        if (second != std::string::npos) self->head_.status_text = text.substr(second + 1);
      }
    } else if (text.empty()) {
      if (self->head_.status >= 200) {
        self->head_.url = self->url_;
        self->head_done_ = true;
        complete = true;
      }
    } else if (auto colon = text.find(':'); colon != std::string::npos) {
      self->head_.headers.emplace_back(text.substr(0, colon), trim(text.substr(colon + 1)));
    }
  }
  if (complete) self->deliver_head();
  return size * count;
}

size_t FetchRequest::on_body(char* data, size_t size, size_t count, void* self_pointer) {
  auto* self = static_cast<FetchRequest*>(self_pointer);
  if (self->body_cancelled_ || self->cancelled_) return 0;  // aborts the transfer
  {
    std::lock_guard lock(self->mutex_);
    self->chunks_.emplace_back(data, size * count);
  }
  self->changed_.notify_all();
  return size * count;
}

int FetchRequest::on_progress(void* self_pointer, long, long, long, long) {
  auto* self = static_cast<FetchRequest*>(self_pointer);
  return self->cancelled_ || self->body_cancelled_ ? 1 : 0;
}

void FetchRequest::perform() {
  init_curl();
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  curl_slist* headers = nullptr;
  for (auto& [name, value] : request_headers_) headers = curl_slist_append(headers, (name + ": " + value).c_str());
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method_.c_str());
  if (method_ == "HEAD") curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
  if (!request_body_.empty()) {
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request_body_.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_body_.size()));
  }
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &FetchRequest::on_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &FetchRequest::on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &FetchRequest::on_progress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
  CURLcode code = curl_easy_perform(handle);
  curl_slist_free_all(headers);
  {
    std::lock_guard lock(mutex_);
    if (cancelled_) failure_ = "the request was cancelled";
    else if (code != CURLE_OK && !body_cancelled_) failure_ = curl_easy_strerror(code);
    finished_ = true;
  }
  changed_.notify_all();
  deliver_head();
}

Result<std::optional<std::string>> FetchRequest::read_body() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !chunks_.empty() || finished_ || body_cancelled_ || cancelled_; });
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
