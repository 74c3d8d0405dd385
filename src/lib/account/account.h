// The signed-in state and the account key. While no key is stored, File › New and
// File › Open are disabled and the Help menu offers Sign In. The key lives in the
// system's credential store only; nothing here prints, logs or shows it.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/app.h"
#include "shell/store.h"

namespace app {

// Process-wide; the program starts signed in, which matches the menu as it is built.
// Written only by set_signed_in.
extern std::atomic<bool> IS_SIGNED_IN;

// Opens "store.json". The error reads "Unable to get store: " and the reason.
shell::Result<std::shared_ptr<shell::Store>> open_account_store(shell::App& app);

// Counts the changes of the signed-in state. An answer of the account service that
// arrives after the user signed out (or out and in again) is about a key no longer in
// use, and the account check drops it by comparing the count it started with.
std::uint64_t account_epoch();

// Sets the flag (and moves the count on), enables File › New and File › Open exactly when signed in, and makes
// Help's "sign-in-out" item read "Sign Out" or "Sign In". The items are looked up anew
// each time; a call from another thread waits for the main thread to make the change.
void set_signed_in(shell::App& app, bool signed_in);

// The stored account key (the empty text counts). A key left in "store.json" by an
// older version is moved into the credential store first.
std::optional<std::string> read_account_key(shell::App& app);

// Write or delete a credential entry and any member of the same name in "store.json".
// A failure has been reported on standard error when these answer it.
shell::Result<void> store_account_key(shell::App& app, const std::string& key);
shell::Result<void> delete_account_key(shell::App& app);
shell::Result<void> delete_provider_key(shell::App& app);

// Reads the account key on a task, since the keyring may prompt or hang for as long as
// the user takes, and hands it to `then` on the main thread.
void read_account_key_then(shell::App& app, std::function<void(std::optional<std::string>)> then);

// The `signin` command of the sign-in page: stores the key, marks the user signed in,
// asks the calling window to close and runs post_signin. A key that cannot be stored
// changes nothing and is answered with the reason. Runs on a task: the keyring is
// written there, and the steps after it run on the main thread before this answers.
shell::Result<void> signin(shell::Window& window, const std::string& key);

// Deletes both keys and the "last-authenticated*" members, marks the user signed out
// and opens (or focuses) the sign-in window. Closes no window. Runs on the main thread
// or on a task.
void signout(shell::App& app);

// After a launch with a stored key (from_signin false) or a sign-in: the welcome
// document on first run, the release notes after a version change, otherwise a new
// notebook (at launch only when no window is visible); then starts the account check
// without waiting for it.
void post_signin(shell::App& app, const std::string& key, bool from_signin);

}  // namespace app
