/*
 * Compares the complete text for times built from calendar dates: one table varies only the
 * fraction on a fixed second, the other test varies the date and clock fields.
 */
#include "lib/time_text.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;

TEST(Rfc3339Utc, FractionOnlyWhenThereIsOneInTheFewestDigits) {
  const auto base = sys_days{year{2025} / 1 / 27} + hours{9} + minutes{30} + seconds{5};
  struct Case {
    nanoseconds fraction;
    const char* text;
  };
  // 5 ms must keep its leading zeros (".005"), and 120,001 µs is no whole number of milliseconds,
  // so it takes six digits.
  const Case cases[] = {
      {nanoseconds{0}, "2025-01-27T09:30:05+00:00"},
      {milliseconds{123}, "2025-01-27T09:30:05.123+00:00"},
      {milliseconds{5}, "2025-01-27T09:30:05.005+00:00"},
      {microseconds{123456}, "2025-01-27T09:30:05.123456+00:00"},
      {microseconds{120001}, "2025-01-27T09:30:05.120001+00:00"},
      {nanoseconds{7}, "2025-01-27T09:30:05.000000007+00:00"},
      {nanoseconds{999999999}, "2025-01-27T09:30:05.999999999+00:00"},
  };
  // The cast fits the sum to the clock's own tick; the two nanosecond rows need a tick of one
  // nanosecond.
  for (auto& c : cases) EXPECT_EQ(app::rfc3339_utc(system_clock::time_point(duration_cast<system_clock::duration>(base.time_since_epoch() + c.fraction))), c.text);
}

TEST(Rfc3339Utc, PadsEveryFieldAndKeepsFourDigitYears) {
  EXPECT_EQ(app::rfc3339_utc(system_clock::time_point{}), "1970-01-01T00:00:00+00:00");
  EXPECT_EQ(app::rfc3339_utc(sys_days{year{2028} / 1 / 1}), "2028-01-01T00:00:00+00:00");
  EXPECT_EQ(app::rfc3339_utc(sys_days{year{2024} / 2 / 29} + hours{23} + minutes{59} + seconds{59}), "2024-02-29T23:59:59+00:00");
}

}  // namespace
