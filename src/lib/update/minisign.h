// Detached signatures in the minisign format: the public key of the build, the
// signature the update feed gives for a package, and the check of one against the other.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/result.h"

namespace app::update {

// The verifying key: the key id and the Ed25519 public key of the release signing key.
struct MinisignKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> public_key{};
};

// A signature file: the algorithm ("Ed" over the bytes, "ED" over their BLAKE2b-512),
// the key id of the signer, the signature, the trusted comment and the global signature
// that binds the comment to the signature.
struct MinisignSignature {
  bool prehashed = false;
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;
  std::array<unsigned char, 64> global_signature{};
};

// `encoded` is the base64 text of the two-line public-key file (comment, key line).
shell::Result<MinisignKey> decode_minisign_key(std::string_view encoded);
// `encoded` is the base64 text of the four-line signature file.
shell::Result<MinisignSignature> decode_minisign_signature(std::string_view encoded);

// Checks that `data` was signed by the key, and that the trusted comment is the signer's.
// Every fault (an undecodable key or signature, another key id, a signature that does
// not verify) is a failure: nothing passes on a doubt.
shell::Result<void> verify_minisign(std::string_view data, std::string_view encoded_signature,
                                    std::string_view encoded_key);

}  // namespace app::update
