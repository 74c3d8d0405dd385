// The permission catalogue: for each shell service, the permissions a grant may name
// (allow or deny operations, carry scope lists) and the sets that bundle them.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace context {

// A scope value: null, boolean, number, text, list or map. Ours are {"url": …} and {"path": …}.
using ScopeValue = nlohmann::ordered_json;

struct PermissionEntry {
  std::optional<std::uint64_t> permissionVersion;
  std::string permissionId;  // equal to its key in the service's map
  std::optional<std::string> description;
  std::vector<std::string> allowedOperations;
  std::vector<std::string> deniedOperations;
  std::optional<std::vector<ScopeValue>> scopeAllow;
  std::optional<std::vector<ScopeValue>> scopeDeny;
  std::optional<std::vector<std::string>> platforms;
};

struct PermissionGroup {
  std::string groupId;
  std::string description;
  // Identifiers of permissions or groups of the same service; in "core", fully
  // qualified default sets of the core services ("core:path:default").
  std::vector<std::string> members;
};

struct ServiceCatalogue {
  std::optional<PermissionGroup> defaultGroup;  // identifier "default"
  std::map<std::string, PermissionEntry> permissions;
  std::map<std::string, PermissionGroup> groups;
  std::optional<ScopeValue> scopeSchema;
};

// Service name ("core:window", "fs", …) to its catalogue, in byte order.
using PermissionCatalogue = std::map<std::string, ServiceCatalogue>;

// The catalogue of the 17 services the application is built with.
PermissionCatalogue build_permission_catalogue();

// "allow-" / "deny-" + the operation with hyphens for underscores.
std::string permission_name(const std::string& prefix, const std::string& operation);

}  // namespace context
