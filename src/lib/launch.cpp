#include "lib/launch.h"

#include <glib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lib/account/account.h"
#include "lib/documents.h"
#include "lib/telemetry.h"
#include "lib/text.h"
#include "lib/windows.h"
#include "shell/output.h"
#include "shell/startup_trace.h"

namespace app {
namespace {

std::string lossy_text(const std::string& bytes) {
  g_autofree gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  return valid;
}

// "device-id" holds a text, a new random UUID otherwise. Any text stays, the empty one too;
// the store's own write puts a new one on disk.
void ensure_device_id(shell::Store& store) {
  auto device_id = store.get("device-id");
  if (!device_id || !device_id->is_string()) {
    g_autofree gchar* uuid = g_uuid_string_random();
    store.set("device-id", std::string(uuid));
  }
}

void open_handed_over(shell::App& app, const std::vector<std::string>& urls) {
  // The files of the launch itself open before the launch step: on a first launch their
  // reports need the device id that step would make.
  if (auto store = open_account_store(app)) ensure_device_id(**store);
  for (auto& url : urls) {
    auto path = file_url_to_path(url);
    if (!path || focus_window_showing(app, *path)) continue;
    auto label = new_editor_label();
    shell::out_line("opened " + label + ": " + lossy_text(path->native()));
    // The window still opens (as "Untitled"), but the user is told why it is empty.
    std::error_code missing;
    if (!std::filesystem::exists(*path, missing) && !missing)
      shell::err_line("opened: file not found: " + lossy_text(path->native()));
    // The map keeps the path's own bytes: a name that is not UTF-8 still names this file.
    if (!open_file_window(app, label, *path)) continue;
    telemetry(app, "desktop:file:open", label);
  }
}

// A second launch without files reaches the running program. Linux has no menu bar
// without a window, so it must always leave the user a way in.
void reopen(shell::App& app) {
  if (IS_SIGNED_IN.load(std::memory_order_seq_cst)) return file_new(app);
  if (auto shown = signin_new(app); !shown) shell::err_line(shown.error());
}

}  // namespace

std::optional<std::filesystem::path> file_url_to_path(std::string_view url) {
  g_autoptr(GUri) uri = g_uri_parse(std::string(url).c_str(),
                                    static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED), nullptr);
  if (!uri) return std::nullopt;
  const char* host = g_uri_get_host(uri);
  if (host && *host && g_ascii_strcasecmp(host, "localhost") != 0) return std::nullopt;
  std::string_view encoded = g_uri_get_path(uri);
  if (encoded.empty() || encoded.front() != '/') return std::nullopt;  // not hierarchical
  std::string path;
  for (std::size_t start = 1;;) {
    auto end = encoded.find('/', start);
    path += '/';
    path += percent_decode(encoded.substr(start, end - start));  // npos - start: to the end
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (path.find('\0') != std::string::npos) return std::nullopt;
  return std::filesystem::path(path);
}

void launch(shell::App& app) {
  auto store = open_account_store(app);
  if (!store) shell::fatal(store.error());
  ensure_device_id(**store);
  // The keyring may prompt (a new or locked keyring): the windows keep drawing meanwhile,
  // and the launch goes on here once the key is known.
  read_account_key_then(app, [&app](std::optional<std::string> key) {
    shell::trace_startup("account key read");
    if (key) {
      post_signin(app, *key, false);
    } else {
      set_signed_in(app, false);
      if (auto shown = signin_new(app); !shown) shell::err_line(shown.error());
    }
    telemetry(app, "desktop:launch");
  });
}

void handle_run_event(shell::App& app, shell::RunEvent& event) {
  switch (event.kind) {
    case shell::RunEvent::Kind::ExitRequested: return event.prevent_exit();
    case shell::RunEvent::Kind::Ready: return launch(app);
    case shell::RunEvent::Kind::FilesOpened: return open_handed_over(app, event.urls);
    case shell::RunEvent::Kind::Reopen: return reopen(app);
    default: return;
  }
}

}  // namespace app
