/*
 * Checks the text helpers against fixed inputs and exact outputs, with most weight on the edges:
 * incomplete escapes, malformed byte sequences, a changed locale, and fractions of each length.
 * The cases call the functions directly and need no application.
 */
#include "lib/text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string_view>
#include <vector>

namespace app {
namespace {

using namespace std::chrono;

TEST(PercentDecoding, DecodesOnce) {
  struct Case {
    std::string_view in, out;
  };
  // Broken escapes come back unchanged. The NUL case gives its length, since a view made from the
  // literal alone would stop before that byte.
  for (auto [in, out] : std::vector<Case>{
           {"/%41.html", "/A.html"},
           {"/%2e%2E", "/.."},
           {"/%252e", "/%2e"},
           {"/%zz.html", "/%zz.html"},
           {"/%4", "/%4"},
           {"/%", "/%"},
           {"/a+b", "/a+b"},
           {"/%ff", "/\xff"},
           {"/%00", std::string_view("/\0", 2)},
       })
    EXPECT_EQ(percent_decode(in), out) << in;
  EXPECT_FALSE(is_valid_utf8("/\xff.html"));
  // An overlong form of "/", refused by its first byte.
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // a surrogate
  EXPECT_FALSE(is_valid_utf8("\xf0\x9f\x98"));  // cut short
  EXPECT_TRUE(is_valid_utf8("/caf\xc3\xa9/\xf0\x9f\x98\x80"));
}

TEST(HttpDate, EnglishNamesInUtcWhateverTheLocale) {
  EXPECT_EQ(http_date(1737970205), "Mon, 27 Jan 2025 09:30:05 GMT");
  EXPECT_EQ(http_date(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  for (const char* locale : {"de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8"}) {
    // A locale the machine does not have is skipped, so how much this loop proves depends on what
    // is installed.
    if (!std::setlocale(LC_ALL, locale)) continue;
    EXPECT_EQ(http_date(1737970205), "Mon, 27 Jan 2025 09:30:05 GMT") << locale;
  }
  // The locale belongs to the whole process; later tests must not inherit it.
  std::setlocale(LC_ALL, "C");
}

TEST(Rfc3339Utc, FractionOnlyWhenThereIsOneInTheFewestDigits) {
  const auto base = sys_days{year{2025} / 1 / 27} + hours{9} + minutes{30} + seconds{5};
  struct Case {
    nanoseconds fraction;
    const char* text;
  };
  const Case cases[] = {
      {nanoseconds{0}, "2025-01-27T09:30:05+00:00"},
      {milliseconds{123}, "2025-01-27T09:30:05.123+00:00"},
      {milliseconds{5}, "2025-01-27T09:30:05.005+00:00"},
      {microseconds{123456}, "2025-01-27T09:30:05.123456+00:00"},
      {microseconds{120001}, "2025-01-27T09:30:05.120001+00:00"},
      {nanoseconds{7}, "2025-01-27T09:30:05.000000007+00:00"},
      {nanoseconds{999999999}, "2025-01-27T09:30:05.999999999+00:00"},
  };
  // The cast goes to the clock's own tick. The 7 ns and 999,999,999 ns cases pass only where that
  // tick is a nanosecond, as a coarser one would drop digits here.
  for (auto& c : cases) EXPECT_EQ(rfc3339_utc(system_clock::time_point(duration_cast<system_clock::duration>(base.time_since_epoch() + c.fraction))), c.text);
}

TEST(Rfc3339Utc, PadsEveryFieldAndKeepsFourDigitYears) {
  EXPECT_EQ(rfc3339_utc(system_clock::time_point{}), "1970-01-01T00:00:00+00:00");
  EXPECT_EQ(rfc3339_utc(sys_days{year{2028} / 1 / 1}), "2028-01-01T00:00:00+00:00");
  // The last second of a leap day, where a slip in any field would carry into the next.
  EXPECT_EQ(rfc3339_utc(sys_days{year{2024} / 2 / 29} + hours{23} + minutes{59} + seconds{59}), "2024-02-29T23:59:59+00:00");
}

}  // namespace
}  // namespace app
