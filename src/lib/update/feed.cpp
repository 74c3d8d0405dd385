/*
 * Turns the body of an update feed into a validated document, chooses a package from it, and fills
 * the markers in feed addresses. parse_feed stops at the first fault it meets and sets either the
 * platforms list or the top-level package, which is what pick_package relies on. The platform
 * strings are fixed at compile time and feed both platform_keys and replace_markers, so the keys
 * looked up and the address requested describe the same build.
 */
#include "lib/update/feed.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cctype>

namespace app::update {
namespace {

using json = nlohmann::json;

// Accepts decimal digits alone, no sign or space. The length test comes first, so a short text
// fails without being read past its end. After a failure value may hold a partial number: "2x"
// leaves 2.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// Needs month in 1 to 12, because month - 1 indexes the table; is_rfc3339 tests that range first.
// February has 29 days in 2024 and 2000, but 28 in 2025 and 1900.
int days_in_month(int year, int month) {
  static constexpr std::array<int, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

// An optional member that, when present, must be a string.
shell::Result<std::optional<std::string>> optional_string(const json& object, const char* key) {
  auto found = object.find(key);
  // A JSON null counts as an absent member, not as a wrong type.
  if (found == object.end() || found->is_null()) return std::optional<std::string>();
  if (!found->is_string()) return shell::error(std::string("the update feed's \"") + key + "\" is not a string");
  return std::optional<std::string>(found->get<std::string>());
}

shell::Result<FeedPackage> package_of(const json& object, const std::string& where) {
  if (!object.is_object()) return shell::error("the update feed's " + where + " is not an object");
  auto url = object.find("url");
  auto signature = object.find("signature");
  if (url == object.end() || !url->is_string()) return shell::error("the update feed's " + where + " has no \"url\"");
  if (signature == object.end() || !signature->is_string()) {
    return shell::error("the update feed's " + where + " has no \"signature\"");
  }
  return FeedPackage{url->get<std::string>(), signature->get<std::string>()};
}

void replace_all(std::string& text, std::string_view marker, std::string_view value) {
  // The search resumes behind the inserted value, so a value that contains the marker itself is
  // not expanded again and the loop ends.
  for (std::size_t at = 0; (at = text.find(marker, at)) != std::string::npos; at += value.size()) {
    text.replace(at, marker.size(), value);
  }
}

}  // namespace

const std::vector<std::string>& platform_keys() {
  static const std::vector<std::string> keys = {
      std::string(platform_target()) + "-" + std::string(platform_arch()) + "-" + std::string(platform_bundle_type()),
      std::string(platform_target()) + "-" + std::string(platform_arch()),
  };
  return keys;
}

std::string_view platform_target() { return "linux"; }

std::string_view platform_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "i686";
#elif defined(__arm__)
  return "armv7";
#else
  return "unknown";
#endif
}

std::string_view platform_bundle_type() { return "app"; }

bool is_rfc3339(std::string_view text) {
  int year, month, day, hour, minute, second;
  // The size test must precede the reads at fixed positions. The shortest valid form,
  // "2026-01-27T09:30:05Z", has 20 characters, so text[19] below exists too.
  if (!digits(text, 0, 4, year) || text.size() < 20 || text[4] != '-' || !digits(text, 5, 2, month) ||
      text[7] != '-' || !digits(text, 8, 2, day) || (text[10] != 'T' && text[10] != 't') ||
      !digits(text, 11, 2, hour) || text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' ||
      !digits(text, 17, 2, second)) {
    return false;
  }
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
      second > 60) {  // 60: a leap second
    return false;
  }
  std::size_t at = 19;
  if (text[at] == '.') {
    const std::size_t start = ++at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    if (at == start) return false;
  }
  if (at == text.size()) return false;
  if (text[at] == 'Z' || text[at] == 'z') return at + 1 == text.size();
  int offset_hour, offset_minute;
  // A numeric offset is exactly six characters long: "+01:00" passes, while "+0100" has five and
  // fails, as does trailing text.
  return (text[at] == '+' || text[at] == '-') && at + 6 == text.size() && digits(text, at + 1, 2, offset_hour) &&
         text[at + 3] == ':' && digits(text, at + 4, 2, offset_minute) && offset_hour <= 23 && offset_minute <= 59;
}

shell::Result<FeedDocument> parse_feed(std::string_view body) {
  // With exceptions turned off, malformed JSON comes back as a discarded value instead of a throw.
  json document = json::parse(body, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return shell::error("the update feed is not a JSON object");

  auto version = document.find("version");
  if (version == document.end() || !version->is_string()) return shell::error("the update feed has no \"version\"");
  // This view points into the document's own string, so stripping turns "vv1.7.0" into "1.7.0" for
  // the parser while the error message still shows the original.
  std::string_view text = version->get_ref<const std::string&>();
  while (text.starts_with('v')) text.remove_prefix(1);
  auto parsed = context::SemVer::parse(text);
  if (!parsed) return shell::error("the update feed's version is not a semantic version: " + version->get<std::string>());

  FeedDocument feed{*parsed, {}, {}, {}, {}};
  auto notes = optional_string(document, "notes");
  if (!notes) return shell::error(notes.error());
  feed.notes = *notes;
  auto pub_date = optional_string(document, "pub_date");
  if (!pub_date) return shell::error(pub_date.error());
  if (*pub_date && !is_rfc3339(**pub_date)) {
    return shell::error("the update feed's \"pub_date\" is not an RFC 3339 time: " + **pub_date);
  }
  feed.pub_date = *pub_date;

  auto platforms = document.find("platforms");
  // A platforms object, even an empty one, displaces the top-level package, whose url and
  // signature are then not read.
  if (platforms != document.end() && !platforms->is_null()) {
    if (!platforms->is_object()) return shell::error("the update feed's \"platforms\" is not an object");
    feed.platforms.emplace();
    for (auto& [key, value] : platforms->items()) {
      auto package = package_of(value, "platform \"" + key + "\"");
      // One malformed entry rejects the whole document, even when it belongs to another platform.
      if (!package) return shell::error(package.error());
      feed.platforms->emplace_back(key, *package);
    }
  } else {
    auto package = package_of(document, "document");
    if (!package) return shell::error(package.error());
    feed.fallback = *package;
  }
  return feed;
}

shell::Result<FeedPackage> pick_package(const FeedDocument& feed, const std::vector<std::string>& keys) {
  // Safe to dereference only because parse_feed sets fallback whenever platforms is unset; a
  // document built by other means must do the same.
  if (!feed.platforms) return *feed.fallback;
  // The keys form the outer loop, so their order decides the choice, not the position of the
  // entries.
  for (const auto& key : keys) {
    for (const auto& [name, package] : *feed.platforms) {
      if (name == key) return package;
    }
  }
  std::string names;
  for (const auto& key : keys) names += (names.empty() ? "" : " or ") + key;
  return shell::error("the update feed has no package for the platform " + names);
}

std::string replace_markers(std::string_view address, std::string_view current_version) {
  std::string out(address);
  const std::pair<std::string_view, std::string_view> markers[] = {
      {"current_version", current_version},
      {"target", platform_target()},
      {"arch", platform_arch()},
      {"bundle_type", platform_bundle_type()},
  };
  for (auto [name, value] : markers) {
    const std::string plain = "{{" + std::string(name) + "}}";
    replace_all(out, plain, value);
    // Percent escapes may use either hex case. The opening and closing pairs vary independently,
    // which gives four encoded spellings, but a pair that mixes cases, such as %7B%7b, is left as
    // it is.
    for (auto open : {"%7B%7B", "%7b%7b"}) {
      for (auto close : {"%7D%7D", "%7d%7d"}) replace_all(out, open + std::string(name) + close, value);
    }
  }
  return out;
}

}  // namespace app::update
