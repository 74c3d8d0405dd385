#include "lib/update/install.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

namespace app::update {
namespace fs = std::filesystem;
namespace {

using ReadArchive = std::unique_ptr<archive, decltype(&archive_read_free)>;
using DiskWriter = std::unique_ptr<archive, decltype(&archive_write_free)>;

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0; start < path.size();) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Whether a link at `link_path` (inside the tree) pointing at `target` resolves inside it.
bool link_stays_inside(const std::vector<std::string_view>& link_path, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  std::vector<std::string_view> at(link_path.begin(), link_path.end() - 1);
  for (auto part : components(target)) {
    if (part == ".") continue;
    if (part == "..") {
      if (at.empty()) return false;
      at.pop_back();
    } else {
      at.push_back(part);
    }
  }
  return true;
}

std::string join(const std::vector<std::string_view>& parts) {
  std::string out;
  for (auto part : parts) out += (out.empty() ? "" : "/") + std::string(part);
  return out;
}

// Where an entry goes inside the tree, its first component dropped; empty for the top
// folder itself; a failure for entries that may not be unpacked at all.
shell::Result<std::vector<std::string_view>> entry_destination(archive_entry* entry) {
  const char* name = archive_entry_pathname(entry);
  std::string_view path = name ? name : "";
  if (path.empty()) return shell::error("the package holds an entry without a name");
  if (path.front() == '/') return shell::error("the package holds an absolute path: " + std::string(path));
  auto parts = components(path);
  for (auto part : parts) {
    if (part == "..") return shell::error("the package holds a path that leaves its folder: " + std::string(path));
  }
  if (!parts.empty()) parts.erase(parts.begin());
  if (archive_entry_hardlink(entry) != nullptr) {
    return shell::error("the package holds a hard link: " + std::string(path));
  }
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
    case AE_IFDIR:
      break;
    case AE_IFLNK: {
      const char* target = archive_entry_symlink(entry);
      if (!parts.empty() && !link_stays_inside(parts, target ? target : "")) {
        return shell::error("the package holds a link that points out of its folder: " + std::string(path));
      }
      break;
    }
    default:
      return shell::error("the package holds a device, pipe or socket: " + std::string(path));
  }
  return parts;
}

// Every link of the unpacked tree at `base` (canonical), resolved as the system would,
// through the links beside it: one link may stay inside as text and leave through another
// ("a/s -> .." and "a/t -> s/../.."), in any order of the entries. A part that does not
// exist counts as a plain name.
shell::Result<void> links_stay_inside(const fs::path& base) {
  std::error_code failure;
  for (fs::recursive_directory_iterator walk(base, failure), end; !failure && walk != end; walk.increment(failure)) {
    if (!walk->is_symlink(failure)) continue;
    const fs::path target = fs::read_symlink(walk->path(), failure);
    if (failure) break;
    const fs::path resolved = fs::weakly_canonical(walk->path().parent_path() / target, failure);
    if (failure) break;
    auto [inside, rest] = std::mismatch(base.begin(), base.end(), resolved.begin(), resolved.end());
    if (inside != base.end()) {
      return shell::error("the package holds a link that points out of its folder: " +
                          walk->path().lexically_relative(base).string());
    }
  }
  if (failure) return shell::error("the unpacked package could not be checked: " + failure.message());
  return {};
}

std::string archive_failure(archive* handle, std::string_view what) {
  const char* why = archive_error_string(handle);
  return std::string(what) + (why ? std::string(": ") + why : std::string());
}

shell::Result<void> copy_data(archive* reader, archive* writer) {
  for (;;) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) return {};
    if (status < ARCHIVE_WARN) return shell::error(archive_failure(reader, "the package is damaged"));
    if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_WARN) {
      return shell::error(archive_failure(writer, "the package could not be written out"));
    }
  }
}

std::string system_text(int error) { return std::strerror(error); }

// A new folder beside `root` whose name starts with ".<root's name>.<kind>-".
shell::Result<fs::path> make_folder_beside(const fs::path& root, std::string_view kind) {
  std::string pattern = (root.parent_path() / ("." + root.filename().string() + "." + std::string(kind) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    return shell::error("cannot make a folder beside the install tree " + root.string() + ": " + system_text(errno));
  }
  return fs::path(pattern);
}

// The version in a tree's install marker, when it has a readable one.
std::optional<context::SemVer> marker_version(const fs::path& tree) {
  std::ifstream file(tree / kInstallMarker, std::ios::binary);
  if (!file) return std::nullopt;
  std::stringstream text;
  text << file.rdbuf();
  auto marker = nlohmann::json::parse(text.str(), nullptr, false);
  if (!marker.is_object() || !marker.contains("version") || !marker["version"].is_string()) return std::nullopt;
  return context::SemVer::parse(marker["version"].get<std::string>());
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

}  // namespace

shell::Result<fs::path> find_install_tree(const fs::path& executable_dir) {
  if (executable_dir.empty()) return shell::error("the program's folder is unknown");
  const fs::path root = executable_dir.parent_path();
  std::error_code ignored;
  if (executable_dir.filename() != "bin" || !fs::is_regular_file(root / kInstallMarker, ignored)) {
    return shell::error("the program is not running from an install tree: no " + std::string(kInstallMarker) + " in " +
                        root.string());
  }
  return root;
}

shell::Result<void> unpack(std::string_view package, const fs::path& into) {
  if (package.size() < 2 || static_cast<unsigned char>(package[0]) != 0x1f ||
      static_cast<unsigned char>(package[1]) != 0x8b) {
    return shell::error("the package is not a gzip-compressed archive");
  }
  std::error_code failure;
  // Without links on the way to it, the secure-link check can cover the whole path.
  const fs::path base = fs::canonical(into, failure);
  if (failure) return shell::error("cannot unpack into " + into.string() + ": " + failure.message());

  ReadArchive reader(archive_read_new(), &archive_read_free);
  DiskWriter writer(archive_write_disk_new(), &archive_write_free);
  if (!reader || !writer) return shell::error("the unpacker could not start");
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  // No "..", no writing through a link on disk; absolute entry paths are refused above,
  // before the folder is put in front of them. Owners and special permission bits are
  // not taken from the package.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_NO_OVERWRITE);
  if (archive_read_open_memory(reader.get(), package.data(), package.size()) != ARCHIVE_OK) {
    return shell::error(archive_failure(reader.get(), "the package is damaged"));
  }
  for (;;) {
    archive_entry* entry = nullptr;
    int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) return shell::error(archive_failure(reader.get(), "the package is damaged"));
    auto destination = entry_destination(entry);
    if (!destination) return shell::error(destination.error());
    if (destination->empty()) continue;  // the archive's top folder
    const std::string target = (base / join(*destination)).string();
    archive_entry_set_pathname(entry, target.c_str());
    if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
      return shell::error(archive_failure(writer.get(), "the package could not be unpacked"));
    }
    if (archive_entry_size(entry) > 0) {
      if (auto copied = copy_data(reader.get(), writer.get()); !copied) return copied;
    }
    if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
      return shell::error(archive_failure(writer.get(), "the package could not be unpacked"));
    }
  }
  if (archive_write_close(writer.get()) < ARCHIVE_WARN) {
    return shell::error(archive_failure(writer.get(), "the package could not be unpacked"));
  }
  return links_stay_inside(base);
}

std::error_code rename_path(const fs::path& from, const fs::path& to) {
  std::error_code failure;
  fs::rename(from, to, failure);
  return failure;
}

shell::Result<void> install_package(std::string_view package, const fs::path& root, const context::SemVer& version,
                                    const MoveFn& move) {
  auto incoming = make_folder_beside(root, "new");
  if (!incoming) return shell::error(incoming.error());
  const fs::path staged = *incoming / "app";
  std::error_code failure;
  fs::create_directory(staged, failure);
  if (failure) {
    remove_quietly(*incoming);
    return shell::error("cannot make a folder beside the install tree: " + failure.message());
  }
  if (auto unpacked = unpack(package, staged); !unpacked) {
    remove_quietly(*incoming);
    return unpacked;
  }
  // A signature does not name a version: an older signed package offered as a newer
  // version would otherwise go back in time. The package's own marker must agree.
  auto packaged = marker_version(staged);
  if (!packaged || *packaged != version) {
    remove_quietly(*incoming);
    return shell::error(packaged ? "the package holds version " + packaged->to_string() + ", not " + version.to_string()
                                 : "the package is not an install tree: it has no readable " +
                                       std::string(kInstallMarker));
  }
  fs::permissions(staged, fs::status(root, failure).permissions(), failure);

  auto outgoing = make_folder_beside(root, "old");
  if (!outgoing) {
    remove_quietly(*incoming);
    return shell::error(outgoing.error());
  }
  const fs::path aside = *outgoing / "current_app";
  if (auto moved = move(root, aside)) {
    remove_quietly(*incoming);
    remove_quietly(*outgoing);
    return shell::error("the install tree could not be moved aside: " + moved.message());
  }
  if (auto moved = move(staged, root)) {
    remove_quietly(*incoming);
    if (auto restored = move(aside, root)) {
      // Never delete the only copy of the program.
      return shell::error("the new tree could not be moved into place (" + moved.message() +
                          ") and the old tree could not be moved back (" + restored.message() + "); it is kept at " +
                          aside.string());
    }
    remove_quietly(*outgoing);
    return shell::error("the new tree could not be moved into place: " + moved.message() + "; the old tree was put back");
  }
  // The tree's time tells desktop caches that the program changed.
  ::utimensat(AT_FDCWD, root.c_str(), nullptr, 0);
  remove_quietly(*outgoing);
  remove_quietly(*incoming);
  return {};
}

}  // namespace app::update
