// Build-time generator of the context's constant data.
//
//   asset_gen assets DIST_DIR OUT_PREFIX FUNCTION [REQUIRED_KEY…]
//     Every file under DIST_DIR becomes one entry keyed "/" + its relative path, stored
//     as one Brotli stream (22-bit window; every file, even where the stream comes out
//     longer), and every script gets its CSP hash ("'sha256-…'" over the uncompressed
//     bytes). Writes OUT_PREFIX.bin (the streams, back to back), OUT_PREFIX.S (which
//     puts the .bin into the program image as it is) and OUT_PREFIX.cpp (the sorted
//     index, and `const AssetTable& context::FUNCTION()`). Every stream is decoded
//     again and compared with its file; any difference, an empty folder or a missing
//     required key fails the build rather than producing a table that silently misses.
//
//   asset_gen icon PNG OUT.cpp
//     Decodes a 32 × 32 PNG into 4,096 bytes of RGBA, row by row from the top, as the
//     constant `context::kWindowIconPixels`.
#include <brotli/decode.h>
#include <brotli/encode.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sodium.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kWindowBits = 22;
constexpr int kIconSide = 32;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Writes through a temporary file so an interrupted build leaves no half-written output.
void write_file(const fs::path& path, const std::string& data) {
  const fs::path temp = path.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary);
    out << data;
    if (!out) throw std::runtime_error("cannot write " + temp.string());
  }
  fs::rename(temp, path);
}

std::string compress(const std::string& data) {
  size_t size = BrotliEncoderMaxCompressedSize(data.size());
  if (size == 0) size = data.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, kWindowBits, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

bool decodes_to(const std::string& stream, const std::string& data) {
  std::string out(data.size() + 1, '\0');
  size_t size = out.size();
  if (BrotliDecoderDecompress(stream.size(), reinterpret_cast<const uint8_t*>(stream.data()), &size,
                              reinterpret_cast<uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS) {
    return false;
  }
  out.resize(size);
  return out == data;
}

std::string script_hash(const std::string& data) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

// A C++ string literal for any bytes (octal escapes cannot swallow what follows).
std::string literal(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f || c == '?') {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

bool is_script(const fs::path& path) {
  const std::string ext = path.extension().string();
  return ext == ".js" || ext == ".mjs";
}

struct Entry {
  std::string key;
  std::string data;
  std::string stream;
  std::size_t offset = 0;
};

int generate_assets(const fs::path& dist, const fs::path& prefix, const std::string& function,
                    const std::vector<std::string>& required) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
  if (!fs::is_directory(dist)) throw std::runtime_error("no page build at " + dist.string());
  std::vector<Entry> entries;
  for (const auto& item : fs::recursive_directory_iterator(dist)) {
    if (item.is_regular_file()) entries.push_back({"/" + fs::relative(item.path(), dist).generic_string(), {}, {}});
  }
  if (entries.empty()) throw std::runtime_error("the page build at " + dist.string() + " is empty");
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  for (const std::string& key : required) {
    if (std::none_of(entries.begin(), entries.end(), [&](const Entry& e) { return e.key == key; })) {
      throw std::runtime_error("the page build lacks " + key);
    }
  }

  // Brotli at its best quality is slow on the large editor module: one task per file.
  std::vector<std::future<void>> work;
  for (Entry& entry : entries) {
    work.push_back(std::async(std::launch::async, [&dist, &entry] {
      entry.data = read_file(dist / entry.key.substr(1));
      entry.stream = compress(entry.data);
      if (!decodes_to(entry.stream, entry.data)) throw std::runtime_error(entry.key + " does not decode to itself");
    }));
  }
  for (auto& task : work) task.get();

  std::string blob;
  for (Entry& entry : entries) {
    entry.offset = blob.size();
    blob += entry.stream;
  }
  const std::string symbol = "qv_asset_blob_" + function;
  const fs::path bin = prefix.string() + ".bin";
  write_file(bin, blob);

  std::ostringstream s;
  s << "/* Generated by asset_gen from the page build. Do not edit. */\n"
    << "  .section .rodata." << symbol << ",\"a\"\n"
    << "  .balign 16\n"
    << "  .globl " << symbol << "\n"
    << "  .hidden " << symbol << "\n"
    << "  .type " << symbol << ", @object\n"
    << symbol << ":\n"
    << "  .incbin " << literal(fs::absolute(bin).string()) << "\n"
    << "  .byte 0\n"
    << "  .size " << symbol << ", . - " << symbol << "\n"
    << "  .section .note.GNU-stack,\"\",@progbits\n";
  write_file(prefix.string() + ".S", s.str());

  std::ostringstream c;
  c << "// Generated by asset_gen from the page build. Do not edit.\n"
    << "#include \"context/assets.h\"\n\n"
    << "extern \"C\" const unsigned char " << symbol << "[" << blob.size() + 1 << "];\n\n"
    << "namespace context {\nnamespace {\n\n"
    << "constinit const AssetEntry kEntries[] = {\n";
  for (const Entry& entry : entries) {
    c << "    {" << literal(entry.key) << ", " << symbol << " + " << entry.offset << ", " << entry.stream.size()
      << ", " << entry.data.size() << "},\n";
  }
  c << "};\n\n";
  std::size_t scripts = 0;
  std::ostringstream hashes;
  for (const Entry& entry : entries) {
    if (!is_script(entry.key)) continue;
    hashes << "    " << literal(script_hash(entry.data)) << ",  // " << entry.key << "\n";
    ++scripts;
  }
  if (scripts > 0) c << "constinit const std::string_view kScriptHashes[] = {\n" << hashes.str() << "};\n\n";
  c << "constinit const AssetTable kTable{kEntries, " << (scripts > 0 ? "kScriptHashes" : "{}") << ", {}};\n\n"
    << "}  // namespace\n\n"
    << "const AssetTable& " << function << "() { return kTable; }\n\n"
    << "}  // namespace context\n";
  write_file(prefix.string() + ".cpp", c.str());
  return 0;
}

int generate_icon(const fs::path& png, const fs::path& output) {
  GError* error = nullptr;
  GdkPixbuf* loaded = gdk_pixbuf_new_from_file(png.c_str(), &error);
  if (loaded == nullptr) {
    const std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("cannot decode " + png.string() + ": " + message);
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
  g_object_unref(loaded);
  const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
  if (width != kIconSide || height != kIconSide || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
      gdk_pixbuf_get_n_channels(pixbuf) != 4) {
    g_object_unref(pixbuf);
    throw std::runtime_error(png.string() + " is not a 32 x 32 image with 8-bit channels");
  }
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  std::ostringstream c;
  c << "// Generated by asset_gen from " << png.filename().string() << ". Do not edit.\n"
    << "#include \"context/window_icon.h\"\n\n"
    << "namespace context {\n\n"
    << "alignas(16) constinit const unsigned char kWindowIconPixels[kWindowIconBytes] = {";
  for (int y = 0; y < height; ++y) {
    c << "\n   ";
    for (int x = 0; x < width * 4; ++x) c << " " << static_cast<unsigned>(pixels[y * stride + x]) << ",";
  }
  c << "\n};\n\n}  // namespace context\n";
  g_object_unref(pixbuf);
  write_file(output, c.str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() >= 4 && args[0] == "assets") {
      return generate_assets(args[1], args[2], args[3], std::vector<std::string>(args.begin() + 4, args.end()));
    }
    if (args.size() == 3 && args[0] == "icon") return generate_icon(args[1], args[2]);
    std::cerr << "usage: asset_gen assets DIST_DIR OUT_PREFIX FUNCTION [REQUIRED_KEY…]\n"
              << "       asset_gen icon PNG OUT.cpp\n";
    return 2;
  } catch (const std::exception& error) {
    std::cerr << "asset_gen: " << error.what() << "\n";
    return 1;
  }
}
