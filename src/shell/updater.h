// The updater: checks the feed, downloads with progress, verifies the signature and
// installs. The application holds its settings from the configuration; the update task
// makes the updater from them.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/result.h"

namespace shell {

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // the feed addresses
  std::string pubkey;                  // base64 of the minisign public-key file
  std::string current_version;
};

struct Update {
  std::string version;
  std::string url;
  std::string signature;
};

class Updater {
 public:
  virtual ~Updater() = default;
  virtual Result<std::optional<Update>> check() = 0;
  virtual Result<void> download_and_install(
      const Update& update, std::function<void(std::size_t chunk_length, std::optional<std::uint64_t> total)> on_chunk,
      std::function<void()> on_finish) = 0;
};

}  // namespace shell
