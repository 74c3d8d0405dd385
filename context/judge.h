// The judge every page call goes through before the shell acts on it. The shell hands
// it what it knows itself of the caller (never what the page's message says); the
// judge answers whether the call may go on and, for a shell service, with which scopes.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/access_table.h"

namespace context {

// Who is calling, as the shell knows it: the window and webview labels captured when
// the view was made, and whether the calling document is one of our embedded pages
// in the top frame (local) or anything else (remote, with its address).
struct Caller {
  enum class Origin { Local, Remote };
  std::string windowLabel;
  std::string webviewLabel;
  Origin origin;
  std::string url;  // the calling document's address (for remote context patterns)

  static Caller local(std::string label) { return Caller{label, label, Origin::Local, {}}; }
  static Caller remote(std::string label, std::string url) { return Caller{label, label, Origin::Remote, std::move(url)}; }
};

// The answer for one call.
class Verdict {
 public:
  enum class Kind {
    OwnCommand,    // one of the program's own commands: hand it to the dispatcher
    ServiceCall,   // a shell service call the table allows: run it with `scopes()`
    Refused,       // refused: fail the call with `error()`, the service never sees it
  };
  Kind kind() const { return kind_; }
  bool allowed() const { return kind_ != Kind::Refused; }
  // "Command plugin:… not allowed by ACL" when refused; empty otherwise.
  const std::string& error() const { return error_; }
  // For a service call: the command scopes of the matching entries, in entry order.
  const std::vector<ScopeLists>& commandScopes() const { return commandScopes_; }
  // For a service call: the service's global scope (empty lists when it has none).
  const ScopeLists& globalScope() const { return globalScope_; }
  // The service ("fs", "window", …) and operation ("write_file") of a service call.
  const std::string& service() const { return service_; }
  const std::string& operation() const { return operation_; }

 private:
  friend class Judge;
  Kind kind_ = Kind::Refused;
  std::string error_;
  std::vector<ScopeLists> commandScopes_;
  ScopeLists globalScope_;
  std::string service_;
  std::string operation_;
};

// The run-time judge of page calls, made from the resolved table.
class Judge {
 public:
  struct Options {
    // Whether the developer-tools toggle may run at all (never in a release build).
    bool developerTools;
  };
  Judge(const AccessTable& table, Options options);

  // Judges a call by its command name ("load", "plugin:fs|write_file"). Refuses any
  // call from a caller without a window label or from a remote document; passes the
  // program's own commands on; judges every "plugin:" name against the table.
  Verdict judge(const Caller& caller, std::string_view command) const;

  // The refusal text for a shell-service call.
  static std::string refusal(std::string_view command);

 private:
  const AccessTable& table_;
  Options options_;
};

}  // namespace context
