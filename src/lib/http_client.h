// What every libcurl request of the program shares.
#pragma once
#include <curl/curl.h>

#include <mutex>
#include <string_view>

namespace app {

// libcurl's global setup, done once before the first handle is made.
inline void ensure_curl_ready() {
  static std::once_flag ready;
  std::call_once(ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A header value holding a line break or a NUL would end the header early and smuggle
// in whatever follows: such a request cannot be sent.
inline bool is_sendable_header_value(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace app
