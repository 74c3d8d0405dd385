#include "database.h"

#include <sodium.h>
#include <sys/stat.h>

#include <cstdlib>
#include <regex>

namespace query {
namespace {

bool ends_with(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

struct Extension {
  const char* suffix;
  Engine engine;
};
constexpr Extension kExtensions[] = {
    {".db", Engine::kSQLite},         {".sqlite", Engine::kSQLite}, {".sqlite3", Engine::kSQLite},
    {".duckdb", Engine::kDuckDB},     {".ddb", Engine::kDuckDB},
};

}  // namespace

// The first regular file among the name's candidates, which must lie inside the
// notebook folder; its extension says which engine reads it.
Target resolve(const std::filesystem::path& root, const std::string& name) {
  if (name == "duckdb") return {Engine::kDuckDB, ""};
  if (name == "memory") return {Engine::kSQLite, ""};
  static const std::regex kName("[A-Za-z0-9_][A-Za-z0-9_.-]{0,63}");
  if (!std::regex_match(name, kName) || name.find("..") != std::string::npos)
    throw Failure(2, "invalid database name: " + name);
  std::vector<Target> candidates;
  for (const auto& [suffix, engine] : kExtensions)
    if (ends_with(name, suffix)) candidates.push_back({engine, name});
  for (const auto& [suffix, engine] : kExtensions) candidates.push_back({engine, name + suffix});
  for (const auto& candidate : candidates) {
    auto path = root / candidate.file;
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    std::string inside = root.string() == "/" ? "/" : root.string() + "/";
    if (!real || std::string_view(real.get()).substr(0, inside.size()) != inside)
      throw Failure(2, "database outside the notebook folder: " + name);
    return {candidate.engine, real.get()};
  }
  throw Failure(2, "database not found: " + name);
}

std::string join_pieces(const std::vector<std::string>& pieces, char marker) {
  // Parameters are bound, never written into the SQL: each sits at a numbered
  // placeholder between two pieces.
  std::string sql = pieces.front();
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    sql += marker + std::to_string(i);
    // "?1" followed by a piece that starts with a digit would read as "?15".
    if (!pieces[i].empty() && pieces[i].front() >= '0' && pieces[i].front() <= '9') sql += ' ';
    sql += pieces[i];
  }
  return sql;
}

std::string base64(const unsigned char* bytes, std::size_t length) {
  std::string encoded(sodium_base64_encoded_len(length, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), bytes, length, sodium_base64_VARIANT_ORIGINAL);
  encoded.resize(encoded.find('\0'));
  return encoded;
}

void write(std::FILE* out, std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) throw Failure(1, "unable to write the result");
}

}  // namespace query
