#include "context/glob.h"

#include <stdexcept>

namespace context {

Glob::Glob(std::string_view pattern) : pattern_(pattern) {
  // Character classes, alternatives and "?" are not part of our pattern language; a
  // pattern that uses them is a fault of the build, not a literal.
  if (pattern.find_first_of("[]{}?\\") != std::string_view::npos) {
    throw std::invalid_argument("invalid glob pattern: \"" + pattern_ + "\"");
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t star = pattern.find('*', start);
    pieces_.emplace_back(pattern.substr(start, star == std::string_view::npos ? std::string_view::npos : star - start));
    if (star == std::string_view::npos) break;
    start = star + 1;
  }
}

bool Glob::matches(std::string_view text) const {
  // pieces_ has one more element than there are stars: the first is anchored at the
  // start, the last at the end, and the ones between are found left to right.
  if (pieces_.size() == 1) return text == pieces_.front();
  const std::string& first = pieces_.front();
  const std::string& last = pieces_.back();
  if (text.size() < first.size() + last.size()) return false;
  if (text.substr(0, first.size()) != first) return false;
  if (text.substr(text.size() - last.size()) != last) return false;
  std::size_t at = first.size();
  const std::size_t end = text.size() - last.size();
  for (std::size_t i = 1; i + 1 < pieces_.size(); ++i) {
    const std::size_t found = text.substr(0, end).find(pieces_[i], at);
    if (found == std::string_view::npos) return false;
    at = found + pieces_[i].size();
  }
  return true;
}

}  // namespace context
