// The key-value store: one JSON object in a file of the per-user data folder. Every
// opening of a name yields the same instance. Changes are written by the store itself
// 100 ms after the last one (atomically: a temporary file renamed into place, mode
// 0600) and once more when the program exits.
#pragma once
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shell/result.h"

namespace shell {

class Store {
 public:
  // Reads `path`; a missing, unreadable or corrupt file gives an empty store and is left
  // as it is until the first change.
  explicit Store(std::filesystem::path path,
                 std::chrono::milliseconds autosave_delay = std::chrono::milliseconds(100));
  ~Store();  // writes pending changes
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::filesystem::path& path() const { return path_; }

  std::optional<nlohmann::json> get(const std::string& key) const;
  // The member only when it holds a JSON text.
  std::optional<std::string> get_string(const std::string& key) const;
  void set(const std::string& key, nlohmann::json value);
  bool remove(const std::string& key);
  bool has(const std::string& key) const;
  std::vector<std::string> keys() const;
  std::vector<nlohmann::json> values() const;
  std::vector<std::pair<std::string, nlohmann::json>> entries() const;
  std::size_t length() const;
  void clear();
  // Back to the defaults, which for this store are no entries.
  void reset();
  // Replaces the contents with the file's; pending changes are dropped.
  void reload();
  // Writes now when anything changed since the last write.
  Result<void> save();

 private:
  void changed();  // under the lock
  void saver_loop();
  Result<void> write_locked();
  static nlohmann::json read_file(const std::filesystem::path& path);

  const std::filesystem::path path_;
  const std::chrono::milliseconds delay_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  nlohmann::json data_ = nlohmann::json::object();
  bool dirty_ = false;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point due_{};
  std::thread saver_;
};

// The open stores of the process, one per resolved path.
class StoreRegistry {
 public:
  explicit StoreRegistry(std::filesystem::path base_dir) : base_dir_(std::move(base_dir)) {}
  // `name` is resolved against the data folder; "store.json" is the program's own store.
  Result<std::shared_ptr<Store>> open(const std::string& name);
  // The store already open under this name, if any.
  std::shared_ptr<Store> find(const std::string& name);
  void flush_all();
  const std::filesystem::path& base_dir() const { return base_dir_; }

 private:
  std::filesystem::path base_dir_;
  std::mutex mutex_;
  std::map<std::filesystem::path, std::shared_ptr<Store>> stores_;
};

// A store name a page may use: a plain file name, no folder part, not "." or "..".
bool is_plain_store_name(const std::string& name);

}  // namespace shell
