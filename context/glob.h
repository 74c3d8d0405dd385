// Glob patterns over labels, URLs and paths: "*" matches any run of characters (an
// empty one too); everything else matches itself, case-sensitively.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace context {

class Glob {
 public:
  // Throws std::invalid_argument for a pattern we cannot compile (an unclosed "[").
  explicit Glob(std::string_view pattern);
  bool matches(std::string_view text) const;
  const std::string& pattern() const { return pattern_; }

 private:
  std::string pattern_;
  std::vector<std::string> pieces_;  // the literal runs between the "*"s
};

}  // namespace context
