#pragma once
// minisign public keys and signatures, and the check of a file against them: the key id, the
// signature over the file ("Ed": Ed25519 over the file itself; "ED": over its BLAKE2b-512 hash)
// and the global signature that covers the signature and the trusted comment.

#include <array>
#include <string>
#include <string_view>

#include "core/util/result.h"

namespace orvale {

using MinisignKeyId = std::array<unsigned char, 8>;

struct MinisignPublicKey {
  MinisignKeyId key_id{};
  std::array<unsigned char, 32> key{};
  bool operator==(const MinisignPublicKey&) const = default;
};

enum class MinisignAlgorithm { ed25519, ed25519_prehashed };  // "Ed", "ED"

struct MinisignSignature {
  MinisignAlgorithm algorithm = MinisignAlgorithm::ed25519_prehashed;
  MinisignKeyId key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<unsigned char, 64> global_signature{};
  bool operator==(const MinisignSignature&) const = default;
};

// Reads a public key given as the Base64 text of a public-key file (the configured form), as the
// file's text itself, or as its key line alone. Surrounding white space is ignored. Fails on
// anything else, and on a key of another algorithm than Ed25519.
Result<MinisignPublicKey> parse_public_key(std::string_view text);

// Reads a signature file's text (or that text in Base64): an untrusted comment line, the
// signature line, the "trusted comment: " line and the global signature line; CR before LF and
// empty lines after them are allowed. Fails on anything else.
Result<MinisignSignature> parse_signature(std::string_view text);

// Checks `data` against `signature` and `key`. Fails when the key ids differ, when the signature
// does not match the data, or when the global signature does not match the signature and its
// trusted comment; the text says which.
Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature, std::string_view data);

// The key id as minisign prints it: 16 upper-case hex digits of the little-endian number.
std::string key_id_text(const MinisignKeyId& id);

}  // namespace orvale
