/*
 * Works on single bytes and plain arithmetic, with its own tables of names, so that no result
 * depends on the process's locale. The functions keep no state. Decoding and checking are separate
 * steps: percent_decode() can produce any byte, and is_valid_utf8() tells whether the result is
 * well-formed text.
 */
#include "lib/text.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace app {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many bytes of `b` as `a` has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lower(x) == lower(y);
         });
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: in "/%4" the "%" is at 1 and 1 + 2 is not below 3, so
    // it is kept.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      decoded.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      // Steps over the digits and never looks at the new byte again, so "%252e" becomes "%2e" and
      // not ".".
      i += 2;
    } else {
      decoded.push_back(text[i]);
    }
  }
  return decoded;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    unsigned char lead = byte(i);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    // C0 and C1 could only start overlong forms and fall through to false. E0 and F0 raise `low`
    // against overlong forms, ED lowers `high` to keep out surrogates, F4 to stop at U+10FFFF. ED
    // must be tested before the E1 to EF range, which contains it.
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead == 0xE0) length = 3, low = 0xA0;
    else if (lead == 0xED) length = 3, high = 0x9F;
    else if (lead >= 0xE1 && lead <= 0xEF) length = 3;
    else if (lead == 0xF0) length = 4, low = 0x90;
    else if (lead == 0xF4) length = 4, high = 0x8F;
    else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
    else return false;
    // Keeps the reads below inside the text: F0 9F 98 needs 4 bytes and has 3.
    if (i + length > bytes.size()) return false;
    if (byte(i + 1) < low || byte(i + 1) > high) return false;
    for (std::size_t k = 2; k < length; ++k)
      if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return false;
    i += length;
  }
  // Empty text gets here too and is valid.
  return true;
}

std::string http_date(std::time_t time) {
  static constexpr std::array<const char*, 7> kDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm utc{};
  ::gmtime_r(&time, &utc);
  std::array<char, 64> text;
  std::snprintf(text.data(), text.size(), "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday], utc.tm_mday,
                kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text.data();
}

std::string rfc3339_utc(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // Rounds down, not towards zero, so the rest is never negative: 0.25 s before 1970 gives second
  // -1 and 750,000,000 ns.
  auto seconds = floor<std::chrono::seconds>(time);
  long long nanos = duration_cast<nanoseconds>(time - seconds).count();
  std::time_t whole = system_clock::to_time_t(seconds);
  std::tm utc{};
  gmtime_r(&whole, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec);
  std::string out = text;
  if (nanos != 0) {
    // Coarsest unit first: 250,000,000 ns gives ".250", while 120,001,000 ns is no whole
    // millisecond and gives ".120001". The zero padding keeps 5 ms as ".005".
    if (nanos % 1'000'000 == 0) std::snprintf(text, sizeof text, ".%03lld", nanos / 1'000'000);
    else if (nanos % 1'000 == 0) std::snprintf(text, sizeof text, ".%06lld", nanos / 1'000);
    else std::snprintf(text, sizeof text, ".%09lld", nanos);
    out += text;
  }
  return out + "+00:00";
}

}  // namespace app
