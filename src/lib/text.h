// Small text helpers the program shares: bytes and letters, addresses, and the time
// texts it sends to web clients and the maker's services.
#pragma once
#include <chrono>
#include <ctime>
#include <string>
#include <string_view>

namespace app {

// ASCII letter case ignored; any other byte compares as it is.
bool equals_ignoring_case(std::string_view a, std::string_view b);
// The value of one hex digit, either case; -1 for anything else.
int hex_value(char c);
// Percent-decodes once: "%" and two hex digits become that byte, anything else
// (a lone "%", "+") stays as it is.
std::string percent_decode(std::string_view text);
// Well-formed UTF-8: no overlong forms, surrogates or code points past U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// An IMF-fixdate in UTC with English names, whatever the locale.
std::string http_date(std::time_t time);
// RFC 3339 in UTC: "2025-01-27T09:30:05+00:00", with a fraction only when the second
// has one (3, 6 or 9 digits, the fewest that hold it exactly); never "Z".
std::string rfc3339_utc(std::chrono::system_clock::time_point time);

}  // namespace app
