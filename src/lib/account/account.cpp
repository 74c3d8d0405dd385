#include "lib/account/account.h"

#include <filesystem>
#include <system_error>

#include "lib/account/account_check.h"
#include "lib/account/credential_commands.h"
#include "lib/documents.h"
#include "lib/windows.h"
#include "shell/menu.h"
#include "shell/output.h"
#include "shell/tasks.h"

namespace app {

std::atomic<bool> IS_SIGNED_IN{true};

namespace {

std::atomic<std::uint64_t> signed_in_changes{0};

const std::string kAccountKey(kAccountKeyName);
const std::string kProviderKey(kProviderKeyName);

// Removes the entry, and the plain-file copy an older version may have left, even when
// the credential store refuses: a secret never stays in "store.json" for longer than it must.
shell::Result<void> delete_key(shell::App& app, const std::string& name, const char* what) {
  auto removed = app.credentials().remove(name);
  if (auto store = app.stores().open("store.json"); store && (*store)->remove(name)) (void)(*store)->save();
  if (!removed) shell::err_line(std::string("Unable to remove the ") + what + ": " + removed.error());
  return removed;
}

}  // namespace

shell::Result<std::shared_ptr<shell::Store>> open_account_store(shell::App& app) {
  auto store = app.stores().open("store.json");
  if (!store) return shell::error("Unable to get store: " + store.error());
  // A folder that cannot exist (a plain file in its place) would make every later write
  // fail quietly, and the device id and the release-notes mark would be lost.
  std::error_code failure;
  auto folder = (*store)->path().parent_path();
  std::filesystem::create_directories(folder, failure);
  if (failure) return shell::error("Unable to get store: the data folder " + folder.string() + " cannot be made: " + failure.message());
  return store;
}

std::uint64_t account_epoch() { return signed_in_changes.load(std::memory_order_seq_cst); }

void set_signed_in(shell::App& app, bool signed_in) {
  signed_in_changes.fetch_add(1, std::memory_order_seq_cst);
  IS_SIGNED_IN.store(signed_in, std::memory_order_seq_cst);
  shell::Menu* menu = app.menu();
  if (!menu) return;
  if (auto file = menu->get(shell::RESERVED_FILE)) {
    for (const char* id : {"new", "open"})
      if (auto item = file->get(id)) (void)item->set_enabled(signed_in);
  }
  if (auto help = menu->get(shell::RESERVED_HELP)) {
    if (auto item = help->get("sign-in-out")) (void)item->set_text(signed_in ? "Sign Out" : "Sign In");
  }
}

std::optional<std::string> read_account_key(shell::App& app) {
  auto key = read_credential(app, kAccountKey);
  // The move out of "store.json" keeps the key in the file when the credential store
  // refuses it; say so, since the user is then signed in with a key in a plain file.
  if (auto store = app.stores().open("store.json"); store && (*store)->get_string(kAccountKey))
    shell::err_line("Unable to move the account key into the credential store; it stays where it was");
  return key;
}

shell::Result<void> store_account_key(shell::App& app, const std::string& key) {
  auto stored = app.credentials().set(kAccountKey, key);
  if (!stored) {
    shell::err_line("Unable to store the account key: " + stored.error());
    return stored;
  }
  if (auto store = app.stores().open("store.json"); store && (*store)->remove(kAccountKey)) (void)(*store)->save();
  return {};
}

shell::Result<void> delete_account_key(shell::App& app) { return delete_key(app, kAccountKey, "account key"); }

shell::Result<void> delete_provider_key(shell::App& app) { return delete_key(app, kProviderKey, "provider key"); }

void read_account_key_then(shell::App& app, std::function<void(std::optional<std::string>)> then) {
  shell::spawn_task([&app, then = std::move(then)]() mutable {
    auto key = read_account_key(app);
    app.run_on_main([then = std::move(then), key = std::move(key)] { then(key); });
  });
}

shell::Result<void> signin(shell::Window& window, const std::string& key) {
  shell::App& app = window.app();
  auto store = open_account_store(app);
  if (!store) {
    shell::err_line(store.error());
    return shell::error(store.error());
  }
  if (auto stored = store_account_key(app, key); !stored) return shell::error("Unable to store the account key: " + stored.error());
  return app.run_on_main_sync([&] {
    set_signed_in(app, true);
    (void)window.request_close();
    post_signin(app, key, true);
  });
}

void signout(shell::App& app) {
  auto store = open_account_store(app);
  if (!store) return shell::err_line(store.error());
  // Both deletions are attempted: a keyring that refuses one must not leave the user
  // looking signed in with the other key still stored.
  bool account_removed = delete_account_key(app).ok();
  bool provider_removed = delete_provider_key(app).ok();
  (*store)->remove("last-authenticated");
  (*store)->remove("last-authenticated-as");
  set_signed_in(app, false);
  if (auto opened = signin_new(app); !opened) shell::err_line(opened.error());
  if (!account_removed || !provider_removed)
    app.message_dialog({"Could not remove the stored account key", std::string("Sign Out"), shell::MessageKind::warning});
}

void post_signin(shell::App& app, const std::string& key, bool from_signin) {
  auto store = open_account_store(app);
  if (!store) return shell::err_line(store.error());
  auto device_id = (*store)->get_string("device-id");
  auto shown_for = (*store)->get_string("last-release-notes");
  std::string version = app.context().packageInformation.version.to_string();

  if (!shown_for) {
    (*store)->set("last-release-notes", version);
    show_doc(app, "docs/welcome.html");
  } else if (*shown_for != version) {
    (*store)->set("last-release-notes", version);
    show_doc(app, "docs/release-notes.html");
  } else {
    bool any_visible = false;
    if (!from_signin) {
      for (auto& window : app.windows()) {
        auto visible = window.is_visible();
        if (visible && *visible) {
          any_visible = true;
          break;
        }
      }
    }
    if (!any_visible) file_new(app);
  }
  start_account_check(app, std::move(version), key, std::move(device_id), std::move(*store));
}

}  // namespace app
