/*
 * These tests run signature files, some genuine and some altered, through the minisign verifier
 * and decoders. Fixtures are read as raw text, edited by line or by algorithm id where a case
 * needs it, and only then wrapped in the outer base64 the functions expect. An edit therefore
 * reaches the inner file, not its wrapping. The rejection cases compare the exact error text, so
 * each one shows which check refused the input, not merely that something did.
 */
#include "lib/update/minisign.h"

#include <gtest/gtest.h>

#include "lib/update/testing/update.h"

namespace app::update {
namespace {

using namespace app::update::testing;

std::string fixture(const std::string& name) { return read_file(fixtures() / name); }

// The signature file with its `line`-th line (0-based) replaced.
std::string with_line(std::string file, int line, const std::string& replacement) {
  std::size_t start = 0;
  for (int i = 0; i < line; ++i) start = file.find('\n', start) + 1;
  const std::size_t end = file.find('\n', start);
  return file.replace(start, end - start, replacement);
}

// The signature file with the algorithm id of its signature line replaced.
std::string with_algorithm(const std::string& file, const std::string& algorithm) {
  const std::size_t start = file.find('\n') + 1;
  const std::string line = file.substr(start, file.find('\n', start) - start);
  // The signature line decodes to 2 algorithm bytes, 8 key id bytes and 64 signature bytes, 74 in
  // all. Only the first two are overwritten below, so the key id and signature stay as they were
  // signed, and `algorithm` must be two characters long to keep the layout.
  std::string raw(74, '\0');
  size_t length = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(raw.data()), raw.size(), line.data(), line.size(), nullptr,
                    &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
  raw.replace(0, 2, algorithm);
  return with_line(file, 1, base64(raw));
}

// One call of verify_minisign and its expected outcome. `signature` and `key` are passed on as
// they stand, so a case applies the outer base64 itself, or leaves it out to test that step.
struct SignatureCase {
  const char* name;
  std::string package, signature, key;
  const char* failure;  // nullptr: accepted
};

TEST(Minisign, AcceptsOnlyAGenuineSignatureOfTheConfiguredKey) {
  const std::string package = fixture("package-1.7.0.tar.gz");
  const std::string key = base64(fixture("release.pub"));
  const std::string hashed = fixture("package-1.7.0.tar.gz.hashed.minisig");
  const std::string legacy = fixture("package-1.7.0.tar.gz.legacy.minisig");
  std::string flipped = package;
  // Flipping the lowest bit of the middle byte keeps the size the same, so a rejection can come
  // only from the content.
  flipped[flipped.size() / 2] ^= 0x01;

  // The CRLF case is accepted only if the carriage return is dropped before the global signature
  // is checked, since that signature covers the comment's exact bytes; the first line is not
  // signed and may say anything. In the edited-comment case the package signature still holds and
  // only the global one fails. Relabelling legacy bytes as "ED" makes the verifier check a
  // signature over the package against its hash, which cannot match.
  const SignatureCase cases[] = {
      {"hashed form ED", package, base64(hashed), key, nullptr},
      {"legacy form Ed", package, base64(legacy), key, nullptr},
      {"CRLF line ends", package, base64(with_line(with_line(hashed, 0, "untrusted comment: x\r"), 2,
                                                   "trusted comment: timestamp:1767225600 file:package-1.7.0.tar.gz\r")),
       key, nullptr},
      {"another key", package, base64(fixture("package-1.7.0.tar.gz.other-key.minisig")), key,
       "the package was signed with another key"},
      {"a flipped package byte (hashed)", flipped, base64(hashed), key,
       "the package signature does not match the package"},
      {"a flipped package byte (legacy)", flipped, base64(legacy), key,
       "the package signature does not match the package"},
      {"an edited trusted comment", package,
       base64(with_line(hashed, 2, "trusted comment: timestamp:1767225600 file:package-9.9.9.tar.gz")), key,
       "the trusted comment of the package signature is not the signer's"},
      {"outer base64 broken", package, "not*base64", key, "the package signature is not base64"},
      {"inner base64 broken", package, base64(with_line(hashed, 1, "RUQ*broken")), key,
       "the package signature is not a minisign signature file"},
      {"signature line too short", package, base64(with_line(hashed, 1, "RUQYDu6RYcV6HA==")), key,
       "the package signature is not a minisign signature file"},
      {"no trusted comment line", package, base64(with_line(hashed, 2, "comment: x")), key,
       "the package signature is not a minisign signature file"},
      {"unknown algorithm", package, base64(with_algorithm(hashed, "Qk")), key,
       "the package signature uses an unknown algorithm"},
      {"legacy bytes labelled as hashed", package, base64(with_algorithm(legacy, "ED")), key,
       "the package signature does not match the package"},
      {"empty signature", package, "", key, "the package signature is not base64"},
      {"empty key", package, base64(hashed), "", "the update public key is empty"},
      {"key not base64", package, base64(hashed), "%%%", "the update public key is not base64"},
      {"key of one line", package, base64(hashed), base64("untrusted comment: only a comment\n"),
       "the update public key is not a minisign public-key file"},
      {"key of the wrong size", package, base64(hashed), base64("untrusted comment: x\nRWQYDu6RYcV6HA==\n"),
       "the update public key is not a minisign Ed25519 key"},
  };
  for (const auto& c : cases) {
    auto verified = verify_minisign(c.package, c.signature, c.key);
    // The assertion ends the test if a bad input is accepted, so the error text is read only from
    // a failed result.
    if (c.failure) {
      ASSERT_FALSE(verified.ok()) << c.name;
      EXPECT_EQ(verified.error(), c.failure) << c.name;
    } else {
      // The streamed message is evaluated only when the expectation fails, so error() is not
      // called on a success.
      EXPECT_TRUE(verified.ok()) << c.name << ": " << verified.error();
    }
  }
}

TEST(Minisign, DecodesTheKeyIdAndTheAlgorithm) {
  auto key = decode_minisign_key(base64(fixture("release.pub")));
  ASSERT_TRUE(key.ok()) << key.error();
  auto hashed = decode_minisign_signature(base64(fixture("package-1.7.0.tar.gz.hashed.minisig")));
  auto legacy = decode_minisign_signature(base64(fixture("package-1.7.0.tar.gz.legacy.minisig")));
  // Both results are dereferenced below, so the test must stop here if either failed to decode.
  ASSERT_TRUE(hashed.ok() && legacy.ok());
  EXPECT_TRUE(hashed->prehashed);
  EXPECT_FALSE(legacy->prehashed);
  EXPECT_EQ(hashed->key_id, key->key_id);
  EXPECT_EQ(hashed->trusted_comment, "timestamp:1767225600 file:package-1.7.0.tar.gz");
  // The stand-in feed's key, as the local build's settings hold it.
  EXPECT_TRUE(decode_minisign_key(base64(read_file(fs::path(QV_SOURCE_DIR) / "tools/standins/keys/update.pub"))).ok());
}

}  // namespace
}  // namespace app::update
