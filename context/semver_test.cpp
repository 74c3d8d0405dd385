/*
 * Drives the version parser and its ordering through tables of texts. Accepted texts are checked
 * part by part and printed back, rejected ones must give an empty result, and an ascending list is
 * compared neighbour by neighbour. The tests share no state.
 */
#include "context/semver.h"

#include <gtest/gtest.h>

namespace {

using context::SemVer;

TEST(SemVer, ParsesStrictVersions) {
  struct Row {
    const char* text;
    std::uint64_t major, minor, patch;
    std::vector<std::string> pre, build;
  };
  // The first number of the last row is 2^64 - 1, the largest the field holds; the rejection test
  // uses the next one up, which must fail instead of wrapping to 0.
  const Row rows[] = {
      {"1.6.0", 1, 6, 0, {}, {}},
      {"0.0.0", 0, 0, 0, {}, {}},
      {"10.20.30", 10, 20, 30, {}, {}},
      {"1.6.1-beta.1", 1, 6, 1, {"beta", "1"}, {}},
      {"1.0.0-alpha-a.b-c", 1, 0, 0, {"alpha-a", "b-c"}, {}},
      {"1.0.0+001.sha-5114f85", 1, 0, 0, {}, {"001", "sha-5114f85"}},
      {"1.0.0-rc.1+build.1", 1, 0, 0, {"rc", "1"}, {"build", "1"}},
      {"18446744073709551615.0.0", 18446744073709551615u, 0, 0, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    auto version = SemVer::parse(row.text);
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(version->major, row.major);
    EXPECT_EQ(version->minor, row.minor);
    EXPECT_EQ(version->patch, row.patch);
    EXPECT_EQ(version->preRelease, row.pre);
    EXPECT_EQ(version->build, row.build);
    // Printing must give back the exact text, so the build identifier "001" has to keep its zeros.
    EXPECT_EQ(version->to_string(), row.text);
  }
}

TEST(SemVer, RejectsWhatIsNotAVersion) {
  for (const char* text : {"", "1.6", "1", "1.6.0.0", "v1.6.0", " 1.6.0", "1.6.0 ", "01.6.0", "1.06.0", "1.6.00",
                           "1.6.0-", "1.6.0+", "1.6.0-beta..1", "1.6.0-01", "1.6.0-beta_1", "1.6.0+build!",
                           "1.-6.0", "a.b.c", "1.6.0-beta+", "18446744073709551616.0.0", "1..0"}) {
    EXPECT_FALSE(SemVer::parse(text).has_value()) << '"' << text << '"';
  }
  EXPECT_THROW(SemVer::parse_or_throw("1.6"), context::InvalidVersion);
}

TEST(SemVer, OrdersAsSemanticVersioningDoes) {
  // Each version is less than the next.
  const char* ascending[] = {
      "0.9.9",         "1.0.0-0",      "1.0.0-1",      "1.0.0-2",         "1.0.0-10",     "1.0.0-alpha",
      "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",  "1.0.0-beta.11", "1.0.0-rc.1",
      "1.0.0",         "1.0.0+1",      "1.0.0+2",      "1.0.0+10",        "1.0.0+a",      "1.0.0+a.1",
      "1.5.99",        "1.6.0-beta.1", "1.6.0",        "1.6.1-beta.1",    "1.6.1",        "1.10.0",
      "2.0.0",
  };
  // Stops one short of the end because each step reads entry i + 1.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    const SemVer a = SemVer::parse_or_throw(ascending[i]), b = SemVer::parse_or_throw(ascending[i + 1]);
    EXPECT_TRUE(a < b) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_TRUE(b > a) << ascending[i + 1] << " > " << ascending[i];
    EXPECT_FALSE(a == b);
  }
  EXPECT_TRUE(SemVer::parse_or_throw("1.6.0") == SemVer::parse_or_throw("1.6.0"));
  // As numbers 01 and 1 tie, and by bytes "01" would come first; the longer spelling must still
  // sort after, so the two do not compare equal.
  EXPECT_TRUE(SemVer::parse_or_throw("1.0.0+01") > SemVer::parse_or_throw("1.0.0+1"));
}

}  // namespace
