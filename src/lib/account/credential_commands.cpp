#include "lib/account/credential_commands.h"

#include "lib/windows.h"
#include "shell/store.h"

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
  auto left = store ? (*store)->get_string(name) : std::nullopt;
  // The credential store wins: a plain-file text beside it is a stale leftover, and moving it
  // would overwrite a valid key with an old one.
  if (auto held = credentials.get(name)) {
    if (left) {
      (*store)->remove(name);
      (void)(*store)->save();  // do not leave the secret on disk for the autosave delay
    }
    return held;
  }
  if (left) {
    // Stored first, removed after, so the key is always in at least one of the two places.
    if (credentials.set(name, *left)) {
      (*store)->remove(name);
      (void)(*store)->save();
    }
  }
  return left;
}

namespace {

enum class Access { read, write };

// The name the call may touch, or none once the call has been refused.
std::optional<std::string> permitted_name(shell::Call& call, shell::Window& window, Access access) {
  if (!is_editor_label(window.label())) {
    call.reject("credentials are available to editor windows only");
    return std::nullopt;
  }
  auto name = call.arg_string("name");
  if (!name) {
    call.reject(name.error());
    return std::nullopt;
  }
  if (!(access == Access::write ? may_write(*name) : may_read(*name))) {
    call.reject("the credential " + *name + " is not available to this command");
    return std::nullopt;
  }
  return *name;
}

}  // namespace

void get_credential_command(shell::Call& call, shell::Window& window) {
  auto name = permitted_name(call, window, Access::read);
  if (!name) return;
  auto value = read_credential(call.app(), *name);
  call.resolve(value ? nlohmann::json(*value) : nlohmann::json(nullptr));
}

void set_credential_command(shell::Call& call, shell::Window& window) {
  auto name = permitted_name(call, window, Access::write);
  if (!name) return;
  auto value = call.arg_string("value");
  if (!value) return call.reject(value.error());
  auto stored = call.app().credentials().set(*name, *value);
  stored ? call.resolve(nullptr) : call.reject(stored.error());
}

void delete_credential_command(shell::Call& call, shell::Window& window) {
  auto name = permitted_name(call, window, Access::write);
  if (!name) return;
  auto removed = call.app().credentials().remove(*name);
  removed ? call.resolve(nullptr) : call.reject(removed.error());
}

}  // namespace app
