#include "shell/path_text.h"

#include <glib.h>

namespace shell {

std::string path_to_text(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  if (g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) return bytes;
  std::error_code ignored;
  const auto absolute = path.is_absolute() ? path : std::filesystem::absolute(path, ignored);
  g_autofree gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, nullptr);
  // Only a path with a NUL in it has no address; none reaches here from the system.
  return uri ? std::string(uri) : std::string();
}

std::filesystem::path path_from_text(std::string_view text) {
  constexpr std::string_view scheme = "file://";
  if (text.substr(0, scheme.size()) == scheme) {
    const std::string uri(text);
    g_autofree gchar* host = nullptr;
    g_autofree gchar* bytes = g_filename_from_uri(uri.c_str(), &host, nullptr);
    // Only the form made above: a file of this machine, named by its full path.
    if (bytes && !host) return std::filesystem::path(bytes);
  }
  return std::filesystem::path(std::string(text));
}

}  // namespace shell
