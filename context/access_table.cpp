/*
 * Turns grants into lists of window patterns, one list per operation key. resolve_access_table
 * walks the grants in order, has Resolver flatten each reference into single permissions, and
 * files these under their operation keys or, when they name no operation, under the global scope
 * of their service. The order of that walk shows in the result: it fixes the order of the entries
 * under a key and the numbering of the command scopes. The flattened items point into the
 * catalogue, which therefore has to stay alive and unchanged during the call.
 */
#include "context/access_table.h"

#include <stdexcept>

namespace context {
namespace {

constexpr std::string_view kCorePrefix = "core:";

// One flattened permission. The service is the one the permission was found under, which for a
// grant of "core" is a member service such as "core:path"; the pointer is never null.
struct Expanded {
  std::string service;
  const PermissionEntry* permission;
};

class Resolver {
 public:
  explicit Resolver(const PermissionCatalogue& catalogue) : catalogue_(catalogue) {}

  // A reference to its permissions, members in order; a set's members may be sets.
  void expand(const std::string& service, const std::string& identifier, std::vector<Expanded>& out, int depth = 0) {
    // The grant's own reference is depth 0 and each nested set adds one, so 16 is the last depth
    // accepted. A set that contains itself ends in this exception instead of endless recursion.
    if (depth > 16) throw std::invalid_argument("permission sets nest too deeply at " + service + ":" + identifier);
    auto found = catalogue_.find(service);
    if (found == catalogue_.end()) throw std::invalid_argument("unknown service: " + service);
    const ServiceCatalogue& catalogue = found->second;
    const PermissionGroup* group = nullptr;
    if (identifier == "default" && catalogue.defaultGroup) group = &*catalogue.defaultGroup;
    // This lookup comes second, so a listed set called "default" would replace defaultGroup. Sets
    // are also tried before permissions, so a set hides a permission of the same name.
    if (auto g = catalogue.groups.find(identifier); g != catalogue.groups.end()) group = &g->second;
    if (group != nullptr) {
      for (const std::string& member : group->members) {
        // Members of "core" name the core services' default sets in full: "core:path:default".
        const std::size_t colon = member.rfind(':');
        // Splitting at the last colon turns "core:path:default" into service "core:path" and
        // identifier "default".
        if (service == "core" && colon != std::string::npos) {
          expand(member.substr(0, colon), member.substr(colon + 1), out, depth + 1);
        } else {
          expand(service, member, out, depth + 1);
        }
      }
      return;
    }
    auto permission = catalogue.permissions.find(identifier);
    if (permission == catalogue.permissions.end()) {
      throw std::invalid_argument("unknown permission: " + service + ":" + identifier);
    }
    // Nothing is deduplicated: a permission reached through two sets is appended twice and later
    // yields two entries.
    out.push_back({service, &permission->second});
  }

 private:
  const PermissionCatalogue& catalogue_;
};

void append(std::vector<ScopeValue>& to, const std::optional<std::vector<ScopeValue>>& values) {
  if (values) to.insert(to.end(), values->begin(), values->end());
}

}  // namespace

std::string operation_key(std::string_view service, std::string_view operation) {
  // substr stops at the end of a shorter name, so "fs" passes through unchanged; plain "core" has
  // no colon and also keeps its name.
  if (service.substr(0, kCorePrefix.size()) == kCorePrefix) service.remove_prefix(kCorePrefix.size());
  return "plugin:" + std::string(service) + "|" + std::string(operation);
}

std::vector<Capability> application_capabilities(std::string_view accountApiOrigin) {
  Capability editor{{"editor-*"},
                    {{"core", "default", {}},
                     {"core:window", "allow-close", {}},
                     {"core:window", "allow-destroy", {}},
                     {"core:webview", "allow-internal-toggle-devtools", {}},
                     {"core:webview", "allow-print", {}},
                     {"dialog", "default", {}},
                     {"opener", "default", {}},
                     {"shell", "default", {}},
                     {"store", "default", {}},
                     {"fs", "default", {}},
                     {"fs", "allow-write-file", {}}}};
  ScopeLists account{{ScopeValue{{"url", std::string(accountApiOrigin)}}}, {}};
  Capability signin{{"signin"},
                    {{"core", "default", {}},
                     {"core:window", "allow-close", {}},
                     {"core:window", "allow-destroy", {}},
                     {"opener", "default", {}},
                     {"shell", "default", {}},
                     {"store", "default", {}},
                     {"http", "default", account}}};
  return {editor, signin};
}

AccessTable resolve_access_table(const PermissionCatalogue& catalogue, const std::vector<Capability>& grants) {
  AccessTable table;
  Resolver resolver(catalogue);
  std::uint64_t next_scope = 1;
  for (const Capability& grant : grants) {
    std::vector<Glob> windows;
    // Compiling a pattern can throw, which abandons the whole table rather than leaving out one
    // window.
    for (const std::string& pattern : grant.windows) windows.emplace_back(pattern);
    for (const Capability::Reference& reference : grant.permissions) {
      std::vector<Expanded> expanded;
      resolver.expand(reference.service, reference.identifier, expanded);
      for (const Expanded& item : expanded) {
        const PermissionEntry& permission = *item.permission;
        std::optional<std::uint64_t> scope;
        if (reference.scope) {
          // Numbers go to flattened permissions, not to references: the sign-in grant's "http"
          // default expands to five permissions, which get 1 to 5, each with its own copy of the
          // same lists.
          scope = next_scope++;
          table.commandScopes.emplace(*scope, *reference.scope);
        }
        const auto add = [&](std::map<std::string, std::vector<AccessEntry>>& into, const std::string& operation) {
          // The empty first member leaves the call context at its default, Local, so an entry made
          // here describes only pages of our own.
          into[operation_key(item.service, operation)].push_back(AccessEntry{{}, windows, {}, scope});
        };
        for (const std::string& operation : permission.allowedOperations) add(table.allowed, operation);
        for (const std::string& operation : permission.deniedOperations) add(table.denied, operation);
        // A permission that names no operation is a scope permission: what it carries
        // applies to the whole service, once per grant that reaches it.
        if (permission.allowedOperations.empty() && permission.deniedOperations.empty()) {
          const std::string service = item.service.substr(
              item.service.compare(0, kCorePrefix.size(), kCorePrefix) == 0 ? kCorePrefix.size() : 0);
          // Indexing creates the service's entry even when the permission carries no values, so a
          // service can be present with two empty lists, as "fs" is.
          ScopeLists& global = table.globalScopes[service];
          append(global.allowValues, permission.scopeAllow);
          append(global.denyValues, permission.scopeDeny);
        }
      }
    }
  }
  return table;
}

}  // namespace context
