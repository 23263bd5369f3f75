/*
 * Reads minisign public keys and signatures and checks a signature over data with libsodium's
 * Ed25519. Keys are accepted as a two-line file, a bare key line or the Base64 of the file;
 * signatures as a four-line file or its Base64. Lines are split by lines_of and each Base64 line
 * is decoded strictly, with its size fixed by the layout the memcpy offsets read. Verification
 * first checks the signature over the data (or over its BLAKE2b-512 hash for the prehashed form),
 * then the global signature over the signature bytes followed by the trusted comment.
 */
#include "core/update/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace orvale {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// Standard Base64 with padding, nothing else allowed.
std::optional<std::string> base64_decode(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // Each 4 Base64 characters decode to at most 3 bytes; the extra 3 give room for a final partial
  // group, so 56 characters get a 45-byte buffer for at most 42 bytes.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // No characters are listed to ignore, so embedded spaces or newlines fail; requiring end at the
  // text's end rejects anything left after a valid prefix.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

std::string_view trim(std::string_view s) {
  // Only ASCII blanks are trimmed here, unlike the Unicode White_Space trimming elsewhere.
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// The lines of a file; a CR before each LF is dropped, and so are empty lines at the end.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto at = text.find('\n');
    auto line = text.substr(0, at);
    // For example "a\r\nb\n\n" gives "a", "b" and an empty line, and the empty line at the end is
    // then dropped.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The key line: "Ed", the key id and the 32-byte key.
Result<MinisignPublicKey> read_key_line(std::string_view line) {
  const auto bytes = base64_decode(line);
  // 42 bytes = 2 algorithm bytes, an 8-byte key id and a 32-byte Ed25519 key, matching the offsets
  // copied below.
  if (!bytes || bytes->size() != 42) return fail("the update key is not a minisign public key");
  if (bytes->compare(0, 2, "Ed") != 0) return fail("the update key is not an Ed25519 minisign key");
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
  std::memcpy(key.key.data(), bytes->data() + 10, 32);
  return key;
}

Result<MinisignPublicKey> read_key_file(std::string_view text) {
  const auto lines = lines_of(text);
  if (lines.size() != 2 || !starts_with(lines[0], kUntrusted))
    return fail("the update key is not a minisign public-key file");
  return read_key_line(lines[1]);
}

Result<MinisignSignature> read_signature_file(std::string_view text) {
  const auto bad = [] { return fail("the package signature is not a minisign signature"); };
  const auto lines = lines_of(text);
  if (lines.size() != 4 || !starts_with(lines[0], kUntrusted) || !starts_with(lines[2], kTrusted)) return bad();

  const auto line = base64_decode(lines[1]);
  // 74 bytes = 2 algorithm bytes, the 8-byte key id and a 64-byte Ed25519 signature.
  if (!line || line->size() != 74) return bad();
  MinisignSignature signature;
  // "Ed" signs the data itself and "ED" signs its hash; verify_minisign branches on this choice.
  if (line->compare(0, 2, "Ed") == 0)
    signature.algorithm = MinisignAlgorithm::ed25519;
  else if (line->compare(0, 2, "ED") == 0)
    signature.algorithm = MinisignAlgorithm::ed25519_prehashed;
  else
    return fail("the package signature uses an unknown algorithm");
  std::memcpy(signature.key_id.data(), line->data() + 2, 8);
  std::memcpy(signature.signature.data(), line->data() + 10, 64);

  // Only the text after the "trusted comment: " prefix is kept, since that text alone is what the
  // global signature covers.
  signature.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  const auto global = base64_decode(lines[3]);
  if (!global || global->size() != 64) return bad();
  std::memcpy(signature.global_signature.data(), global->data(), 64);
  return signature;
}

}  // namespace

Result<MinisignPublicKey> parse_public_key(std::string_view text) {
  text = trim(text);
  if (starts_with(text, kUntrusted)) return read_key_file(text);
  // Text that is not a whole file is first tried as a bare key line, and only if that fails as the
  // Base64 of a whole file.
  if (auto key = read_key_line(text)) return key;
  const auto file = base64_decode(text);
  if (!file || !starts_with(*file, kUntrusted)) return fail("the update key is not a minisign public key");
  return read_key_file(*file);
}

Result<MinisignSignature> parse_signature(std::string_view text) {
  const auto trimmed = trim(text);
  // Unlike keys, signatures have no bare-line form: the text must be the file or its Base64.
  if (starts_with(trimmed, kUntrusted)) return read_signature_file(trimmed);
  const auto file = base64_decode(trimmed);
  if (!file || !starts_with(*file, kUntrusted)) return fail("the package signature is not a minisign signature");
  return read_signature_file(*file);
}

Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature, std::string_view data) {
  // sodium_init may be called more than once; it returns a negative value only when initialisation
  // fails.
  if (sodium_init() < 0) return fail("libsodium cannot be initialised");
  // The key ids are compared first so that a package signed with another key gets a message naming
  // both ids, not a bare mismatch.
  if (signature.key_id != key.key_id)
    return fail("the package was signed with key " + key_id_text(signature.key_id) + ", not with the update key " +
                key_id_text(key.key_id));

  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  int checked;
  if (signature.algorithm == MinisignAlgorithm::ed25519_prehashed) {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    static_assert(sizeof hash == 64);
    // The prehashed form signs the 64-byte unkeyed BLAKE2b hash of the data rather than the data
    // itself.
    crypto_generichash(hash, sizeof hash, bytes, data.size(), nullptr, 0);
    checked = crypto_sign_verify_detached(signature.signature.data(), hash, sizeof hash, key.key.data());
  } else {
    checked = crypto_sign_verify_detached(signature.signature.data(), bytes, data.size(), key.key.data());
  }
  if (checked != 0) return fail("the package does not match its signature");

  // The global signature covers the 64 signature bytes followed by the trusted comment, so an
  // altered comment fails here even when the data check passed.
  std::string covered(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  covered += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(covered.data()), covered.size(),
                                  key.key.data()) != 0)
    return fail("the signature's trusted comment does not match its global signature");
  return {};
}

std::string key_id_text(const MinisignKeyId& id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The bytes are printed last to first in uppercase hex; an id stored as 01 02 03 04 05 06 07 08
  // gives "0807060504030201".
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    out += kHex[*it >> 4];
    out += kHex[*it & 0xF];
  }
  return out;
}

}  // namespace orvale
