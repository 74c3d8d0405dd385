// The update feed: the document at the feed address, the package it names for this
// platform, and whether its version is newer than the running one.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/semver.h"
#include "shell/result.h"

namespace app::update {

// A package address with its signature.
struct FeedPackage {
  std::string url;
  std::string signature;
};

// A valid feed document. `platforms` holds the entries of the document's "platforms"
// object, in the document's order; `fallback` the top-level package when there is none.
struct FeedDocument {
  context::SemVer version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<std::vector<std::pair<std::string, FeedPackage>>> platforms;
  std::optional<FeedPackage> fallback;
};

// This build's platform keys, most specific first: "linux-x86_64-app", "linux-x86_64".
const std::vector<std::string>& platform_keys();
// The marker values of this build: "linux", the processor ("x86_64") and "app".
std::string_view platform_target();
std::string_view platform_arch();
std::string_view platform_bundle_type();

// Reads a feed document; a failure describes what makes it invalid.
shell::Result<FeedDocument> parse_feed(std::string_view body);

// The package for the first of `keys` that the document names (or the top-level one).
shell::Result<FeedPackage> pick_package(const FeedDocument& feed, const std::vector<std::string>& keys);

// Whether `text` is an RFC 3339 date and time ("2026-01-27T09:30:05.5+01:00").
bool is_rfc3339(std::string_view text);

// The feed address with the four markers replaced, written plainly or percent-encoded.
std::string replace_markers(std::string_view address, std::string_view current_version);

}  // namespace app::update
