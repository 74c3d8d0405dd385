#include "lib/account/credential_commands.h"

#include <memory>

#include "shell/store.h"
#include "shell/tasks.h"

namespace app {
namespace {

constexpr const char* kStoreName = "store.json";

bool may_read(std::string_view name) { return name == kAccountKeyName || name == kProviderKeyName; }
bool may_write(std::string_view name) { return name == kProviderKeyName; }

}  // namespace

std::optional<std::string> read_credential(shell::App& app, const std::string& name) {
  return read_credential(app.stores(), app.credentials(), name);
}

std::optional<std::string> read_credential(shell::StoreRegistry& stores, shell::CredentialStore& credentials,
                                           const std::string& name) {
  auto store = stores.open(kStoreName);
  if (store) {
    if (auto left = (*store)->get_string(name)) {
      if (credentials.set(name, *left)) {
        (*store)->remove(name);
        (void)(*store)->save();  // do not leave the secret on disk for the autosave delay
      }
      return left;
    }
  }
  return credentials.get(name);
}

namespace {

void serve_credential_command(shell::Call& call) {
  const std::string& command = call.name();
  const bool get = command == "get_credential";
  const bool set = command == "set_credential";
  const bool remove = command == "delete_credential";

  auto window = call.window();
  if (!window) return call.reject(window.error());
  if (window->label().rfind("editor-", 0) != 0)
    return call.reject("credentials are available to editor windows only");
  auto name = call.arg_string("name");
  if (!name) return call.reject(name.error());
  if (!(set || remove ? may_write(*name) : may_read(*name)))
    return call.reject("the credential " + *name + " is not available to this command");
  if (get) {
    auto value = read_credential(call.app(), *name);
    return call.resolve(value ? nlohmann::json(*value) : nlohmann::json(nullptr));
  }
  if (set) {
    auto value = call.arg_string("value");
    if (!value) return call.reject(value.error());
    auto stored = call.app().credentials().set(*name, *value);
    return stored ? call.resolve(nullptr) : call.reject(stored.error());
  }
  auto removed = call.app().credentials().remove(*name);
  removed ? call.resolve(nullptr) : call.reject(removed.error());
}

}  // namespace

bool dispatch_credential_command(shell::Call&& call) {
  const std::string& command = call.name();
  if (command != "get_credential" && command != "set_credential" && command != "delete_credential") return false;
  auto held = std::make_shared<shell::Call>(std::move(call));
  shell::spawn_task([held] { serve_credential_command(*held); });
  return true;
}

}  // namespace app
