/*
 * Checks the embedded asset tables against the folders they were made from. Two shared helpers
 * walk a folder and compare keys, decoded bytes and script hashes with a table; they run on the
 * fixture and on the real page build alike. Other tests hand-build a table of damaged streams, run
 * the generator as a child process, or search the embedded pages, modules and style sheets for
 * references and fonts. The folders and the generator are named by QV_ macros and must exist when
 * the tests run, not just when they are compiled.
 */
#include "context/assets.h"

#include <brotli/encode.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace context {
// The small page build of testdata/fixture-dist, embedded by the same generator step.
const AssetTable& fixture_asset_table();
}  // namespace context

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes as they are on disk. For an empty file the insertion copies nothing
// and sets failbit on out, but str() still gives the empty string the comparison needs.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every file of a folder under its asset key.
std::map<std::string, fs::path> files_of(const fs::path& dist) {
  std::map<std::string, fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (entry.is_regular_file()) files["/" + fs::relative(entry.path(), dist).generic_string()] = entry.path();
  }
  return files;
}

std::set<std::string> keys_of(const context::AssetTable& table) {
  std::set<std::string> keys;
  for (const auto& entry : table.entries) keys.emplace(entry.key);
  return keys;
}

// SHA-256 by GLib, not by the library the generator uses.
std::string independent_hash(const std::string& data) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(data.data()), static_cast<gssize>(data.size()));
  guint8 digest[32];
  // In and out: the call reads the buffer's capacity from it and writes back the digest length,
  // 32.
  gsize size = sizeof digest;
  g_checksum_get_digest(checksum, digest, &size);
  g_checksum_free(checksum);
  // GLib allocates this string, so it is copied into out before g_free releases it.
  gchar* base64 = g_base64_encode(digest, size);
  std::string out = "'sha256-" + std::string(base64) + "'";
  g_free(base64);
  return out;
}

void expect_table_equals_folder(const context::AssetTable& table, const fs::path& dist) {
  const auto files = files_of(dist);
  std::set<std::string> expected;
  for (const auto& [key, path] : files) expected.insert(key);
  // Comparing whole key sets reports missing and surplus entries together, before the loop looks
  // at contents.
  EXPECT_EQ(keys_of(table), expected);
  for (const auto& [key, path] : files) {
    auto bytes = table.find(key);
    // Has to be fatal, because the next line dereferences the optional. It leaves this helper
    // only; the calling test goes on.
    ASSERT_TRUE(bytes.has_value()) << key;
    EXPECT_EQ(*bytes, read(path)) << key;
  }
  // The sets above have lost the table's order, so it is checked here on the entries themselves.
  EXPECT_TRUE(std::is_sorted(table.entries.begin(), table.entries.end(),
                             [](const auto& a, const auto& b) { return a.key < b.key; }));
}

void expect_hashes_match_folder(const context::AssetTable& table, const fs::path& dist) {
  // A multiset, since two scripts with equal bytes give the same hash twice, once per file. It
  // also leaves the order of the hashes out of the comparison.
  std::multiset<std::string> expected;
  for (const auto& [key, path] : files_of(dist)) {
    if (path.extension() == ".js") expected.insert(independent_hash(read(path)));
  }
  std::multiset<std::string> actual(table.scriptHashes.begin(), table.scriptHashes.end());
  EXPECT_EQ(actual, expected);
  // A 32-byte digest takes 44 base64 characters, the last being one "=" of padding. With the 8
  // characters of "'sha256-" and the closing quote that makes 8 + 44 + 1 = 53.
  const std::regex form("'sha256-[A-Za-z0-9+/]{43}='");
  for (std::string_view hash : table.scriptHashes) {
    EXPECT_EQ(hash.size(), 53u);
    EXPECT_TRUE(std::regex_match(std::string(hash), form)) << hash;
  }
  EXPECT_TRUE(table.pageHashes.empty());
  // With no page hashes in the table, a page's list holds as many hashes as there are scripts, and
  // all are of kind Script.
  const auto tagged = table.csp_hashes("/app.html");
  EXPECT_EQ(tagged.size(), table.scriptHashes.size());
  for (const auto& hash : tagged) EXPECT_EQ(hash.kind, context::CspHash::Kind::Script);
}

TEST(AssetTable, FixtureRoundTripsByteForByte) {
  const auto& table = context::fixture_asset_table();
  expect_table_equals_folder(table, QV_FIXTURE_DIST);
  // The random font does not shrink: its stream is longer, and it is still stored so.
  const auto* font = table.entry("/assets/font.woff2");
  ASSERT_NE(font, nullptr);
  EXPECT_GT(font->storedSize, font->size);
  // The two names differ in case alone and the files in content. Were both missing, the two empty
  // optionals would compare equal and fail here.
  EXPECT_NE(table.find("/assets/nested/deep/Note.txt"), table.find("/assets/nested/deep/note.txt"));
  // An empty file is a present entry with no bytes. An empty optional does not equal an empty
  // string, so a lookup that reports it as missing fails.
  EXPECT_EQ(table.find("/assets/empty.js"), std::string());
}

TEST(AssetTable, FindsExactKeysOnly) {
  const auto& table = context::fixture_asset_table();
  // Near misses of real keys: a look-up that folded case, dropped a query or fragment, resolved
  // dot segments or supplied a default page would answer one of them.
  for (const char* key : {"page.html", "/PAGE.html", "/page.htm", "/page.html/", "/page.html?x=1", "/page.html#top",
                          "/index.html", "/", "", "/assets/", "/assets", "/assets/nested", "/assets/nested/deep/NOTE.txt",
                          "//page.html", "/./page.html", "/assets/../page.html"}) {
    EXPECT_FALSE(table.find(key).has_value()) << key;
  }
  EXPECT_TRUE(table.find("/page.html").has_value());
}

TEST(AssetTable, FixtureScriptHashesAgreeWithAnIndependentSha256) {
  expect_hashes_match_folder(context::fixture_asset_table(), QV_FIXTURE_DIST);
}

std::string brotli(const std::string& data, int window = 22) {
  // In and out: the buffer's capacity going in, the stream's real length coming out. The resize
  // below cuts off the unused zero bytes, which would otherwise count as data after the end of the
  // stream.
  size_t size = BrotliEncoderMaxCompressedSize(data.size()) + 64;
  std::string out(size, '\0');
  EXPECT_TRUE(BrotliEncoderCompress(9, window, BROTLI_MODE_GENERIC, data.size(),
                                    reinterpret_cast<const uint8_t*>(data.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

TEST(AssetTable, BrokenStreamsReadAsMissing) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + " of a page\n";
  const std::string good = brotli(text);
  std::string noise(good.size(), '\0');
  // A fixed formula rather than random bytes, so a failure repeats: the first two bytes are 13 and
  // 7932 & 0xff = 252.
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919 + 13) & 0xff);
  const std::string streams[] = {
      good,                                  // "/a": fine
      good.substr(0, good.size() / 2),       // "/b": truncated
      good + "trailing",                     // "/c": bytes after the end of the stream
      noise,                                 // "/d": not a stream
      good,                                  // "/e": decodes to more than its size says
      good,                                  // "/f": decodes to less than its size says
      std::string(),                         // "/g": nothing at all
      brotli("ok"),                          // "/h": fine
  };
  // Decoded sizes, parallel to streams. "/e" claims one byte less and "/f" one byte more than the
  // same good stream yields; "/g" claims 2 bytes with no stream behind them.
  const std::size_t sizes[] = {text.size(), text.size(), text.size(), text.size(),
                               text.size() - 1, text.size() + 1, 2, 2};
  std::vector<context::AssetEntry> entries;
  const char* keys[] = {"/a", "/b", "/c", "/d", "/e", "/f", "/g", "/h"};
  for (int i = 0; i < 8; ++i) {
    // The entry holds a bare pointer into streams, so that array has to outlive the table.
    entries.push_back({keys[i], reinterpret_cast<const unsigned char*>(streams[i].data()), streams[i].size(), sizes[i]});
  }
  const context::AssetTable table{entries, {}, {}};
  EXPECT_EQ(table.find("/a"), text);
  for (const char* key : {"/b", "/c", "/d", "/e", "/f", "/g"}) EXPECT_FALSE(table.find(key).has_value()) << key;
  EXPECT_EQ(table.find("/h"), "ok");
}

TEST(EmbeddedAssets, ServesTheTableThroughTheShellsInterface) {
  context::EmbeddedAssets assets(context::fixture_asset_table());
  assets.setup();
  std::set<std::string> seen;
  // iterate hands out the stored, still compressed bytes, while get below returns decoded ones
  // that equal the file.
  assets.iterate([&](std::string_view key, std::span<const unsigned char> stored) {
    seen.emplace(key);
    EXPECT_EQ(stored.data(), context::fixture_asset_table().entry(key)->stored);  // in place, not a copy
  });
  EXPECT_EQ(seen, keys_of(context::fixture_asset_table()));
  EXPECT_EQ(assets.get("/main.js"), read(fs::path(QV_FIXTURE_DIST) / "main.js"));
  EXPECT_FALSE(assets.get("/main.JS").has_value());
}

// A page build that is missing or incomplete stops the build instead of compiling
// into a table that answers nothing.
TEST(AssetGenerator, RefusesAnEmptyOrIncompletePageBuild) {
  // The process id keeps test runs at the same time apart; remove_all clears what an earlier
  // process with the same id left behind.
  const fs::path root = fs::temp_directory_path() / ("qv-asset-gen-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "empty");
  fs::create_directories(root / "partial" / "assets");
  // The unnamed stream closes at the end of this statement, so the text is on disk before the
  // generator starts.
  std::ofstream(root / "partial" / "app.html") << "<!doctype html>";
  const auto run = [&](const std::string& dist, const std::string& required) {
    // required goes in without quotes so that the shell splits it: "/app.html /signin.html"
    // becomes two arguments and an empty string none.
    const std::string command = std::string(QV_ASSET_GEN) + " assets '" + (root / dist).string() + "' '" +
                                (root / "out").string() + "' t " + required + " 2>/dev/null";
    return std::system(command.c_str());
  };
  EXPECT_NE(run("missing", ""), 0);
  EXPECT_NE(run("empty", ""), 0);
  EXPECT_NE(run("partial", "/app.html /signin.html"), 0);
  // The generator checks the folder and the required keys before it writes, so a refused run
  // leaves no output.
  EXPECT_FALSE(fs::exists(root / "out.cpp"));
  // The same folder passes once the page it lacks is no longer asked for, which ties the refusal
  // above to the missing key.
  EXPECT_EQ(run("partial", "/app.html"), 0);
  EXPECT_TRUE(fs::exists(root / "out.cpp") && fs::exists(root / "out.S") && fs::exists(root / "out.bin"));
  fs::remove_all(root);
}

// The real page build: the program embeds exactly what Vite wrote.
TEST(EmbeddedAssetTable, HoldsEveryFileOfThePageBuild) {
  expect_table_equals_folder(context::embedded_asset_table(), QV_DIST_DIR);
  EXPECT_TRUE(context::find_asset("/app.html").has_value());
  EXPECT_TRUE(context::find_asset("/signin.html").has_value());
  EXPECT_FALSE(context::find_asset("/index.html").has_value());
  EXPECT_FALSE(context::find_asset("app.html").has_value());
}

TEST(EmbeddedAssetTable, ScriptHashesAgreeWithAnIndependentSha256) {
  expect_hashes_match_folder(context::embedded_asset_table(), QV_DIST_DIR);
}

// Returns copies, because a match refers into text and callers pass a temporary that is gone
// before they walk the result.
std::vector<std::string> all_matches(const std::string& text, const std::regex& pattern, int group = 1) {
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
    out.push_back((*it)[group].str());
  }
  return out;
}

// Every address the pages, modules and style sheet use resolves, and nothing in the
// table is left unreferenced: a table made from a stale page build fails here.
TEST(EmbeddedAssetTable, EveryReferenceResolves) {
  const auto& table = context::embedded_asset_table();
  const std::set<std::string> keys = keys_of(table);
  std::set<std::string> referenced;
  const auto resolve = [&](const std::string& from, const std::string& ref) {
    // A rooted reference is the key itself. Others keep just the file name, since modules and
    // fonts sit directly in /assets: "./a.js" and "assets/a.js" both become "/assets/a.js".
    // Without a slash, npos + 1 wraps to 0 and the whole name is kept.
    const std::string key = ref.starts_with("/") ? ref : "/assets/" + ref.substr(ref.find_last_of('/') + 1);
    EXPECT_TRUE(keys.contains(key)) << from << " refers to " << ref;
    referenced.insert(key);
  };
  const std::regex attribute(R"re(\b(?:src|href)="([^"]+)")re");
  const std::regex script_tag(R"re(<script\b([^>]*)>)re");
  for (const char* page : {"/app.html", "/signin.html"}) {
    const std::string html = *table.find(page);
    for (const std::string& tag : all_matches(html, script_tag)) {
      // The table carries hashes of script files and none for pages, so an inline script would
      // have no hash to match.
      EXPECT_NE(tag.find("src="), std::string::npos) << page << " has an inline script";
    }
    const auto refs = all_matches(html, attribute);
    EXPECT_GE(refs.size(), 3u) << page;  // module, preload, style sheet
    for (const std::string& ref : refs) resolve(page, ref);
    EXPECT_NE(html.find("<div id=\"root\""), std::string::npos) << page;
  }
  // Finds quoted "./name", "assets/name" and "/assets/name" strings ending in .js or .css, which
  // covers imports as well as preload lists.
  const std::regex module_ref(R"re(["'`](\./[A-Za-z0-9_.\-]+\.(?:js|css)|/?assets/[A-Za-z0-9_.\-]+\.(?:js|css))["'`])re");
  const std::regex css_url(R"re(url\(\s*["']?([^)"']+)["']?\s*\))re");
  for (const std::string& key : keys) {
    if (key.ends_with(".js")) {
      for (const std::string& ref : all_matches(*table.find(key), module_ref)) resolve(key, ref);
    } else if (key.ends_with(".css")) {
      for (const std::string& ref : all_matches(*table.find(key), css_url)) {
        // A data: address carries its content itself and has no entry.
        if (!ref.starts_with("data:")) resolve(key, ref);
      }
    }
  }
  for (const std::string& key : keys) {
    // The two pages are the starting points, so nothing has to refer to them.
    if (key == "/app.html" || key == "/signin.html") continue;
    EXPECT_TRUE(referenced.contains(key)) << key << " is referenced by nothing";
  }
}

// Every face the style sheet declares comes as woff2 and woff, named
// family-subset-weight-style-hash.format.
TEST(EmbeddedAssetTable, FontsComeInPairsOfEveryDeclaredFace) {
  const auto& table = context::embedded_asset_table();
  const std::regex name(R"re(/assets/(inter|spline-sans-mono)-([a-z-]+)-(\d{3})-(normal|italic)-[A-Za-z0-9_-]{8}\.(woff2|woff))re");
  std::map<std::string, std::set<std::string>> formats;  // face → formats
  std::size_t fonts = 0;
  for (const auto& entry : table.entries) {
    const std::string key(entry.key);
    if (!key.ends_with(".woff") && !key.ends_with(".woff2")) continue;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(key, m, name)) << key;
    // The file's hash is left out of the face, so both formats of one face meet under a key such
    // as "inter-latin-400-normal".
    formats[m[1].str() + "-" + m[2].str() + "-" + m[3].str() + "-" + m[4].str()].insert(m[5]);
    ++fonts;
  }
  // Without this, a table holding no fonts would pass the loop and both counts below.
  ASSERT_GT(fonts, 0u);
  for (const auto& [face, found] : formats) EXPECT_EQ(found, (std::set<std::string>{"woff", "woff2"})) << face;
  std::size_t faces = 0;
  for (const auto& entry : table.entries) {
    if (std::string_view(entry.key).ends_with(".css")) {
      const std::string css = *table.find(entry.key);
      const std::regex face_rule("@font-face");
      faces += static_cast<std::size_t>(std::distance(std::sregex_iterator(css.begin(), css.end(), face_rule),
                                                      std::sregex_iterator()));
    }
  }
  EXPECT_EQ(faces, formats.size());
  // Catches a second file of the same face and format, which the sets absorb: 2 faces with 5 files
  // give 5, not 4.
  EXPECT_EQ(fonts, 2 * faces);
}

TEST(EmbeddedAssetTable, ParallelLookUpsAgree) {
  const auto& table = context::embedded_asset_table();
  // The largest entry takes long to decode, which makes the threads' look-ups more likely to
  // overlap.
  const auto largest = std::max_element(table.entries.begin(), table.entries.end(),
                                        [](const auto& a, const auto& b) { return a.size < b.size; });
  const std::string expected = *table.find(largest->key);
  std::vector<std::thread> threads;
  // Eight threads add to this count, hence atomic. It is read after the joins, which also keep the
  // captured locals alive long enough.
  std::atomic<int> mismatches = 0;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        if (table.find(largest->key) != expected) ++mismatches;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
