// One page call as the command handler sees it: the name, the JSON arguments, the
// calling window (as the shell knows it) and the channel for the answer. A call is
// answered once, from any thread; the delivery to the page is the backend's business.
// A call dropped without an answer rejects itself, so no page promise waits forever.
#pragma once
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/result.h"

namespace shell {

class App;
class Window;

// The answer channel: ok with a JSON value, or an error text. Called at most once.
using Responder = std::function<void(Result<nlohmann::json>)>;

// The text a dropped call is rejected with.
inline constexpr const char* kCallDropped = "the command ended without an answer";
// The text for a call whose window the shell does not know (closed, or never a window).
inline constexpr const char* kNoCallingWindow = "the calling window does not exist";

class Call {
 public:
  Call(App* app, std::string name, nlohmann::json args, std::string window_label, Responder responder);
  Call(Call&&) noexcept = default;
  Call& operator=(Call&&) noexcept = default;
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  ~Call();

  const std::string& name() const { return state_->name; }
  const nlohmann::json& args() const { return state_->args; }
  const std::string& window_label() const { return state_->window_label; }
  App& app() const { return *state_->app; }

  // The calling window, or kNoCallingWindow when it is gone or never was one.
  Result<Window> window() const;

  // Typed arguments. Errors read "invalid args `KEY` for command `CMD`: " + the reason;
  // a missing key gives the reason "command CMD missing required key KEY".
  Result<std::string> arg_string(const std::string& key) const;
  Result<bool> arg_bool(const std::string& key) const;

  void resolve(nlohmann::json value);
  void reject(std::string message);
  bool answered() const;

 private:
  struct State {
    State(App* a, std::string n, nlohmann::json g, std::string w, Responder r)
        : app(a), name(std::move(n)), args(std::move(g)), window_label(std::move(w)), responder(std::move(r)) {}
    State(const State&) = delete;
    App* app;
    std::string name;
    nlohmann::json args;
    std::string window_label;
    Responder responder;
    ~State();
  };
  std::unique_ptr<State> state_;
};

// The reason a JSON value is not of the expected type, in the wording of the argument errors.
std::string invalid_type(const nlohmann::json& value, const char* expected);

}  // namespace shell
