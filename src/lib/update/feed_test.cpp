/*
 * Checks the feed functions and content_length_total against tables of literal inputs, without any
 * network or disk access. Documents go through parse_feed and then pick_package with this build's
 * own keys, the same path that an update check takes. The expected texts spell out linux, x86_64
 * and app, so they hold on a build for that processor.
 */
#include "lib/update/feed.h"

#include <gtest/gtest.h>

#include "lib/update/http_updater.h"

namespace app::update {
namespace {

TEST(Feed, Rfc3339Times) {
  // Several rows sit right at a limit: second 60 and offset 23:59 pass, hour 24 and offset 24:00
  // do not. "05.Z" fails because a dot needs at least one digit after it.
  const std::pair<const char*, bool> cases[] = {
      {"2026-01-27T09:30:05Z", true},
      {"2026-01-27t09:30:05z", true},
      {"2026-01-27T09:30:05.123456789+01:00", true},
      {"2024-02-29T23:59:60-23:59", true},  // a leap day and a leap second
      {"2026-01-27T09:30:05", false},       // no offset
      {"2026-01-27 09:30:05Z", false},
      {"2026-01-27", false},
      {"2025-02-29T00:00:00Z", false},
      {"2026-13-01T00:00:00Z", false},
      {"2026-01-27T24:00:00Z", false},
      {"2026-01-27T09:30:05.Z", false},
      {"2026-01-27T09:30:05+0100", false},
      {"2026-01-27T09:30:05+24:00", false},
      {"2026-01-27T09:30:05Z ", false},
      {"yesterday", false},
  };
  for (auto [text, valid] : cases) EXPECT_EQ(is_rfc3339(text), valid) << text;
}

TEST(Feed, DocumentsAndTheirPackages) {
  struct Case {
    const char* body;
    const char* version;  // nullptr: the document is invalid
    const char* url;      // the package picked, or nullptr when the platform has none
  };
  // Where both linux keys are listed, the plain one is written first and the app entry still wins,
  // since the order of platform_keys decides. The darwin row expects no package although a
  // top-level url is present, because a platforms object rules that one out.
  const Case cases[] = {
      {R"({"version":"vv1.7.0","url":"https://p/top","signature":"s"})", "1.7.0", "https://p/top"},
      {R"({"version":"1.7.0","notes":"n","pub_date":"2026-01-27T09:30:05Z","name":1,"url":"https://p/top","signature":"s"})",
       "1.7.0", "https://p/top"},
      {R"({"version":"1.7.0","platforms":{"linux-x86_64":{"url":"https://p/plain","signature":"s"},
          "linux-x86_64-app":{"url":"https://p/app","signature":"s"}},"url":"https://p/top","signature":"s"})",
       "1.7.0", "https://p/app"},
      {R"({"version":"1.7.0","platforms":{"linux-x86_64":{"url":"https://p/plain","signature":"s"}}})", "1.7.0",
       "https://p/plain"},
      {R"({"version":"1.7.0","platforms":{"darwin-aarch64-app":{"url":"https://p/mac","signature":"s"},
          "darwin-aarch64":{"url":"https://p/mac","signature":"s"}},"url":"https://p/top","signature":"s"})",
       "1.7.0", nullptr},
      {R"({"version":"1.7.0","platforms":{}})", "1.7.0", nullptr},
      {R"({"version":"1.7.0","platforms":{"linux-x86_64":{"url":"https://p/plain"}}})", nullptr, nullptr},
      {R"({"version":"1.7.0","signature":"s"})", nullptr, nullptr},
      {R"({"version":"1.7.0","url":"https://p/top"})", nullptr, nullptr},
      {R"({"version":"1.7","url":"https://p/top","signature":"s"})", nullptr, nullptr},
      {R"({"version":170,"url":"https://p/top","signature":"s"})", nullptr, nullptr},
      {R"({"url":"https://p/top","signature":"s"})", nullptr, nullptr},
      {R"({"version":"1.7.0","pub_date":"27 Jan 2026","url":"https://p/top","signature":"s"})", nullptr, nullptr},
      {R"({"version":"1.7.0","pub_date":5,"url":"https://p/top","signature":"s"})", nullptr, nullptr},
      {R"({"version":"1.7.0","notes":["n"],"url":"https://p/top","signature":"s"})", nullptr, nullptr},
      {R"(["version","1.7.0"])", nullptr, nullptr},
      {"not json", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    auto feed = parse_feed(c.body);
    // Invalid rows end here, so their url column plays no part.
    if (!c.version) {
      EXPECT_FALSE(feed.ok()) << c.body;
      continue;
    }
    // ASSERT leaves the test function on failure, which keeps the lines below from reading a
    // document that was not parsed.
    ASSERT_TRUE(feed.ok()) << c.body << ": " << feed.error();
    EXPECT_EQ(feed->version.to_string(), c.version);
    auto package = pick_package(*feed, platform_keys());
    if (c.url) {
      ASSERT_TRUE(package.ok()) << c.body << ": " << package.error();
      EXPECT_EQ(package->url, c.url);
    } else {
      ASSERT_FALSE(package.ok()) << c.body;
      EXPECT_EQ(package.error(),
                "the update feed has no package for the platform linux-x86_64-app or linux-x86_64");
    }
  }
}

TEST(Feed, MarkersAreReplacedPlainOrPercentEncoded) {
  EXPECT_EQ(replace_markers("https://u/latest.json", "1.6.0"), "https://u/latest.json");
  EXPECT_EQ(replace_markers("https://u/{{target}}/{{arch}}/{{current_version}}?b={{bundle_type}}", "1.6.0"),
            "https://u/linux/x86_64/1.6.0?b=app");
  // Both hex cases occur in one address, each used consistently within its marker.
  EXPECT_EQ(replace_markers("https://u/%7B%7Btarget%7D%7D-%7b%7barch%7d%7d", "1.6.0"), "https://u/linux-x86_64");
}

TEST(Feed, ContentLengthTotals) {
  // One leading plus is dropped, so "+1000" gives 1000, while "++1000" still starts with a sign
  // and fails. "10 00" and "1e3" fail because parsing stops before the end, and the last row
  // because it does not fit in 64 bits.
  const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
      {"1000", 1000}, {"+1000", 1000}, {"0", 0}, {"++1000", std::nullopt}, {"-1", std::nullopt},
      {"", std::nullopt}, {"10 00", std::nullopt}, {"1e3", std::nullopt}, {"99999999999999999999999", std::nullopt},
  };
  for (auto [text, total] : cases) EXPECT_EQ(content_length_total(text), total) << text;
}

}  // namespace
}  // namespace app::update
