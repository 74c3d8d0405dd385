// The account key and the provider key: secrets in the system's credential store.
// The editor page reaches them through three commands of its own, for exactly two
// names; nothing here logs or shows a value.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.h"
#include "shell/call.h"

namespace app {

inline constexpr std::string_view kAccountKeyName = "api-key";
inline constexpr std::string_view kProviderKeyName = "anthropic-api-key";

// Reads a secret. A value left under the same name in "store.json" (from an older
// version) is first moved into the credential store and removed from the file; if
// the credential store refuses it, it stays in the file so nothing is lost.
std::optional<std::string> read_credential(shell::App& app, const std::string& name);
std::optional<std::string> read_credential(shell::StoreRegistry& stores, shell::CredentialStore& credentials,
                                           const std::string& name);

// The commands get_credential {name}, set_credential {name, value} and
// delete_credential {name} of the calling `window`; editor windows only. They may wait
// on the keyring, so the dispatcher runs them as tasks.
void get_credential_command(shell::Call& call, shell::Window& window);
void set_credential_command(shell::Call& call, shell::Window& window);
void delete_credential_command(shell::Call& call, shell::Window& window);

}  // namespace app
