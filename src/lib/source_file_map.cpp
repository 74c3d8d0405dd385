#include "lib/source_file_map.h"

#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace app {
namespace {

// Paths are kept as std::filesystem::path, whose native form on Linux is the
// file name's bytes: a name that is not valid UTF-8 survives unchanged.
struct SourceFileMap {
  std::mutex mutex;
  std::unordered_map<std::string, std::filesystem::path> files;
};

SourceFileMap& source_file_map() {
  static SourceFileMap map;  // created on first use; initialisation is thread-safe
  return map;
}

}  // namespace

std::optional<std::filesystem::path> get_source_file(std::string_view label) {
  auto& map = source_file_map();
  std::lock_guard lock(map.mutex);
  auto found = map.files.find(std::string(label));
  if (found == map.files.end()) return std::nullopt;
  return found->second;
}

void set_source_file(std::string_view label, std::filesystem::path path) {
  std::string key(label);
  auto& map = source_file_map();
  std::lock_guard lock(map.mutex);
  map.files.insert_or_assign(std::move(key), std::move(path));
}

void unset_source_file(std::string_view label) {
  std::string key(label);
  auto& map = source_file_map();
  std::lock_guard lock(map.mutex);
  map.files.erase(key);
}

std::vector<std::pair<std::string, std::filesystem::path>> source_files() {
  auto& map = source_file_map();
  std::lock_guard lock(map.mutex);
  return {map.files.begin(), map.files.end()};
}

}  // namespace app
