/*
 * Names a query's result file and puts it in place whole. cache_hash turns the query's texts into
 * the name; ResultFile opens the cache folder step by step, writes to a temporary file there and
 * renames it on commit. After construction the work goes through the folder's descriptor, not its
 * path. Without a commit, the destructor removes the temporary file.
 */
#include "result_file.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <random>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace query {
namespace {

std::runtime_error failure(std::string_view what, int error) {
  return std::runtime_error(std::string(what) + ": " + std::generic_category().message(error));
}

// Opens the folder `name` inside `parent`, creating it when missing; a link
// there is refused rather than followed.
int open_folder(int parent, const char* name) {
  // An existing entry is fine here, as another run may have made the folder; the open below checks
  // that it is a real folder.
  if (::mkdirat(parent, name, 0777) != 0 && errno != EEXIST) throw failure("unable to create the cache folder", errno);
  int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw failure("unable to open the cache folder", errno);
  return fd;
}

}  // namespace

std::string cache_hash(std::string_view bytes) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> number;
  crypto_hash_sha256(number.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  // Long division of the big-endian number by 36, least significant digit first.
  std::string digits;
  bool zero = false;
  while (!zero) {
    unsigned remainder = 0;
    zero = true;
    for (auto& byte : number) {
      // The remainder is at most 35, so value is at most 35 * 256 + 255 = 9215 and the quotient,
      // 255, still fits the byte. For a number ending in bytes 1 and 44 (300), the first pass
      // leaves 8 and gives "c" (12), the second gives "8": "8c" once reversed.
      unsigned value = remainder * 256 + byte;
      byte = static_cast<unsigned char>(value / 36);
      remainder = value % 36;
      if (byte != 0) zero = false;
    }
    digits.push_back("0123456789abcdefghijklmnopqrstuvwxyz"[remainder]);
  }
  while (digits.size() < 16) digits.push_back('0');
  return std::string(digits.rbegin(), digits.rend()).substr(0, 16);
}

ResultFile::ResultFile(const std::filesystem::path& root, const std::string& hash) : name_("sql-" + hash + ".json") {
  int root_fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root_fd < 0) throw failure("unable to open the notebook folder", errno);
  int hidden = -1;
  try {
    hidden = open_folder(root_fd, ".quorvalent");
    folder_ = open_folder(hidden, "cache");
  } catch (...) {
    ::close(root_fd);
    if (hidden >= 0) ::close(hidden);
    throw;
  }
  ::close(root_fd);
  ::close(hidden);

  std::random_device random;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temporary_ = "." + name_ + "." + std::to_string(random()) + ".tmp";
    fd = ::openat(folder_, temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Only a name clash is worth another random name; other errors would repeat.
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    // Saved first, because close may change errno. The destructor does not run for a constructor
    // that throws, so the folder is closed here.
    int error = errno;
    ::close(folder_);
    throw failure("unable to create the result file", error);
  }
  stream_ = ::fdopen(fd, "w");
  if (!stream_) {
    int error = errno;
    ::close(fd);
    ::unlinkat(folder_, temporary_.c_str(), 0);
    ::close(folder_);
    throw failure("unable to create the result file", error);
  }
}

ResultFile::~ResultFile() {
  if (stream_) std::fclose(stream_);
  if (!committed_) ::unlinkat(folder_, temporary_.c_str(), 0);
  ::close(folder_);
}

void ResultFile::commit() {
  bool written = std::fflush(stream_) == 0 && !std::ferror(stream_);
  int error = errno;
  // The stream is cleared before closing so that the destructor cannot close it twice. An earlier
  // flush error is kept over one from fclose.
  if (std::fclose(std::exchange(stream_, nullptr)) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) throw failure("unable to write the result", error);
  if (::renameat(folder_, temporary_.c_str(), folder_, name_.c_str()) != 0)
    throw failure("unable to write the result", errno);
  // Set last, so that a failure above still has the destructor remove the temporary file.
  committed_ = true;
}

}  // namespace query
