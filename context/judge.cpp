/*
 * Decides whether a page call may go on by narrowing the table's entries for the command to those
 * that fit the caller. A verdict starts out refused with its error set, and the early returns
 * leave it so; the end of judge turns it into an allowed one. Denials are looked up first, so one
 * matching denial outweighs any number of allowing entries.
 */
#include "context/judge.h"

namespace context {
namespace {

constexpr std::string_view kServicePrefix = "plugin:";
constexpr std::string_view kDeveloperTools = "plugin:webview|internal_toggle_devtools";

// The context must fit, and then one webview or window pattern is enough. An entry with both lists
// empty fits nobody.
bool matches(const AccessEntry& entry, const Caller& caller) {
  const bool local = caller.origin == Caller::Origin::Local;
  if (entry.callContext.kind == CallContextPattern::Kind::Local) {
    if (!local) return false;
  } else if (local || !entry.callContext.url || !entry.callContext.url->matches(caller.url)) {
    return false;
  }
  for (const Glob& pattern : entry.webviewPatterns) {
    if (pattern.matches(caller.webviewLabel)) return true;
  }
  for (const Glob& pattern : entry.windowPatterns) {
    if (pattern.matches(caller.windowLabel)) return true;
  }
  return false;
}

// The pointers lead into the map's own entries, in their order; an unknown key gives an empty
// list.
std::vector<const AccessEntry*> matching(const std::map<std::string, std::vector<AccessEntry>>& map,
                                         std::string_view key, const Caller& caller) {
  std::vector<const AccessEntry*> out;
  auto found = map.find(std::string(key));
  if (found == map.end()) return out;
  for (const AccessEntry& entry : found->second) {
    if (matches(entry, caller)) out.push_back(&entry);
  }
  return out;
}

}  // namespace

// The table is held by reference and must outlive the judge.
Judge::Judge(const AccessTable& table, Options options) : table_(table), options_(options) {}

std::string Judge::refusal(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

Verdict Judge::judge(const Caller& caller, std::string_view command) const {
  Verdict verdict;
  verdict.error_ = refusal(command);
  // A call the shell cannot place in one of its windows, or that does not come from
  // one of our own pages, is answered by nothing at all.
  if (caller.windowLabel.empty() || caller.origin != Caller::Origin::Local) return verdict;

  const bool service_call = command.substr(0, kServicePrefix.size()) == kServicePrefix;
  // While appCommandsChecked is off, own commands skip the table entirely.
  if (service_call || table_.appCommandsChecked) {
    if (!matching(table_.denied, command, caller).empty()) return verdict;
    const std::vector<const AccessEntry*> entries = matching(table_.allowed, command, caller);
    if (entries.empty()) return verdict;
    if (command == kDeveloperTools && !options_.developerTools) return verdict;
    if (service_call) {
      std::string_view name = command.substr(kServicePrefix.size());
      // "plugin:fs|write_file" gives "fs" and "write_file"; without a bar the operation stays
      // empty.
      const std::size_t bar = name.find('|');
      verdict.service_ = std::string(name.substr(0, bar));
      verdict.operation_ = bar == std::string_view::npos ? std::string() : std::string(name.substr(bar + 1));
      for (const AccessEntry* entry : entries) {
        // An entry without a scope still allows the call; it just adds no scope.
        if (!entry->scopeNumber) continue;
        if (auto scope = table_.commandScopes.find(*entry->scopeNumber); scope != table_.commandScopes.end()) {
          verdict.commandScopes_.push_back(scope->second);
        }
      }
      if (auto global = table_.globalScopes.find(verdict.service_); global != table_.globalScopes.end()) {
        verdict.globalScope_ = global->second;
      }
    }
  }
  verdict.kind_ = service_call ? Verdict::Kind::ServiceCall : Verdict::Kind::OwnCommand;
  verdict.error_.clear();
  return verdict;
}

}  // namespace context
