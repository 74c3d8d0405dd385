// Helpers of the update tests: files, a snapshot of a folder tree, tar.gz packages
// built entry by entry, base64, and an HTTPS server on loopback whose certificate comes
// from a certificate authority made for the test.
#pragma once
#include <archive.h>
#include <archive_entry.h>
#include <httplib.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "shell/testing/test_app.h"

namespace app::update::testing {

namespace fs = std::filesystem;
using shell::testing::TempDir;

inline const fs::path& fixtures() {
  static const fs::path dir = fs::path(QV_SOURCE_DIR) / "src/lib/update/testdata";
  return dir;
}

using shell::testing::read_file;

inline void write_file(const fs::path& path, std::string_view bytes, fs::perms mode = fs::perms(0644)) {
  shell::testing::write_file(path, bytes);
  fs::permissions(path, mode);
}

inline std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// Every entry below `root`: its kind, permissions, and content or link target.
inline std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (auto& entry : fs::recursive_directory_iterator(root)) {
    const auto status = entry.symlink_status();
    std::string value = std::to_string(static_cast<int>(status.permissions())) + " ";
    if (fs::is_symlink(status)) value += "link " + fs::read_symlink(entry.path()).string();
    else if (fs::is_directory(status)) value += "dir";
    else value += "file " + read_file(entry.path());
    entries[entry.path().lexically_relative(root).string()] = value;
  }
  return entries;
}

// The names in a folder: beside an install tree, only the tree once an installation ends.
inline std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  return names;
}

// An install tree of `version` at `root`, as `cmake --install` lays it out.
inline void make_install_tree(const fs::path& root, const std::string& version) {
  write_file(root / "install-tree.json", "{\"version\":\"" + version + "\"}\n");
  write_file(root / "bin/quorvalent-desktop", "#!/bin/sh\necho \"version " + version + "\"\n", fs::perms(0755));
  write_file(root / "resources/worker/index.html", "<!doctype html><title>runtime " + version + "</title>\n");
}

struct Entry {
  std::string path;
  enum Kind { File, Dir, Symlink, Hardlink, Fifo, CharDevice } kind = File;
  std::string content;  // a file's bytes, or a link's target
};

// A gzip-compressed tar archive holding exactly `entries`, names as given.
inline std::string make_package(const std::vector<Entry>& entries) {
  std::string out;
  std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), &archive_write_free);
  archive_write_add_filter_gzip(writer.get());
  archive_write_set_format_pax_restricted(writer.get());
  archive_write_open(
      writer.get(), &out, nullptr,
      [](archive*, void* sink, const void* data, size_t size) -> la_ssize_t {
        static_cast<std::string*>(sink)->append(static_cast<const char*>(data), size);
        return static_cast<la_ssize_t>(size);
      },
      nullptr);
  for (const auto& item : entries) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), &archive_entry_free);
    archive_entry_set_pathname(entry.get(), item.path.c_str());
    archive_entry_set_perm(entry.get(), item.kind == Entry::Dir ? 0755 : 0644);
    switch (item.kind) {
      case Entry::File:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(item.content.size()));
        break;
      case Entry::Dir: archive_entry_set_filetype(entry.get(), AE_IFDIR); break;
      case Entry::Symlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_symlink(entry.get(), item.content.c_str());
        break;
      case Entry::Hardlink:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_hardlink(entry.get(), item.content.c_str());
        break;
      case Entry::Fifo: archive_entry_set_filetype(entry.get(), AE_IFIFO); break;
      case Entry::CharDevice:
        archive_entry_set_filetype(entry.get(), AE_IFCHR);
        archive_entry_set_rdev(entry.get(), makedev(1, 3));
        break;
    }
    archive_write_header(writer.get(), entry.get());
    if (item.kind == Entry::File) archive_write_data(writer.get(), item.content.data(), item.content.size());
  }
  archive_write_close(writer.get());
  return out;
}

// A package whose top folder is an install tree of `version`, plus `extra` entries.
inline std::string install_tree_package(const std::string& version, std::vector<Entry> extra = {}) {
  std::vector<Entry> entries = {
      {"app", Entry::Dir, ""},
      {"app/install-tree.json", Entry::File, "{\"version\":\"" + version + "\"}\n"},
      {"app/bin", Entry::Dir, ""},
      {"app/bin/quorvalent-desktop", Entry::File, "new program " + version + "\n"},
  };
  entries.insert(entries.end(), extra.begin(), extra.end());
  return make_package(entries);
}

inline void run_or_throw(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// A certificate authority made now, and a certificate for 127.0.0.1 that it signed.
struct TestCertificates {
  TempDir dir;
  fs::path ca, cert, key;
  TestCertificates() : ca(dir.path() / "ca.pem"), cert(dir.path() / "server.pem"), key(dir.path() / "server.key") {
    const std::string d = dir.path().string();
    run_or_throw("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=update test CA' -keyout '" + d +
                 "/ca.key' -out '" + ca.string() + "'");
    run_or_throw("openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout '" + key.string() + "' -out '" + d +
                 "/server.csr'");
    write_file(dir.path() / "server.ext", "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n");
    run_or_throw("openssl x509 -req -in '" + d + "/server.csr' -CA '" + ca.string() + "' -CAkey '" + d +
                 "/ca.key' -CAcreateserial -days 2 -extfile '" + d + "/server.ext' -out '" + cert.string() + "'");
  }
};

// Made once per test process: making RSA keys takes a moment.
inline const TestCertificates& certificates() {
  static const TestCertificates made;
  return made;
}

// An HTTPS server on a free loopback port, with the routes a test gives it.
class HttpsServer {
 public:
  explicit HttpsServer(const std::function<void(httplib::SSLServer&)>& routes)
      : server_(certificates().cert.c_str(), certificates().key.c_str()) {
    routes(server_);
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("no port for the test server");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~HttpsServer() {
    server_.stop();
    thread_.join();
  }
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace app::update::testing
