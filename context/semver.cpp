#include "context/semver.h"

#include <algorithm>
#include <charconv>

namespace context {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

std::optional<std::uint64_t> number(std::string_view s) {
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t at = s.find(separator, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

std::optional<std::vector<std::string>> identifiers(std::string_view s, bool numeric_without_leading_zero) {
  std::vector<std::string> out;
  for (std::string_view part : split(s, '.')) {
    if (!is_identifier(part)) return std::nullopt;
    if (numeric_without_leading_zero && is_digits(part) && !number(part)) return std::nullopt;
    out.emplace_back(part);
  }
  return out;
}

// Numbers compare numerically and sort before words; words compare by bytes.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool an = is_digits(a), bn = is_digits(b);
  if (an && bn) {
    // Leading zeros (allowed in build metadata) make the longer text the greater.
    const std::string_view at = std::string_view(a).substr(std::min(a.find_first_not_of('0'), a.size()));
    const std::string_view bt = std::string_view(b).substr(std::min(b.find_first_not_of('0'), b.size()));
    if (at.size() != bt.size()) return at.size() <=> bt.size();
    if (auto c = at.compare(bt) <=> 0; c != 0) return c;
    return a.size() <=> b.size();
  }
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (auto c = compare_identifier(a[i], b[i]); c != 0) return c;
  }
  return a.size() <=> b.size();
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : ".") + part;
  return out;
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
  std::string_view core = text;
  std::string_view build, pre;
  bool has_build = false, has_pre = false;
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
  }
  const auto numbers = split(core, '.');
  if (numbers.size() != 3) return std::nullopt;
  SemVer version;
  const auto major = number(numbers[0]), minor = number(numbers[1]), patch = number(numbers[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  if (has_pre) {
    auto ids = identifiers(pre, true);
    if (!ids) return std::nullopt;
    version.preRelease = std::move(*ids);
  }
  if (has_build) {
    auto ids = identifiers(build, false);
    if (!ids) return std::nullopt;
    version.build = std::move(*ids);
  }
  return version;
}

SemVer SemVer::parse_or_throw(std::string_view text) {
  auto version = parse(text);
  if (!version) throw InvalidVersion("not a semantic version: \"" + std::string(text) + "\"");
  return *version;
}

std::string SemVer::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!preRelease.empty()) out += "-" + join(preRelease);
  if (!build.empty()) out += "+" + join(build);
  return out;
}

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  if (a.preRelease.empty() != b.preRelease.empty()) {
    return a.preRelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (auto c = compare_identifiers(a.preRelease, b.preRelease); c != 0) return c;
  return compare_identifiers(a.build, b.build);
}

bool operator==(const SemVer& a, const SemVer& b) { return (a <=> b) == 0; }

}  // namespace context
