// The account check: asks the account service whether the account key is still
// valid. A rejected key (401) signs the user out; an accepted one records when, and
// as which user, the user was last authenticated. Runs as a task; nothing waits for it.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/account/account.h"
#include "shell/app.h"
#include "shell/store.h"

namespace app {

// The account key travels in a header: only over https, or to a loopback address in a
// build that is not a release build (the local stand-in services and tests).
bool may_send_account_key_to(std::string_view origin);

// The whole check, on the calling thread, to the environment's account origin. Writes "authentication: STATUS" on standard
// output once an answer's head is in, or "unable to authenticate: REASON" on standard
// error; never the key. An answer that arrives once the signed-in state has changed
// since `epoch` (account_epoch() when the check was started) is printed and changes
// nothing: it must neither sign out a newer key nor mark a signed-out user authenticated.
void check_account(shell::App& app, const std::string& version, const std::string& key,
                   const std::optional<std::string>& device_id, const std::shared_ptr<shell::Store>& store,
                   std::uint64_t epoch = account_epoch());

// check_account on a task of its own.
void start_account_check(shell::App& app, std::string version, std::string key, std::optional<std::string> device_id,
                         std::shared_ptr<shell::Store> store);

}  // namespace app
