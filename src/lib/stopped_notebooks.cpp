/*
 * Remembers a stopped notebook as a digest of its text under its canonical path, and later
 * compares that with the file's present text, so an edit lifts the hold without anything being
 * cleared.
 */
#include "lib/stopped_notebooks.h"

#include "lib/documents.h"
#include "lib/source_file_map.h"
#include "lib/trust.h"
#include "shell/output.h"
#include "shell/store.h"

namespace app {
namespace {

// Beside the trusted notebooks, out of the pages' reach for the same reason.
constexpr const char* kStoppedStore = "trust/stopped.json";

std::shared_ptr<shell::Store> stopped_store(shell::App& app) {
  auto store = app.stores().open(kStoppedStore);
  return store ? *store : nullptr;
}

}  // namespace

void note_stopped(shell::App& app, std::string_view label) {
  auto path = get_source_file(std::string(label));
  if (!path) return;
  auto text = read_notebook_file(*path);
  auto store = stopped_store(app);
  // An unreadable file or store leaves nothing noted; the notebook then opens as usual.
  if (!text || !store) return;
  store->set(canonical_file(*path).string(), notebook_digest(*text));
  if (auto saved = store->save(); !saved) shell::err_line("Unable to remember the stopped notebook: " + saved.error());
}

bool stopped_as_it_is(shell::App& app, const std::filesystem::path& path) {
  auto store = stopped_store(app);
  if (!store) return false;
  auto digest = store->get_string(canonical_file(path).string());
  // The entry outlives an edit: putting the old text back holds the file again.
  if (!digest) return false;
  auto text = read_notebook_file(path);
  return text && notebook_digest(*text) == *digest;
}

}  // namespace app
