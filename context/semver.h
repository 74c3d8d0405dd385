// Semantic versions: the one parser and ordering of the program. The package version,
// the "last-release-notes" comparison and the updater's feed comparison all use it.
#pragma once
#include <compare>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace context {

// A version "MAJOR.MINOR.PATCH[-PRE][+BUILD]" with the strict rules of semantic
// versioning: no leading zeros in numbers, no empty identifiers.
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  // Dot-separated identifiers after "-" and after "+"; empty when absent.
  std::vector<std::string> preRelease;
  std::vector<std::string> build;

  // The version, or nothing when the text is not a semantic version.
  static std::optional<SemVer> parse(std::string_view text);
  // The version; throws InvalidVersion naming the text when it is not one.
  static SemVer parse_or_throw(std::string_view text);

  // The usual text form: "1.6.0", "1.7.0-beta.1+exp.sha.5114f85".
  std::string to_string() const;
};

// Order: major, minor, patch; then a version with a pre-release sorts before the same
// version without one, identifiers compared one by one (numbers numerically and before
// words, words by bytes, a shorter prefix first); build metadata breaks the last tie
// in the same way, a version without one first.
std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
bool operator==(const SemVer& a, const SemVer& b);

struct InvalidVersion : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

}  // namespace context
