// The program's updater: the feed and the package over HTTPS (libcurl), minisign
// signatures (libsodium), the package unpacked (libarchive) and put in place of the
// install tree.
#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "lib/update/install.h"
#include "shell/result.h"
#include "shell/updater.h"

namespace app::update {

struct UpdaterOptions {
  // The folder of the running executable; the install tree is the folder above it.
  std::filesystem::path executable_dir;
  // Tests only: the one certificate authority to trust instead of the system's.
  std::optional<std::filesystem::path> test_ca_file;
  MoveFn move = rename_path;
};

// The updater for these settings. Fails without a feed address, with an address that
// is not https, with a running version that is not a semantic version, or when the
// executable does not lie in an install tree.
shell::Result<std::unique_ptr<shell::Updater>> make_updater(const shell::UpdaterSettings& settings,
                                                            UpdaterOptions options);

// The total of a "Content-Length" value: decimal digits, one leading "+" allowed.
std::optional<std::uint64_t> content_length_total(std::string_view value);

}  // namespace app::update
