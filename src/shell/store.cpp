/*
 * Keeps a JSON object in memory and writes it to its file from a background thread. Each mutation
 * under `mutex_` ends in `changed`, which marks the data dirty and moves the deadline that
 * `saver_loop` waits for; `save` and the destructor write without waiting for it. All writes go
 * through `write_locked`, which expects the mutex to be held. `StoreRegistry` hands out one shared
 * `Store` per normalized path, so two openings do not overwrite each other's changes.
 */
#include "shell/store.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "shell/files.h"
#include "shell/output.h"

namespace shell {

Store::Store(std::filesystem::path path, std::chrono::milliseconds autosave_delay)
    : path_(std::move(path)), delay_(autosave_delay), data_(read_file(path_)) {
  // Started in the body, when the members the loop uses have been initialized.
  saver_ = std::thread([this] { saver_loop(); });
}

Store::~Store() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock so that the saver cannot miss it between testing the flag and going to
    // sleep. The lock is released before the join, because the loop needs it to leave its wait.
    stopping_ = true;
  }
  wake_.notify_all();
  saver_.join();
  std::lock_guard lock(mutex_);
  if (dirty_) (void)write_locked();
}

nlohmann::json Store::read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nlohmann::json::object();
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  // Valid JSON that is not an object, such as `[1,2]`, counts as corrupt too: the other methods
  // rely on an object with keys.
  if (parsed.is_discarded() || !parsed.is_object()) return nlohmann::json::object();
  return parsed;
}

std::optional<nlohmann::json> Store::get(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto found = data_.find(key);
  if (found == data_.end()) return std::nullopt;
  return *found;
}

std::optional<std::string> Store::get_string(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto found = data_.find(key);
  if (found == data_.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

void Store::set(const std::string& key, nlohmann::json value) {
  std::lock_guard lock(mutex_);
  data_[key] = std::move(value);
  changed();
}

bool Store::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  // Removing an absent key leaves the store clean, so it causes no write.
  if (data_.erase(key) == 0) return false;
  changed();
  return true;
}

bool Store::has(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return data_.contains(key);
}

std::vector<std::string> Store::keys() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (auto& [key, value] : data_.items()) out.push_back(key);
  return out;
}

std::vector<nlohmann::json> Store::values() const {
  std::lock_guard lock(mutex_);
  std::vector<nlohmann::json> out;
  for (auto& [key, value] : data_.items()) out.push_back(value);
  return out;
}

std::vector<std::pair<std::string, nlohmann::json>> Store::entries() const {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, nlohmann::json>> out;
  for (auto& [key, value] : data_.items()) out.emplace_back(key, value);
  return out;
}

std::size_t Store::length() const {
  std::lock_guard lock(mutex_);
  return data_.size();
}

void Store::clear() {
  std::lock_guard lock(mutex_);
  data_ = nlohmann::json::object();
  changed();
}

void Store::reset() { clear(); }

void Store::reload() {
  auto fresh = read_file(path_);
  std::lock_guard lock(mutex_);
  data_ = std::move(fresh);
  // The saver may still be waiting for the old deadline; with the flag cleared it wakes, finds
  // nothing to do and waits again.
  dirty_ = false;
}

Result<void> Store::save() {
  std::lock_guard lock(mutex_);
  // An unchanged store does not touch its file, which is what leaves a corrupt one in place.
  if (!dirty_) return {};
  return write_locked();
}

void Store::changed() {
  dirty_ = true;
  // With a delay of 100 ms, changes at 0 and 60 ms are written together at about 160 ms.
  due_ = std::chrono::steady_clock::now() + delay_;
  wake_.notify_all();
}

void Store::saver_loop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (!dirty_) {
      wake_.wait(lock);
      continue;
    }
    // Each change moves the deadline, so the write comes `delay_` after the last one.
    if (wake_.wait_until(lock, due_) == std::cv_status::timeout && dirty_ && !stopping_ &&
        std::chrono::steady_clock::now() >= due_) {
      (void)write_locked();
    }
  }
}

Result<void> Store::write_locked() {
  const std::string text = data_.dump();
  std::error_code ignored;
  // The error can be dropped here: without the folder, the replacement below fails and reports
  // why.
  std::filesystem::create_directories(path_.parent_path(), ignored);
  // A new store is private to the user: it may hold a secret until that is moved out.
  ReplaceOptions options;
  options.new_file_mode = 0600;
  if (auto failed = replace_file(path_, text, options)) {
    const char* what = "unable to write";
    switch (failed->step) {
      case ReplaceFailure::Step::create: what = "unable to create a temporary file for"; break;
      case ReplaceFailure::Step::mode: what = "unable to set the mode of"; break;
      case ReplaceFailure::Step::write: break;
      case ReplaceFailure::Step::rename: what = "unable to replace"; break;
    }
    std::string message = std::string("store: ") + what + " " + path_.string() + ": " + std::strerror(failed->code);
    err_line(message);
    return error(message);
  }
  // Reached only after a successful replacement, so a failed write leaves the changes marked as
  // pending.
  dirty_ = false;
  return {};
}

Result<std::shared_ptr<Store>> StoreRegistry::open(const std::string& name) {
  if (name.empty()) return error("store name is empty");
  // Normalizing is purely textual: "store.json" and "./store.json" become the same key.
  auto path = (base_dir_ / name).lexically_normal();
  std::lock_guard lock(mutex_);
  // Looking up and filling the slot under one lock keeps two threads from creating two stores for
  // one path.
  auto& slot = stores_[path];
  if (!slot) slot = std::make_shared<Store>(path);
  return slot;
}

std::shared_ptr<Store> StoreRegistry::find(const std::string& name) {
  auto path = (base_dir_ / name).lexically_normal();
  std::lock_guard lock(mutex_);
  auto found = stores_.find(path);
  return found == stores_.end() ? nullptr : found->second;
}

void StoreRegistry::flush_all() {
  std::vector<std::shared_ptr<Store>> open;
  {
    // Only the pointers are copied under the lock, so slow disk writes do not hold up `open` and
    // `find`. The copies keep the stores alive meanwhile.
    std::lock_guard lock(mutex_);
    for (auto& [path, store] : stores_) open.push_back(store);
  }
  for (auto& store : open) (void)store->save();
}

bool is_plain_store_name(const std::string& name) {
  // Only the exact names "." and ".." are refused; a dot elsewhere, as in ".hidden.json", is fine.
  if (name.empty() || name == "." || name == "..") return false;
  return name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace shell
