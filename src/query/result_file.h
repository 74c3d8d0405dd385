// Where and how the companion leaves a query's result for the runtime page.
#pragma once
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace query {

// The 16-character name part of a cache file: SHA-256 of the bytes, read as one
// big-endian number, in base 36 (0-9, a-z), padded left with "0" to 16 and cut
// to its first 16 digits.
std::string cache_hash(std::string_view bytes);

// A result file being written: a temporary file in
// <root>/.quorvalent/cache/ that replaces "sql-<hash>.json" there on commit.
class ResultFile {
 public:
  // Throws std::runtime_error with the reason; ".quorvalent" and "cache" must
  // not be links, so the file cannot land outside the notebook folder.
  ResultFile(const std::filesystem::path& root, const std::string& hash);
  ResultFile(const ResultFile&) = delete;
  ResultFile& operator=(const ResultFile&) = delete;
  ~ResultFile();  // removes the temporary file unless committed

  std::FILE* stream() { return stream_; }
  // Flushes, closes and renames into place; throws std::runtime_error.
  void commit();

 private:
  int folder_ = -1;
  std::string temporary_;
  std::string name_;
  std::FILE* stream_ = nullptr;
  bool committed_ = false;
};

}  // namespace query
