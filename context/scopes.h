// What the services with scopes check before they act: web-request URLs against the
// command scopes, URLs to open against the opener's patterns, and file paths against
// the paths the user handed over while the application runs.
#pragma once
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "context/access_table.h"

namespace context {

// Web requests: a URL is allowed when it matches an allow value of one of the command
// scopes and no deny value. A value {"url": "https://host:port"} that is an origin
// admits every path on exactly that scheme, host and port; any other value is a glob
// over the whole URL. Redirect targets must be checked the same way.
class UrlScope {
 public:
  explicit UrlScope(const std::vector<ScopeLists>& commandScopes);
  bool allows(std::string_view url) const;
  // nothing when allowed; "url not allowed on the configured scope: " + url otherwise.
  std::optional<std::string> check(std::string_view url) const;

 private:
  // An origin value (scheme, host and port compared exactly) or a whole-URL glob.
  struct Rule {
    std::optional<std::string> origin;
    std::optional<Glob> glob;
  };
  static bool matches(const Rule& rule, std::string_view url);
  std::vector<Rule> allow_;
  std::vector<Rule> deny_;
};

// URL opening (opener open_url and shell open): only URLs matching one of the opener's
// global patterns ("mailto:*", "tel:*", "http://*", "https://*"), case-sensitively.
class OpenerScope {
 public:
  explicit OpenerScope(const ScopeLists& global);
  bool allows(std::string_view url) const;

 private:
  std::vector<Glob> allow_;
  std::vector<Glob> deny_;
};

// The run-time file-access scope: empty at start; the dialogs add the files the user
// picks and the folders the user opens (with everything below them). Paths are
// compared after making them absolute, removing "." and "..", and resolving symlinks,
// so "picked/../x", a sibling "/a/bc" of "/a/b" and a link pointing out are refused.
// Thread-safe: dialogs add from their threads while services check.
class FsScope {
 public:
  void add_file(const std::filesystem::path& path);
  void add_directory(const std::filesystem::path& path);
  bool allows(const std::filesystem::path& path) const;
  // nothing when allowed; "forbidden path: " + path otherwise.
  std::optional<std::string> check(const std::filesystem::path& path) const;

  // Absolute, lexically normal, with every existing leading part's symlinks resolved.
  static std::filesystem::path normalise(const std::filesystem::path& path);

 private:
  mutable std::mutex mutex_;
  std::set<std::filesystem::path> files_;
  std::set<std::filesystem::path> directories_;
};

}  // namespace context
