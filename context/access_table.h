// The access table: which window may call which shell service ("plugin:" + service +
// "|" + operation), and with which scope lists; resolved once from the application's
// two grants against the permission catalogue, and the judge that applies it.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/glob.h"
#include "context/permission_catalogue.h"

namespace context {

struct ScopeLists {
  std::vector<ScopeValue> allowValues;
  std::vector<ScopeValue> denyValues;
};

// Where a page was loaded from: our own embedded assets, or elsewhere.
struct CallContextPattern {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Local;
  std::optional<Glob> url;  // Remote only
};

struct AccessEntry {
  CallContextPattern callContext;
  std::vector<Glob> windowPatterns;
  std::vector<Glob> webviewPatterns;
  std::optional<std::uint64_t> scopeNumber;
};

struct AccessTable {
  bool appCommandsChecked = false;
  std::map<std::string, std::vector<AccessEntry>> allowed;  // operation key → entries
  std::map<std::string, std::vector<AccessEntry>> denied;
  std::map<std::uint64_t, ScopeLists> commandScopes;
  std::map<std::string, ScopeLists> globalScopes;  // service name → lists
};

// A grant: window patterns, and permissions named by service and identifier, each
// optionally with scope lists of its own.
struct Capability {
  struct Reference {
    std::string service;     // "core:window", "fs", …; "core" for the core defaults
    std::string identifier;  // "default", "allow-close", …
    std::optional<ScopeLists> scope;
  };
  std::vector<std::string> windows;
  std::vector<Reference> permissions;
};

// The application's grants, editor first: "editor-*" and "signin"; the sign-in
// grant's web requests are limited to `accountApiOrigin`.
std::vector<Capability> application_capabilities(std::string_view accountApiOrigin);

// Resolves grants against the catalogue; throws std::invalid_argument when a grant
// names something the catalogue lacks or a pattern does not compile.
AccessTable resolve_access_table(const PermissionCatalogue& catalogue, const std::vector<Capability>& grants);

// "plugin:window|close" for ("core:window", "close").
std::string operation_key(std::string_view service, std::string_view operation);

}  // namespace context
