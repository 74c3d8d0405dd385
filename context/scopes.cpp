#include "context/scopes.h"

#include <glib.h>

#include <algorithm>
#include <memory>

namespace context {
namespace {

struct Origin {
  std::string scheme;
  std::string host;
  int port = -1;
  bool operator==(const Origin&) const = default;
};

std::string lower(const char* text) {
  std::string out = text == nullptr ? "" : text;
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return g_ascii_tolower(c); });
  return out;
}

// Characters that URL parsers disagree on; a URL holding one is not worth the risk
// that what we check differs from what the request library sends.
bool has_ambiguous_characters(std::string_view url) {
  return std::any_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f || c == '\\'; });
}

// The URL's scheme, host and port (default ports filled in); nothing when it does not
// parse as an absolute URL with a host.
std::optional<Origin> origin_of(std::string_view url, bool origin_only = false) {
  if (has_ambiguous_characters(url)) return std::nullopt;
  const std::string text(url);
  GError* error = nullptr;
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, &error);
  if (uri == nullptr) {
    g_error_free(error);
    return std::nullopt;
  }
  std::unique_ptr<GUri, decltype(&g_uri_unref)> owned(uri, g_uri_unref);
  const char* host = g_uri_get_host(uri);
  if (host == nullptr || *host == '\0') return std::nullopt;
  if (origin_only) {
    const char* path = g_uri_get_path(uri);
    const bool root = path == nullptr || *path == '\0' || std::string_view(path) == "/";
    if (!root || g_uri_get_query(uri) != nullptr ||
        g_uri_get_fragment(uri) != nullptr || g_uri_get_userinfo(uri) != nullptr) {
      return std::nullopt;
    }
  }
  Origin origin{lower(g_uri_get_scheme(uri)), lower(host), g_uri_get_port(uri)};
  if (origin.port == -1 && origin.scheme == "http") origin.port = 80;
  if (origin.port == -1 && origin.scheme == "https") origin.port = 443;
  return origin;
}

std::optional<std::string> url_member(const ScopeValue& value) {
  if (!value.is_object()) return std::nullopt;
  auto url = value.find("url");
  if (url == value.end() || !url->is_string()) return std::nullopt;
  return url->get<std::string>();
}

std::vector<Glob> url_globs(const std::vector<ScopeValue>& values) {
  std::vector<Glob> globs;
  for (const ScopeValue& value : values) {
    if (auto url = url_member(value)) globs.emplace_back(*url);
  }
  return globs;
}

bool any_matches(const std::vector<Glob>& globs, std::string_view text) {
  return std::any_of(globs.begin(), globs.end(), [&](const Glob& glob) { return glob.matches(text); });
}

bool within(const std::filesystem::path& path, const std::filesystem::path& folder) {
  return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}

}  // namespace

UrlScope::UrlScope(const std::vector<ScopeLists>& commandScopes) {
  const auto rules = [](const std::vector<ScopeValue>& values, std::vector<Rule>& into) {
    for (const ScopeValue& value : values) {
      auto url = url_member(value);
      if (!url) continue;
      if (origin_of(*url, true)) {
        into.push_back(Rule{*url, std::nullopt});
      } else {
        into.push_back(Rule{std::nullopt, Glob(*url)});
      }
    }
  };
  for (const ScopeLists& lists : commandScopes) {
    rules(lists.allowValues, allow_);
    rules(lists.denyValues, deny_);
  }
}

bool UrlScope::matches(const Rule& rule, std::string_view url) {
  if (rule.glob) return !has_ambiguous_characters(url) && rule.glob->matches(url);
  const auto wanted = origin_of(*rule.origin, true);
  const auto actual = origin_of(url);
  return wanted && actual && *wanted == *actual;
}

bool UrlScope::allows(std::string_view url) const {
  const auto hit = [&](const Rule& rule) { return matches(rule, url); };
  return std::any_of(allow_.begin(), allow_.end(), hit) && std::none_of(deny_.begin(), deny_.end(), hit);
}

std::optional<std::string> UrlScope::check(std::string_view url) const {
  if (allows(url)) return std::nullopt;
  return "url not allowed on the configured scope: " + std::string(url);
}

OpenerScope::OpenerScope(const ScopeLists& global)
    : allow_(url_globs(global.allowValues)), deny_(url_globs(global.denyValues)) {}

bool OpenerScope::allows(std::string_view url) const {
  return !has_ambiguous_characters(url) && any_matches(allow_, url) && !any_matches(deny_, url);
}

std::filesystem::path FsScope::normalise(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) absolute = path;
  std::filesystem::path out = std::filesystem::weakly_canonical(absolute, error);
  if (error) out = absolute.lexically_normal();
  out = out.lexically_normal();
  // "/a/b/" and "/a/b" name the same thing.
  if (!out.has_filename() && out.has_parent_path() && out != out.root_path()) out = out.parent_path();
  return out;
}

void FsScope::add_file(const std::filesystem::path& path) {
  const auto normal = normalise(path);
  std::lock_guard lock(mutex_);
  files_.insert(normal);
}

void FsScope::add_directory(const std::filesystem::path& path) {
  const auto normal = normalise(path);
  std::lock_guard lock(mutex_);
  directories_.insert(normal);
}

bool FsScope::allows(const std::filesystem::path& path) const {
  if (path.empty()) return false;
  const auto normal = normalise(path);
  std::lock_guard lock(mutex_);
  if (files_.contains(normal)) return true;
  return std::any_of(directories_.begin(), directories_.end(),
                     [&](const std::filesystem::path& folder) { return within(normal, folder); });
}

std::optional<std::string> FsScope::check(const std::filesystem::path& path) const {
  if (allows(path)) return std::nullopt;
  return "forbidden path: " + path.string();
}

}  // namespace context
