/*
 * Carries one command call to a single answer. The arguments, window label and responder sit in a
 * heap-held state that moves with the Call. The typed getters look a key up, then check its JSON
 * type, and turn either failure into error text. The stored responder doubles as the "not answered
 * yet" flag: resolving or rejecting empties it first, and a state destroyed with it still set
 * sends the rejection itself.
 */
#include "shell/call.h"

#include "shell/app.h"

namespace shell {

Call::Call(App* app, std::string name, nlohmann::json args, std::string window_label, Responder responder)
    : state_(std::make_unique<State>(app, std::move(name), std::move(args), std::move(window_label),
                                     std::move(responder))) {}

Call::~Call() = default;

// Moving a Call leaves the source without a state, so this runs once per call, for the last
// holder; assigning over an unanswered Call rejects the old one.
Call::State::~State() {
  if (responder) responder(error(kCallDropped));
}

Result<Window> Call::window() const {
  if (state_->window_label.empty()) return error(kNoCallingWindow);
  auto found = state_->app->window(state_->window_label);
  if (!found) return error(kNoCallingWindow);
  return *found;
}

std::string invalid_type(const nlohmann::json& value, const char* expected) {
  std::string found;
  switch (value.type()) {
    case nlohmann::json::value_t::null: found = "null"; break;
    case nlohmann::json::value_t::boolean: found = std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`"; break;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: found = "integer `" + value.dump() + "`"; break;
    case nlohmann::json::value_t::number_float: found = "floating point `" + value.dump() + "`"; break;
    // dump() already puts quotes around a string, so no backticks: "5" given to arg_bool reads:
    // invalid type: string "5", expected a boolean.
    case nlohmann::json::value_t::string: found = "string " + value.dump(); break;
    case nlohmann::json::value_t::array: found = "sequence"; break;
    case nlohmann::json::value_t::object: found = "map"; break;
    default: found = "value"; break;
  }
  return "invalid type: " + found + ", expected " + expected;
}

namespace {

Result<const nlohmann::json*> member(const std::string& command, const nlohmann::json& args, const std::string& key) {
  auto prefix = "invalid args `" + key + "` for command `" + command + "`: ";
  // The const operator[] below must not see an absent key. A key holding null passes here and
  // fails the caller's type check instead.
  if (!args.is_object() || !args.contains(key))
    return error(prefix + "command " + command + " missing required key " + key);
  return &args[key];
}

}  // namespace

Result<std::string> Call::arg_string(const std::string& key) const {
  auto found = member(name(), args(), key);
  if (!found) return error(found.error());
  if (!found.value()->is_string())
    return error("invalid args `" + key + "` for command `" + name() + "`: " + invalid_type(*found.value(), "a string"));
  return found.value()->get<std::string>();
}

Result<bool> Call::arg_bool(const std::string& key) const {
  auto found = member(name(), args(), key);
  if (!found) return error(found.error());
  if (!found.value()->is_boolean())
    return error("invalid args `" + key + "` for command `" + name() + "`: " + invalid_type(*found.value(), "a boolean"));
  return found.value()->get<bool>();
}

void Call::resolve(nlohmann::json value) {
  if (!state_ || !state_->responder) return;
  auto responder = std::move(state_->responder);
  // A moved-from std::function has an unspecified value, so it is cleared explicitly, before the
  // call, lest a nested answer or the destructor respond again.
  state_->responder = nullptr;
  responder(std::move(value));
}

void Call::reject(std::string message) {
  if (!state_ || !state_->responder) return;
  auto responder = std::move(state_->responder);
  state_->responder = nullptr;
  responder(error(std::move(message)));
}

bool Call::answered() const { return !state_ || !state_->responder; }

}  // namespace shell
