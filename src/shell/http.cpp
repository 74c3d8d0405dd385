#include "shell/http.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace shell::http {
namespace {

// libcurl is loaded at the first request, not with the program: it brings a dozen
// libraries of its own, and the loader binds the symbols of every library the program
// starts with before its first line runs, on the way to the first window, where nothing
// asks for the network yet.
constexpr const char* kCurlLibrary = "libcurl.so.4";

struct Curl {
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
};

struct LoadedCurl {
  Curl functions{};
  std::string failure;  // empty once loaded
};

template <typename Function>
bool bind(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

LoadedCurl load_curl() {
  LoadedCurl loaded;
  void* library = dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* reason = dlerror();
    loaded.failure = std::string("the HTTP client library could not be loaded: ") + (reason ? reason : kCurlLibrary);
    return loaded;
  }
  Curl& c = loaded.functions;
  decltype(&curl_global_init) global_init = nullptr;
  if (!bind(library, "curl_global_init", global_init) || !bind(library, "curl_easy_init", c.easy_init) ||
      !bind(library, "curl_easy_cleanup", c.easy_cleanup) || !bind(library, "curl_easy_setopt", c.easy_setopt) ||
      !bind(library, "curl_easy_perform", c.easy_perform) || !bind(library, "curl_easy_getinfo", c.easy_getinfo) ||
      !bind(library, "curl_easy_strerror", c.easy_strerror) || !bind(library, "curl_slist_append", c.slist_append) ||
      !bind(library, "curl_slist_free_all", c.slist_free_all)) {
    loaded.failure = std::string("the HTTP client library lacks a function: ") + kCurlLibrary;
    return loaded;
  }
  // The library's global setup, done once before the first handle is made. The library
  // stays loaded for as long as the program runs.
  global_init(CURL_GLOBAL_DEFAULT);
  return loaded;
}

// Loaded once, by whichever request comes first (a static's first use is thread-safe).
const LoadedCurl& curl_library() {
  static const LoadedCurl loaded = load_curl();
  return loaded;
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

// The end of the early load; only the main thread starts it and waits for it.
std::shared_future<void>& early_load() {
  static std::shared_future<void> end;
  return end;
}

}  // namespace

void load_client_early() {
  if (early_load().valid()) return;
  std::promise<void> ended;
  early_load() = ended.get_future().share();
  std::thread([ended = std::move(ended)]() mutable {
    curl_library();
    ended.set_value();
  }).detach();
}

void wait_for_early_load() {
  if (early_load().valid()) early_load().wait();
}

Outcome request(const Request& request, const Receiver& receiver) {
  Outcome outcome;
  const LoadedCurl& library = curl_library();
  if (!library.failure.empty()) {
    outcome.failure = outcome.failure_kind = library.failure;
    return outcome;
  }
  const Curl& c = library.functions;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(c.easy_init(), c.easy_cleanup);
  if (!curl) {
    outcome.failure = outcome.failure_kind = "the HTTP client could not be made";
    return outcome;
  }
  curl_slist* headers = nullptr;
  for (const auto& header : request.headers) headers = c.slist_append(headers, header.c_str());
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers, c.slist_free_all);
  Transfer transfer{receiver, {}, false};
  char failure[CURL_ERROR_SIZE] = {};
  CURL* handle = curl.get();
  c.easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  if (request.method == "GET" && !request.body) {
    c.easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  } else {
    // Named as it is: a body alone would turn the request into a POST.
    c.easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.method == "HEAD") c.easy_setopt(handle, CURLOPT_NOBODY, 1L);
  }
  if (request.body) {
    c.easy_setopt(handle, CURLOPT_POSTFIELDS, request.body->data());
    c.easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
  }
  c.easy_setopt(handle, CURLOPT_HTTPHEADER, header_list.get());
  if (!request.protocols.empty()) c.easy_setopt(handle, CURLOPT_PROTOCOLS_STR, request.protocols.c_str());
  if (request.follow_redirects) {
    c.easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    c.easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
    if (!request.protocols.empty()) c.easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, request.protocols.c_str());
  }
  if (request.ca_file) c.easy_setopt(handle, CURLOPT_CAINFO, request.ca_file->c_str());
  // Through a proxy, the proxy's answer to CONNECT is no head of the response.
  c.easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  c.easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  c.easy_setopt(handle, CURLOPT_ERRORBUFFER, failure);
  c.easy_setopt(handle, CURLOPT_HEADERFUNCTION, &on_header);
  c.easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  c.easy_setopt(handle, CURLOPT_WRITEFUNCTION, &on_body);
  c.easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  if (receiver.stopped) {
    c.easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    c.easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &on_progress);
    c.easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
  }
  const CURLcode code = c.easy_perform(handle);
  c.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &outcome.status);
  if (code != CURLE_OK) {
    outcome.failure_kind = c.easy_strerror(code);
    outcome.failure = failure[0] ? std::string(failure) : outcome.failure_kind;
  }
  return outcome;
}

bool is_sendable_header_value(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace shell::http
