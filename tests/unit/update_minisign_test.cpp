/*
 * Checks the minisign reader and verifier against fixed vectors. parse_public_key and
 * parse_signature turn the file, line and Base64 forms into values, and verify_minisign then
 * checks a package's bytes against a parsed signature under a parsed key. Each test first reads
 * the known-good fixtures with ASSERT, so a broken reader stops a test before its table of
 * variants runs. The bad variants are built from the good texts with replaced(), so each one
 * differs from an accepted input by a single edit, and a refusal can be traced to that edit.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/update/minisign.h"

namespace orvale {
namespace {

// Made with the minisign tool: two key pairs, and "orvale 0.6.0\n" signed by key A in both forms
// and by key B.
constexpr const char* kPackage = "orvale 0.6.0\n";
// Key A in its two-line file form; kKeyALine is its second line alone, and kKeyAFileBase64 is the
// whole file encoded, as the cases below name them.
constexpr const char* kKeyA =
    "untrusted comment: minisign public key 89D22E7B20FD3B6\n"
    "RWS20w+y5yKdCJztQG7B9jy2wiI/IZE+uFKdMjdrKDFe7mWfH0uHul0I\n";
constexpr const char* kKeyALine = "RWS20w+y5yKdCJztQG7B9jy2wiI/IZE+uFKdMjdrKDFe7mWfH0uHul0I";
constexpr const char* kKeyAFileBase64 =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgODlEMjJFN0IyMEZEM0I2ClJXUzIwdyt5NXlLZENKenRRRzdCOWp5MndpSS"
    "9JWkUrdUZLZE1qZHJLREZlN21XZkgwdUh1bDBJCg==";
constexpr const char* kKeyB =
    "untrusted comment: minisign public key 226A87A84593DA0\n"
    "RWSgPVmEeqgmArx6pYD712sAuajMo+vZlaaTuBc3zBdZPGBftnBQBJ9m\n";
// The prehashed signatures begin their signature line with "RUS" and the legacy one with "RWS";
// the algorithm assertions below, and the relabelling case in the verify table, rest on this
// difference.
constexpr const char* kPrehashedByA =
    "untrusted comment: signature from minisign secret key\n"
    "RUS20w+y5yKdCM8qHThWytKobbiCzRStgzym+wQzNzUVHrf7LNa9sdRTKO3iqLfC+7IzQ+tRH5Hz8a4l1MYIDbAl/fd+0K3BSQ4=\n"
    "trusted comment: timestamp:1767225600\tfile:orvale\n"
    "N8u85G0Qe39g5NSDF7zF2Hn90McqrPVS0YL1vPmlkzDpd4Su4rK8RPNx4Sz4a/V+5LybWnh46F1hE+o5VW/PDQ==\n";
constexpr const char* kLegacyByA =
    "untrusted comment: signature from minisign secret key\n"
    "RWS20w+y5yKdCPHJ/vtTqAPINLVHVJMQiOCiKjZMmswSvYR5jEmMbAySDmiPjWtyJVWjf+bAOnYzxGEgNresOcYh6arFLwXqEQM=\n"
    "trusted comment: timestamp:1767225600\tfile:orvale\n"
    "jelN+BUJF8WErgKayRHYd/vI+q0l91yomBum8d1AGNCNu2GUdWS5Poev4mBd69PBwilM0Y/Xdf65qiX8au3QCQ==\n";
constexpr const char* kPrehashedByB =
    "untrusted comment: signature from minisign secret key\n"
    "RUSgPVmEeqgmAs3gLd+1h/1hxvOORnbq2xR7nUir02H5JR2Uj4RvwE1D6bA9gtH8iQOapl2ZwAkpt1wBYqYNHkwW7CawzSDHyAM=\n"
    "trusted comment: timestamp:1767225600\tfile:orvale\n"
    "dWg6ujLl0SzyjP42EeXgzFfihrz2uwXiSBvjXwNyoD6Tg2gamWgRFS+8sbRKyDGpZ6nUPW1q6u6u+4Vn231jBA==\n";

// Only the first occurrence of `from` is replaced. If it is absent, EXPECT_NE fails the test and
// the text comes back unchanged, so a mistyped edit cannot quietly turn a bad case into a copy of
// the good input.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(MinisignPublicKey, ReadingItsForms) {
  const auto a = parse_public_key(kKeyA);
  ASSERT_TRUE(a.ok()) << a.message();
  // key_id_text gives 16 hex digits, while the comment line in kKeyA shows 15, so the expected
  // text carries an added leading zero.
  EXPECT_EQ(key_id_text(a->key_id), "089D22E7B20FD3B6");

  struct Case {
    const char* name;
    std::string text;
    bool read;
  };
  // Every case that reads must give a key equal to the one read from the file form, so the forms
  // differ only in framing, never in content.
  const std::vector<Case> cases = {
      {"the Base64 of the file, as configured", kKeyAFileBase64, true},
      {"the file", kKeyA, true},
      {"the key line alone", kKeyALine, true},
      {"with CR LF and surrounding white space", "  " + replaced(kKeyA, "\n", "\r\n") + "\n\n", true},
      {"another algorithm", replaced(kKeyALine, "RWS", "RVS"), false},  // "Ed" becomes "EU"
      {"key line one byte short", std::string(kKeyALine).substr(0, 52), false},
      {"file without its comment line", std::string(kKeyALine) + "\n" + kKeyALine + "\n", false},
      {"file with a third line", std::string(kKeyA) + "extra\n", false},
      {"not Base64", "untrusted?", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto key = parse_public_key(c.text);
    EXPECT_EQ(key.ok(), c.read) << (key ? "read" : key.message());
    if (key && c.read) {
      EXPECT_EQ(*key, *a);
    }
  }
}

TEST(MinisignSignature, ReadingItsForms) {
  // The prehashed and legacy signatures are told apart by the algorithm field, and the trusted
  // comment is stored without its "trusted comment: " prefix.
  const auto ed = parse_signature(kPrehashedByA);
  ASSERT_TRUE(ed.ok()) << ed.message();
  EXPECT_EQ(ed->algorithm, MinisignAlgorithm::ed25519_prehashed);
  EXPECT_EQ(ed->trusted_comment, "timestamp:1767225600\tfile:orvale");
  EXPECT_EQ(key_id_text(ed->key_id), "089D22E7B20FD3B6");
  const auto legacy = parse_signature(kLegacyByA);
  ASSERT_TRUE(legacy.ok()) << legacy.message();
  EXPECT_EQ(legacy->algorithm, MinisignAlgorithm::ed25519);

  const std::string sig = kPrehashedByA;
  struct Case {
    const char* name;
    std::string text;
    bool read;
  };
  // sig ends with '\n' at size()-1, so in "global signature missing" rfind from size()-2 finds the
  // newline that ends the trusted comment line and keeps the first three lines. "untrusted comment
  // line missing" keeps everything after the first newline. An empty trusted comment still reads,
  // because checking the comment is left to verify_minisign.
  const std::vector<Case> cases = {
      {"file", sig, true},
      {"file in Base64", "VW50cnVzdGVk", false},  // Base64 that is not a signature file
      {"CR LF", replaced(sig, "\n", "\r\n"), true},
      {"no final newline", sig.substr(0, sig.size() - 1), true},
      {"empty trusted comment", replaced(sig, "timestamp:1767225600\tfile:orvale", ""), true},
      {"unknown algorithm", replaced(sig, "RUS20w", "RXS20w"), false},
      {"trusted comment line without its prefix", replaced(sig, "trusted comment: ", "trusted: "), false},
      {"untrusted comment line missing", sig.substr(sig.find('\n') + 1), false},
      {"global signature missing", sig.substr(0, sig.rfind('\n', sig.size() - 2) + 1), false},
      {"signature line cut short", replaced(sig, "0K3BSQ4=", "0K3B"), false},
      {"global signature cut short", replaced(sig, "VW/PDQ==", ""), false},
      {"a fifth line", sig + "more\n", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = parse_signature(c.text);
    EXPECT_EQ(read.ok(), c.read) << (read ? "read" : read.message());
  }
}

TEST(MinisignSignature, Base64FormReadsAsTheFile) {
  // The manifest may carry the signature file's text Base64-encoded.
  static constexpr char kEncoded[] =
      "dW50cnVzdGVkIGNvbW1lbnQ6IHNpZ25hdHVyZSBmcm9tIG1pbmlzaWduIHNlY3JldCBrZXkKUlVTMjB3K3k1eUtkQ004cUhUaFd5dEtvYmJpQ3pS"
      "U3RnenltK3dRek56VVZIcmY3TE5hOXNkUlRLTzNpcUxmQys3SXpRK3RSSDVIejhhNGwxTVlJRGJBbC9mZCswSzNCU1E0PQp0cnVzdGVkIGNvbW1l"
      "bnQ6IHRpbWVzdGFtcDoxNzY3MjI1NjAwCWZpbGU6b3J2YWxlCk44dTg1RzBRZTM5ZzVOU0RGN3pGMkhuOTBNY3FyUFZTMFlMMXZQbWxrekRwZDRT"
      "dTRySzhSUE54NFN6NGEvVis1THliV25oNDZGMWhFK281VlcvUERRPT0K";
  auto encoded = parse_signature(kEncoded);
  ASSERT_TRUE(encoded.ok()) << encoded.message();
  // Decoding must yield a value equal to the one read from kPrehashedByA, not just some readable
  // signature.
  EXPECT_EQ(*encoded, parse_signature(kPrehashedByA).value());
}

TEST(MinisignVerify, AcceptsOnlyTheSignedFileUnderTheRightKey) {
  const auto key_a = parse_public_key(kKeyA).value();
  const auto key_b = parse_public_key(kKeyB).value();
  // These are key A's bytes under key B's id, so the id check against kPrehashedByB passes and the
  // refusal has to come from the signature check itself.
  auto a_with_b_id = key_a;
  a_with_b_id.key_id = key_b.key_id;
  const std::string sig = kPrehashedByA;
  struct Case {
    const char* name;
    MinisignPublicKey key;
    std::string signature;
    std::string data;
    std::optional<std::string> refusal;  // a word of the error text; none: accepted
  };
  // The refusal word shows which check failed. An id mismatch names the signature's id in 16
  // digits, a changed or empty package fails the signature over the data, and an edited trusted
  // comment fails the check over the comment while the data signature still holds.
  const std::vector<Case> cases = {
      {"prehashed (ED)", key_a, sig, kPackage, std::nullopt},
      {"legacy (Ed)", key_a, kLegacyByA, kPackage, std::nullopt},
      {"signed by key B, checked with key B", key_b, kPrehashedByB, kPackage, std::nullopt},
      {"changed package", key_a, sig, "orvale 0.6.1\n", "does not match its signature"},
      {"changed package, legacy form", key_a, kLegacyByA, "orvale 0.6.1\n", "does not match its signature"},
      {"empty package", key_a, sig, "", "does not match its signature"},
      {"signed by another key", key_a, kPrehashedByB, kPackage, "signed with key 0226A87A84593DA0"},
      {"key B's id on key A", a_with_b_id, kPrehashedByB, kPackage, "does not match its signature"},
      {"edited trusted comment", key_a, replaced(sig, "file:orvale", "file:orvale2"), kPackage, "trusted comment"},
      {"legacy form with an edited trusted comment", key_a, replaced(kLegacyByA, "timestamp:1767225600", "timestamp:1"),
       kPackage, "trusted comment"},
      // The algorithm byte is covered by neither signature; flipping it must still fail.
      {"prehashed signature relabelled legacy", key_a, replaced(sig, "RUS20w", "RWS20w"), kPackage,
       "does not match its signature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto signature = parse_signature(c.signature);
    // Every edit here changes meaning, not form, so each text must still parse and any refusal
    // comes from verify_minisign alone.
    ASSERT_TRUE(signature.ok()) << signature.message();
    auto verified = verify_minisign(c.key, *signature, c.data);
    if (!c.refusal) {
      EXPECT_TRUE(verified.ok()) << verified.message();
    } else {
      ASSERT_FALSE(verified.ok());
      EXPECT_NE(verified.message().find(*c.refusal), std::string::npos) << verified.message();
    }
  }
}

}  // namespace
}  // namespace orvale
