/*
 * Checks a package against a minisign signature and public key, each handed over as base64 of the
 * whole minisign file. verify_minisign decodes both, compares their key ids, then makes two
 * Ed25519 checks: one over the package or its digest, one over the signature joined with the
 * trusted comment. The decoders check line counts and exact lengths before copying fixed-size
 * fields out.
 */
#include "lib/update/minisign.h"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

namespace app::update {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
// The trailing space belongs to the prefix: what follows is signed byte for byte, so a space too
// many or too few would fail the second check.
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Standard base64 with padding, nothing ignored inside.
std::optional<std::string> base64_decode(std::string_view text) {
  // Only whitespace around the text is tolerated, such as a final line break.
  text = trim(text);
  if (text.empty()) return std::nullopt;
  // Four characters give three bytes; the extra 3 covers a length that is not a multiple of four.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t length = 0;
  const char* end = nullptr;
  // When given an end pointer, sodium can report success after stopping at a stray character, so
  // the end must be compared as well.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// The lines of a file, line breaks (LF or CRLF) removed, trailing empty lines dropped.
// The comment lines vary in length, so nothing here counts on their size.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into the given text, which must outlive them. "a\r\nb\n" splits into "a", "b"
  // and an empty line, and the last is dropped.
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start <= text.size();) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    auto line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  while (!lines.empty() && trim(lines.back()).empty()) lines.pop_back();
  return lines;
}

// Copies as many bytes as the array holds, without a bounds check: callers must have checked the
// length of the source first.
template <std::size_t N>
void take(std::array<unsigned char, N>& into, const std::string& from, std::size_t offset) {
  std::memcpy(into.data(), from.data() + offset, N);
}

bool sodium_ready() {
  // sodium_init returns 1 when the library was already initialized, so only a negative result is a
  // failure.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

// Base64 is undone twice: first for the whole file, then for its second line, which holds the key.
// The comment line is not examined.
shell::Result<MinisignKey> decode_minisign_key(std::string_view encoded) {
  if (trim(encoded).empty()) return shell::error("the update public key is empty");
  auto file = base64_decode(encoded);
  if (!file) return shell::error("the update public key is not base64");
  auto lines = lines_of(*file);
  if (lines.size() != 2) return shell::error("the update public key is not a minisign public-key file");
  auto raw = base64_decode(lines[1]);
  // 42 bytes: 2 for the algorithm, 8 for the key id, 32 for the key.
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0) {
    return shell::error("the update public key is not a minisign Ed25519 key");
  }
  MinisignKey key;
  take(key.key_id, *raw, 2);
  take(key.public_key, *raw, 10);
  return key;
}

shell::Result<MinisignSignature> decode_minisign_signature(std::string_view encoded) {
  auto file = base64_decode(encoded);
  if (!file) return shell::error("the package signature is not base64");
  auto lines = lines_of(*file);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
    return shell::error("the package signature is not a minisign signature file");
  }
  auto raw = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  // 74 bytes: 2 for the algorithm, 8 for the key id, 64 for the signature. The global signature is
  // a bare 64 bytes.
  if (!raw || raw->size() != 74 || !global || global->size() != 64) {
    return shell::error("the package signature is not a minisign signature file");
  }
  MinisignSignature signature;
  // The case of the second letter matters: "ED" signs a digest of the data, "Ed" the data itself.
  if (raw->compare(0, 2, "ED") == 0) {
    signature.prehashed = true;
  } else if (raw->compare(0, 2, "Ed") != 0) {
    return shell::error("the package signature uses an unknown algorithm");
  }
  take(signature.key_id, *raw, 2);
  take(signature.signature, *raw, 10);
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  take(signature.global_signature, *global, 0);
  return signature;
}

shell::Result<void> verify_minisign(std::string_view data, std::string_view encoded_signature,
                                    std::string_view encoded_key) {
  if (!sodium_ready()) return shell::error("the signature checker could not start");
  auto key = decode_minisign_key(encoded_key);
  if (!key) return shell::error(key.error());
  auto signature = decode_minisign_signature(encoded_signature);
  if (!signature) return shell::error(signature.error());
  // The id is just a label that gives a clearer error for a wrong key; the proof is in the checks
  // below.
  if (signature->key_id != key->key_id) return shell::error("the package was signed with another key");

  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t length = data.size();
  // Declared outside the branch because bytes may point into it until the check is done.
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  static_assert(crypto_generichash_BYTES_MAX == 64, "the prehashed form signs a BLAKE2b-512 digest");
  if (signature->prehashed) {
    crypto_generichash(digest.data(), digest.size(), bytes, length, nullptr, 0);
    bytes = digest.data();
    length = digest.size();
  }
  if (crypto_sign_verify_detached(signature->signature.data(), bytes, length, key->public_key.data()) != 0) {
    return shell::error("the package signature does not match the package");
  }
  // The global signature covers the signature and the trusted comment, so neither can be
  // swapped for another.
  std::string global_message(reinterpret_cast<const char*>(signature->signature.data()), signature->signature.size());
  global_message += signature->trusted_comment;
  // The order is fixed, signature first: with a comment of 30 bytes the message is 64 + 30 = 94
  // bytes long.
  if (crypto_sign_verify_detached(signature->global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global_message.data()), global_message.size(),
                                  key->public_key.data()) != 0) {
    return shell::error("the trusted comment of the package signature is not the signer's");
  }
  return {};
}

}  // namespace app::update
