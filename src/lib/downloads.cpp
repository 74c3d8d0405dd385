#include "lib/downloads.h"

#include <glib.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <vector>

#include "shell/output.h"

namespace app {
namespace {

// An entry of any kind holds the name. lstat, not stat: a dangling link still counts,
// since the download would otherwise be written through it, outside the folder. A
// failure other than the name being absent also counts as free, so a folder we cannot
// inspect never blocks a download forever.
bool is_free(const std::filesystem::path& candidate) {
  std::error_code error;
  auto status = std::filesystem::symlink_status(candidate, error);
  return error || status.type() == std::filesystem::file_type::not_found;
}

std::string as_text(const std::string& bytes) {
  g_autofree gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  return valid;
}

// The shell's Downloads folder, else $HOME/Downloads; each is made when missing.
std::optional<std::filesystem::path> downloads_folder(shell::App& app, std::string& why) {
  std::vector<std::filesystem::path> choices;
  if (auto offered = app.download_dir(); !offered.empty()) choices.push_back(offered);
  if (const char* home = std::getenv("HOME"); home && *home) choices.push_back(std::filesystem::path(home) / "Downloads");
  why = "no Downloads folder is set";
  for (auto& folder : choices) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!error && std::filesystem::is_directory(folder, error)) return folder;
    why = folder.string() + ": " + (error ? error.message() : "not a folder");
  }
  return std::nullopt;
}

}  // namespace

std::string download_name(const std::filesystem::path& proposed) {
  auto name = proposed.filename();
  if (name.empty() || name == "." || name == "..") return "untitled";
  return name.string();
}

std::filesystem::path get_non_conflicting_path(const std::filesystem::path& folder, const std::string& name) {
  auto first = folder / name;
  if (is_free(first)) return first;
  std::string stem = name, extension;
  if (auto dot = name.rfind('.'); dot != std::string::npos && dot != 0) {
    stem = name.substr(0, dot);
    extension = name.substr(dot + 1);
  }
  stem = as_text(stem);
  extension = as_text(extension);
  for (std::uint32_t n = 1;; ++n) {
    std::string candidate = stem + " (" + std::to_string(n) + ")";
    if (!extension.empty()) candidate += "." + extension;
    auto path = folder / candidate;
    if (is_free(path)) return path;
  }
}

bool handle_editor_download(shell::App& app, shell::Window&, shell::DownloadEvent& event) {
  if (event.kind != shell::DownloadEvent::Kind::Requested) return true;
  std::string why;
  auto folder = downloads_folder(app, why);
  if (!folder) {
    shell::err_line("download refused: " + why);
    return false;
  }
  event.destination = get_non_conflicting_path(*folder, download_name(event.destination));
  return true;
}

}  // namespace app
