/*
 * Remembers for each window label which file and digest the window last loaded or wrote and
 * whether it is trusted, and keeps trusted digests in a store keyed by canonical path. Loading
 * compares the text with the store, saving carries the window's present trust over to the new
 * contents, and granting trust records the digest held in memory. One mutex guards the map; store
 * access is done with it released.
 */
#include "lib/trust.h"

#include <sodium.h>

#include <map>
#include <mutex>
#include <optional>

#include "lib/source_file_map.h"
#include "shell/output.h"
#include "shell/store.h"

namespace app {
namespace {

// A name with a folder part: the page's store service opens plain names only, so no
// page, and no code in a runtime frame behind it, can grant itself trust.
constexpr const char* kTrustStore = "trust/notebooks.json";

struct WindowTrust {
  std::filesystem::path file;  // the canonical path
  std::string digest;          // of what the window last loaded or wrote
  bool trusted = false;
  bool shipped = false;
};

std::mutex trust_mutex;
// Keyed by window label. The transparent comparison lets find take a string_view without building
// a string.
std::map<std::string, WindowTrust, std::less<>> windows;

std::shared_ptr<shell::Store> trust_store(shell::App& app) {
  auto store = app.stores().open(kTrustStore);
  return store ? *store : nullptr;
}

// A store that cannot be opened counts as no record, so the notebook stays untrusted.
bool recorded(shell::App& app, const std::filesystem::path& file, const std::string& digest) {
  auto store = trust_store(app);
  return store && store->get_string(file.string()) == digest;
}

// Written at once: a program that ends without its last steps (killed, or a crash) must
// not leave the file it just wrote untrusted.
void record(shell::App& app, const std::filesystem::path& file, const std::string& digest) {
  auto store = trust_store(app);
  if (!store) return;
  store->set(file.string(), digest);
  if (auto saved = store->save(); !saved) shell::err_line("Unable to keep the notebook's trust: " + saved.error());
}

}  // namespace

std::filesystem::path canonical_file(const std::filesystem::path& path) {
  std::error_code error;
  // weakly_canonical accepts a path whose last parts do not exist yet, as before a first save. On
  // an error the path is only tidied as text, with links unresolved.
  auto canonical = std::filesystem::weakly_canonical(path, error);
  return error ? path.lexically_normal() : canonical;
}

std::string notebook_digest(std::string_view text) {
  unsigned char hash[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  // Two digits for each of the 32 bytes and the ending NUL: 65 characters.
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
  return hex;
}

void trust_shipped_document(std::string_view label) {
  std::lock_guard lock(trust_mutex);
  auto& window = windows[std::string(label)];
  window.shipped = true;
  window.trusted = true;
}

void note_loaded(shell::App& app, std::string_view label, const std::filesystem::path& path, std::string_view text) {
  auto file = canonical_file(path);
  auto digest = notebook_digest(text);
  bool known = recorded(app, file, digest);
  std::lock_guard lock(trust_mutex);
  auto& window = windows[std::string(label)];
  window.file = file;
  window.digest = digest;
  // Assigned afresh at each load, so loading changed contents takes earlier trust away; only
  // `shipped` outlasts a reload.
  window.trusted = window.shipped || known;
}

void note_saved(shell::App& app, std::string_view label, const std::filesystem::path& path, std::string_view text) {
  auto file = canonical_file(path);
  auto digest = notebook_digest(text);
  bool trusted;
  {
    std::lock_guard lock(trust_mutex);
    auto [entry, made] = windows.try_emplace(std::string(label));
    auto& window = entry->second;
    // try_emplace leaves an existing entry as it is, so a window that loaded an untrusted file
    // keeps its false here.
    if (made) window.trusted = true;
    window.file = file;
    window.digest = digest;
    trusted = window.trusted;
  }
  if (trusted) record(app, file, digest);
}

bool window_trusted(std::string_view label) {
  {
    std::lock_guard lock(trust_mutex);
    if (auto found = windows.find(label); found != windows.end()) return found->second.trusted;
  }
  return !get_source_file(label);
}

shell::Result<void> trust_window(shell::App& app, std::string_view label) {
  std::optional<WindowTrust> window;
  {
    std::lock_guard lock(trust_mutex);
    auto found = windows.find(label);
    if (found != windows.end()) {
      found->second.trusted = true;
      // File and digest are copied together under the lock, so the pair stored below belongs
      // together even if the window saves meanwhile.
      window = found->second;
    }
  }
  if (!window) {
    if (!get_source_file(label)) return {};
    return shell::error("the notebook has not been loaded yet");
  }
  if (window->file.empty() || window->shipped) return {};
  auto store = trust_store(app);
  if (!store) return shell::error("unable to open the store of trusted notebooks");
  store->set(window->file.string(), window->digest);
  return store->save();
}

}  // namespace app
