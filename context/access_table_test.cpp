/*
 * Checks the path from catalogue to verdict in three stages: the rows of the built catalogue, the
 * table resolved from the application's grants, and the answers a Judge gives from that table. The
 * catalogue and the table are built once, on first use, and shared read-only by the tests, which
 * can therefore run in any order. Expected values are written out by hand or read from the golden
 * file, so a deliberate change to a grant or a catalogue row needs matching changes to the counts,
 * the listing and the rows of the judge tests.
 */
#include "context/access_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "context/judge.h"
#include "context/permission_catalogue.h"

namespace {

using context::Caller;
using context::Verdict;

// Goes into the sign-in grant as its only allowed URL and is expected back, character for
// character, in the command scopes.
constexpr const char* kOrigin = "http://127.0.0.1:17341";

const context::PermissionCatalogue& catalogue() {
  static const auto value = context::build_permission_catalogue();
  return value;
}

const context::AccessTable& table() {
  static const auto value = context::resolve_access_table(catalogue(), context::application_capabilities(kOrigin));
  return value;
}

// Skips empty lines and those starting with '#', so the golden file can hold remarks. A file that
// cannot be opened gives an empty list, which then fails the comparison instead of passing
// unnoticed.
std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  }
  return lines;
}

// Keeps order and duplicates, which the check of the eight opener values depends on. A value
// without "url" makes at() throw, and the test fails.
std::vector<std::string> url_values(const std::vector<context::ScopeValue>& values) {
  std::vector<std::string> out;
  for (const auto& value : values) out.push_back(value.at("url").get<std::string>());
  return out;
}

// Compares the number of permissions, sets and default members of each service with fixed rows,
// then the sums over all services. Adding one permission to the catalogue means changing both its
// row and the total of 527.
TEST(PermissionCatalogue, HasTheSeventeenServicesWithTheirSizes) {
  struct Row {
    const char* service;
    std::size_t permissions, sets, defaults;
  };
  const Row rows[] = {
      {"core", 0, 0, 9},       {"core:app", 28, 0, 7},       {"core:event", 8, 0, 4},   {"core:image", 10, 0, 5},
      {"core:menu", 44, 0, 22}, {"core:path", 16, 0, 8},     {"core:resources", 2, 0, 1}, {"core:tray", 22, 0, 11},
      {"core:webview", 36, 0, 4}, {"core:window", 152, 0, 26}, {"dialog", 10, 0, 5},    {"fs", 136, 151, 3},
      {"http", 10, 0, 5},      {"opener", 7, 0, 3},          {"shell", 10, 0, 1},       {"store", 28, 0, 14},
      {"updater", 8, 0, 4},
  };
  // Has to stop the test on a mismatch: the loop advances one iterator in step with the rows and
  // would run past the end of a smaller catalogue.
  ASSERT_EQ(catalogue().size(), std::size(rows));
  auto it = catalogue().begin();
  std::size_t permissions = 0, sets = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.service);
    EXPECT_EQ(it->first, row.service);  // byte order is the map's order
    const context::ServiceCatalogue& service = it->second;
    EXPECT_EQ(service.permissions.size(), row.permissions);
    EXPECT_EQ(service.groups.size(), row.sets);
    ASSERT_TRUE(service.defaultGroup.has_value());
    EXPECT_EQ(service.defaultGroup->groupId, "default");
    EXPECT_EQ(service.defaultGroup->members.size(), row.defaults);
    EXPECT_FALSE(service.scopeSchema.has_value());
    permissions += service.permissions.size();
    sets += service.groups.size();
    ++it;
  }
  EXPECT_EQ(permissions, 527u);
  EXPECT_EQ(sets, 151u);
}

// Follows each member name one step, the way Resolver would, so a misspelt member is found here
// even if no grant reaches its set.
TEST(PermissionCatalogue, EveryRowIsWellFormedAndEveryMemberResolves) {
  for (const auto& [name, service] : catalogue()) {
    for (const auto& [id, entry] : service.permissions) {
      EXPECT_EQ(entry.permissionId, id);
      EXPECT_FALSE(entry.permissionVersion || entry.description || entry.platforms) << name << ":" << id;
    }
    std::vector<const context::PermissionGroup*> groups;
    if (service.defaultGroup) groups.push_back(&*service.defaultGroup);
    for (const auto& [id, group] : service.groups) {
      EXPECT_EQ(group.groupId, id);
      groups.push_back(&group);
    }
    for (const context::PermissionGroup* group : groups) {
      EXPECT_EQ(group->description, "");
      for (const std::string& member : group->members) {
        if (name == "core") {
          const auto colon = member.rfind(':');
          // Fatal because the substr calls below need a real position: with npos the first of them
          // would throw.
          ASSERT_NE(colon, std::string::npos) << member;
          EXPECT_EQ(member.substr(colon), ":default");
          // The part before the last colon must itself be a service: "core:path:default" requires
          // "core:path" to exist, with a default set. An unknown service makes at() throw, which
          // fails the test too.
          EXPECT_TRUE(catalogue().at(member.substr(0, colon)).defaultGroup.has_value()) << member;
        } else {
          // Outside "core" a member is looked up only within its own service, as a permission or
          // as another set.
          EXPECT_TRUE(service.permissions.contains(member) || service.groups.contains(member))
              << name << ":" << group->groupId << " names " << member;
        }
      }
    }
  }
}

TEST(PermissionCatalogue, RowsFollowTheirRules) {
  struct Row {
    const char* service;
    const char* id;
    std::vector<std::string> allowed, denied;
  };
  // The usual pattern is that the prefix picks the list and dashes become underscores:
  // "deny-set-size-constraints" denies "set_size_constraints". The "fs" rows hold the exceptions:
  // "allow-write-file" also brings "open" and "write", "create-app-specific-dirs" keeps the dashes
  // of "scope-app-index", and two rows name no operation, which makes the resolver treat them as
  // scope permissions.
  const Row rows[] = {
      {"core:webview", "allow-internal-toggle-devtools", {"internal_toggle_devtools"}, {}},
      {"core:window", "deny-set-size-constraints", {}, {"set_size_constraints"}},
      {"core:app", "allow-shell-version", {"shell_version"}, {}},
      {"fs", "allow-write-file", {"write_file", "open", "write"}, {}},
      {"fs", "allow-read-text-file-lines", {"read_text_file_lines", "read_text_file_lines_next"}, {}},
      {"fs", "deny-read-text-file-lines-next", {}, {"read_text_file_lines_next"}},
      {"fs", "create-app-specific-dirs", {"mkdir", "scope-app-index"}, {}},
      {"fs", "deny-webview-data-linux", {}, {}},
      {"fs", "scope", {}, {}},
      {"updater", "allow-download-and-install", {"download_and_install"}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.service) + ":" + row.id);
    const auto& entry = catalogue().at(row.service).permissions.at(row.id);
    EXPECT_EQ(entry.allowedOperations, row.allowed);
    EXPECT_EQ(entry.deniedOperations, row.denied);
  }

  // With no operation of its own, this permission reaches the table only through the global scope
  // of "opener".
  const auto& urls = catalogue().at("opener").permissions.at("allow-default-urls");
  EXPECT_TRUE(urls.allowedOperations.empty());
  EXPECT_EQ(url_values(*urls.scopeAllow), (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
  EXPECT_FALSE(catalogue().at("opener").permissions.contains("deny-default-urls"));

  const auto paths = [](const char* id) {
    std::vector<std::string> out;
    for (const auto& value : *catalogue().at("fs").permissions.at(id).scopeAllow) out.push_back(value.at("path"));
    return out;
  };
  EXPECT_EQ(paths("scope-app"), (std::vector<std::string>{"$APPCONFIG", "$APPCONFIG/*", "$APPDATA", "$APPDATA/*",
                                                          "$APPLOCALDATA", "$APPLOCALDATA/*", "$APPCACHE",
                                                          "$APPCACHE/*", "$APPLOG", "$APPLOG/*"}));
  EXPECT_EQ(paths("scope-home-index"), (std::vector<std::string>{"$HOME"}));
  EXPECT_EQ(paths("scope-temp-recursive"), (std::vector<std::string>{"$TEMP", "$TEMP/**"}));
  EXPECT_EQ(catalogue().at("fs").groups.at("allow-download-write-recursive").members,
            (std::vector<std::string>{"write-all", "scope-download-recursive"}));
  EXPECT_EQ(catalogue().at("fs").groups.at("deny-default").members,
            (std::vector<std::string>{"deny-webview-data-linux", "deny-webview-data-windows"}));
}

// The golden listing was written from the table's own lists of operations, not from
// this code: it holds every key with its entries in order and the scope numbers.
TEST(AccessTable, ResolvesToTheGoldenListing) {
  std::vector<std::string> actual;
  std::size_t entries = 0;
  for (const auto& [key, list] : table().allowed) {
    std::string line = key;
    for (const context::AccessEntry& entry : list) {
      EXPECT_EQ(entry.callContext.kind, context::CallContextPattern::Kind::Local) << key;
      EXPECT_TRUE(entry.webviewPatterns.empty()) << key;
      // Fatal because the next line reads element 0.
      ASSERT_EQ(entry.windowPatterns.size(), 1u) << key;
      line += " " + entry.windowPatterns[0].pattern();
      if (entry.scopeNumber) line += "#" + std::to_string(*entry.scopeNumber);
      ++entries;
    }
    actual.push_back(line);
  }
  EXPECT_EQ(actual, lines_of(QV_CONTEXT_TESTDATA "/access-table.golden.txt"));
  // There are more entries than keys because an operation granted to both windows has one entry
  // for each.
  EXPECT_EQ(table().allowed.size(), 130u);
  EXPECT_EQ(entries, 238u);
  EXPECT_FALSE(table().appCommandsChecked);
  EXPECT_TRUE(table().denied.empty());
}

TEST(AccessTable, HoldsTheScopesOfTheGrants) {
  // Five numbers come from a single scoped reference: the sign-in grant's "http" default has five
  // members, and each one gets a number.
  ASSERT_EQ(table().commandScopes.size(), 5u);
  std::uint64_t number = 1;
  for (const auto& [n, lists] : table().commandScopes) {
    // The map iterates in ascending order, so this also proves that the numbers start at 1 and
    // have no gaps.
    EXPECT_EQ(n, number++);
    EXPECT_EQ(url_values(lists.allowValues), std::vector<std::string>{kOrigin});
    EXPECT_TRUE(lists.denyValues.empty());
  }
  // Only services reached by a scope permission appear here. "fs" is present although both its
  // lists are empty, because the resolver creates the entry before it appends anything.
  ASSERT_EQ(table().globalScopes.size(), 2u);
  EXPECT_TRUE(table().globalScopes.at("fs").allowValues.empty());
  EXPECT_TRUE(table().globalScopes.at("fs").denyValues.empty());
  // The same four patterns appear twice since both grants include the "opener" default and the
  // lists are joined without removing duplicates.
  EXPECT_EQ(url_values(table().globalScopes.at("opener").allowValues),
            (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*", "mailto:*", "tel:*", "http://*",
                                      "https://*"}));
  EXPECT_TRUE(table().globalScopes.at("opener").denyValues.empty());
  // The catalogue has an "updater" service, but neither grant refers to it, so no key may mention
  // it.
  for (const auto& [key, list] : table().allowed) EXPECT_EQ(key.find("updater"), std::string::npos) << key;
}

// Each grant has one thing wrong and fails at a different point: the service lookup, the
// permission lookup, and the compiling of the window pattern. The last one names a valid
// permission, so that only its pattern can cause the exception.
TEST(AccessTable, RefusesGrantsThatNameNothing) {
  const std::vector<context::Capability> unknown_service{{{"x"}, {{"nope", "default", {}}}}};
  const std::vector<context::Capability> unknown_permission{{{"x"}, {{"fs", "allow-everything", {}}}}};
  const std::vector<context::Capability> bad_pattern{{{"editor-["}, {{"fs", "default", {}}}}};
  for (const auto* grants : {&unknown_service, &unknown_permission, &bad_pattern}) {
    EXPECT_THROW(context::resolve_access_table(catalogue(), *grants), std::invalid_argument);
  }
}

TEST(Glob, MatchesRunsOfAnyCharacters) {
  struct Row {
    const char* pattern;
    const char* text;
    bool match;
  };
  // A star also matches nothing, hence "editor-" fits "editor-*". The text on either side of a
  // star may not overlap: "ab*ba" needs at least four characters, so "aba" fails. Matching is
  // case-sensitive and covers the whole text, which is why "signin2" does not fit "signin".
  const Row rows[] = {
      {"editor-*", "editor-", true},        {"editor-*", "editor-0b7c", true},  {"editor-*", "editor", false},
      {"editor-*", "Editor-1", false},      {"editor-*", "xeditor-1", false},   {"signin", "signin", true},
      {"signin", "signin2", false},         {"signin", "Signin", false},        {"signin", "", false},
      {"*", "", true},                      {"a*b*c", "abc", true},             {"a*b*c", "a-b-b-c", true},
      {"a*b*c", "acb", false},              {"ab*ba", "aba", false},            {"http://*", "http://x/y", true},
      {"http://*", "HTTP://x", false},      {"mailto:*", "mailto:", true},      {"**", "anything/at/all", true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(context::Glob(row.pattern).matches(row.text), row.match) << row.pattern << " ~ " << row.text;
  }
  // The star is the only special character supported. Brackets, '?', braces and backslash are
  // refused on construction rather than taken literally.
  for (const char* bad : {"[", "editor-[a", "a?b", "{a,b}", "a\\*"}) {
    EXPECT_THROW(context::Glob{bad}, std::invalid_argument) << bad;
  }
}

// Labels × keys: which calls are let through, and the exact text of every refusal.
TEST(Judge, DecidesByTheCallingWindowsLabel) {
  const context::Judge judge(table(), {.developerTools = true});
  const std::string uuid = "editor-3f2b8a9e-1c4d-4e6f-8a7b-9c0d1e2f3a4b";
  const std::vector<std::string> labels = {uuid, "editor-", "signin", "signin2", "Signin", "main", "x"};
  struct Row {
    const char* key;
    bool editor, signin;
  };
  const Row rows[] = {
      {"plugin:http|fetch", false, true},
      {"plugin:http|fetch_cancel_body", false, true},
      {"plugin:dialog|save", true, false},
      {"plugin:dialog|confirm", true, false},
      {"plugin:fs|write_file", true, false},
      {"plugin:fs|remove", false, false},
      {"plugin:fs|scope-app-index", true, false},
      {"plugin:webview|print", true, false},
      {"plugin:webview|internal_toggle_devtools", true, true},
      {"plugin:updater|check", false, false},
      {"plugin:shell|execute", false, false},
      {"plugin:shell|open", true, true},
      {"plugin:opener|open_url", true, true},
      {"plugin:opener|open_path", false, false},
      {"plugin:window|destroy", true, true},
      {"plugin:window|set_title", false, false},
      {"plugin:app|version", true, true},
      {"plugin:event|listen", true, true},
      {"plugin:store|get", true, true},
      {"plugin:foo|bar", false, false},
      {"plugin:core:window|close", false, false},
      {"plugin:window|close ", false, false},
  };
  for (const Row& row : rows) {
    for (const std::string& label : labels) {
      // Restates the "editor-*" pattern as a plain prefix test, so the expectation does not depend
      // on Glob.
      const bool editor = label.rfind("editor-", 0) == 0;
      const bool expected = editor ? row.editor : label == "signin" ? row.signin : false;
      const Verdict verdict = judge.judge(Caller::local(label), row.key);
      SCOPED_TRACE(label + " calls " + row.key);
      if (expected) {
        EXPECT_EQ(verdict.kind(), Verdict::Kind::ServiceCall);
        EXPECT_EQ(verdict.error(), "");
      } else {
        EXPECT_EQ(verdict.kind(), Verdict::Kind::Refused);
        EXPECT_EQ(verdict.error(), std::string("Command ") + row.key + " not allowed by ACL");
      }
      // The same call from anything that is not our own page in its top frame.
      const Verdict remote = judge.judge(Caller::remote(label, "http://127.0.0.1:9/worker/index.html"), row.key);
      EXPECT_EQ(remote.kind(), Verdict::Kind::Refused);
      EXPECT_EQ(remote.error(), std::string("Command ") + row.key + " not allowed by ACL");
    }
  }
}

// Commands without the "plugin:" form are not looked up by window: "main" and "anything" match no
// grant and still pass. The caller must nevertheless be local and have a non-empty label.
TEST(Judge, PassesOwnCommandsOnForAnyWindowOfOurPages) {
  const context::Judge judge(table(), {.developerTools = true});
  for (const char* label : {"main", "signin", "editor-1", "anything"}) {
    for (const char* command : {"load", "save", "signin", "interpret"}) {
      EXPECT_EQ(judge.judge(Caller::local(label), command).kind(), Verdict::Kind::OwnCommand) << label << command;
    }
  }
  // Without a window, or from a document that is not ours, nothing is answered.
  EXPECT_EQ(judge.judge(Caller::local(""), "load").error(), "Command load not allowed by ACL");
  EXPECT_EQ(judge.judge(Caller::remote("editor-1", "http://127.0.0.1:9/"), "save").error(),
            "Command save not allowed by ACL");
}

TEST(Judge, HandsTheServiceItsScopes) {
  const context::Judge judge(table(), {.developerTools = true});
  const Verdict fetch = judge.judge(Caller::local("signin"), "plugin:http|fetch_send");
  // Fatal because the checks below only make sense for a call that was let through.
  ASSERT_EQ(fetch.kind(), Verdict::Kind::ServiceCall);
  EXPECT_EQ(fetch.service(), "http");
  EXPECT_EQ(fetch.operation(), "fetch_send");
  // Although the table holds five scopes with equal content, the verdict carries just the one
  // belonging to the entry for this operation.
  ASSERT_EQ(fetch.commandScopes().size(), 1u);
  EXPECT_EQ(url_values(fetch.commandScopes()[0].allowValues), std::vector<std::string>{kOrigin});

  const Verdict open = judge.judge(Caller::local("editor-1"), "plugin:opener|open_url");
  EXPECT_TRUE(open.commandScopes().empty());
  // Global scopes are kept per service, not per window, so an editor window receives all eight
  // values, including the four that the sign-in grant added.
  EXPECT_EQ(open.globalScope().allowValues.size(), 8u);

  const Verdict write = judge.judge(Caller::local("editor-1"), "plugin:fs|write_file");
  EXPECT_TRUE(write.commandScopes().empty());
  EXPECT_TRUE(write.globalScope().allowValues.empty());
  EXPECT_TRUE(write.globalScope().denyValues.empty());
}

// Uses the same table as the tests above, where both labels may make this call, so the option
// alone causes the refusal. The window call checks that other operations are unaffected.
TEST(Judge, RefusesDeveloperToolsWhenTheyAreOff) {
  const context::Judge release(table(), {.developerTools = false});
  for (const char* label : {"editor-1", "signin"}) {
    const Verdict verdict = release.judge(Caller::local(label), "plugin:webview|internal_toggle_devtools");
    EXPECT_EQ(verdict.error(), "Command plugin:webview|internal_toggle_devtools not allowed by ACL");
    EXPECT_TRUE(release.judge(Caller::local(label), "plugin:window|close").allowed());
  }
}

}  // namespace
