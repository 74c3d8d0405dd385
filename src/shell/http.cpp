#include "shell/http.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace shell::http {
namespace {

// libcurl's global setup, done once before the first handle is made.
void ensure_ready() {
  static std::once_flag ready;
  std::call_once(ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

struct Transfer {
  const Receiver& receiver;
  Head head;
  bool in_head = false;  // between a status line and the blank line after the head
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  std::string_view line = trim(std::string_view(data, size * count));
  if (line.starts_with("HTTP/")) {
    transfer.head = Head{};
    transfer.in_head = true;
    auto first = line.find(' ');
    if (first != std::string_view::npos) {
      transfer.head.status = std::strtol(std::string(line.substr(first + 1)).c_str(), nullptr, 10);
      auto second = line.find(' ', first + 1);
      if (second != std::string_view::npos) transfer.head.status_text = line.substr(second + 1);
    }
  } else if (!transfer.in_head) {
    // Trailer fields after a chunked body are not part of any head.
  } else if (line.empty()) {
    transfer.in_head = false;
    // A 1xx head is followed by the real one.
    if (transfer.head.status >= 200 && transfer.receiver.head) transfer.receiver.head(transfer.head);
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    transfer.head.headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (transfer.receiver.body && !transfer.receiver.body(std::string_view(data, length))) return 0;  // stops the transfer
  return length;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->receiver.stopped() ? 1 : 0;
}

}  // namespace

Outcome request(const Request& request, const Receiver& receiver) {
  ensure_ready();
  Outcome outcome;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) {
    outcome.failure = outcome.failure_kind = "the HTTP client could not be made";
    return outcome;
  }
  curl_slist* headers = nullptr;
  for (const auto& header : request.headers) headers = curl_slist_append(headers, header.c_str());
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers, &curl_slist_free_all);
  Transfer transfer{receiver, {}, false};
  char failure[CURL_ERROR_SIZE] = {};
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  if (request.method == "GET" && !request.body) {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  } else {
    // Named as it is: a body alone would turn the request into a POST.
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.method == "HEAD") curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
  }
  if (request.body) {
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body->data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
  }
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, header_list.get());
  if (!request.protocols.empty()) curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, request.protocols.c_str());
  if (request.follow_redirects) {
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
    if (!request.protocols.empty()) curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, request.protocols.c_str());
  }
  if (request.ca_file) curl_easy_setopt(handle, CURLOPT_CAINFO, request.ca_file->c_str());
  // Through a proxy, the proxy's answer to CONNECT is no head of the response.
  curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, failure);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  if (receiver.stopped) {
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
  }
  const CURLcode code = curl_easy_perform(handle);
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &outcome.status);
  if (code != CURLE_OK) {
    outcome.failure_kind = curl_easy_strerror(code);
    outcome.failure = failure[0] ? std::string(failure) : outcome.failure_kind;
  }
  return outcome;
}

bool is_sendable_header_value(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace shell::http
