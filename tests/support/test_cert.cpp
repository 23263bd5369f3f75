#include "support/test_cert.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace orvale::testing {

namespace {

// Lets std::unique_ptr release OpenSSL objects with the matching free function.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;

void check(bool ok, const char* step) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + step);
}

void add_extension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  check(ext && X509_add_ext(cert, ext.get(), -1) == 1, "extension");
}

template <class Write>
std::string to_pem(Write write) {
  // Writes into a memory BIO and copies its contents out; a failed write throws "PEM".
  std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>> bio(BIO_new(BIO_s_mem()));
  check(bio && write(bio.get()) == 1, "PEM");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

TestCertificate make_test_certificate() {
  KeyPtr key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key");

  CertPtr cert(X509_new());
  check(cert != nullptr, "certificate");
  // The value 2 selects X.509 version 3, which extensions require.
  check(X509_set_version(cert.get(), 2) == 1, "version");
  unsigned char serial[16];
  check(RAND_bytes(serial, sizeof serial) == 1, "serial");
  // Clearing the top bit keeps the serial positive as a DER INTEGER.
  serial[0] &= 0x7f;
  std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>> serial_bn(BN_bin2bn(serial, sizeof serial, nullptr));
  check(serial_bn && BN_to_ASN1_INTEGER(serial_bn.get(), X509_get_serialNumber(cert.get())), "serial");
  // Valid from an hour ago until two days ahead, so a verifier whose clock is a little behind
  // still accepts it.
  check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) != nullptr, "validity");
  check(X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2 * 86400) != nullptr, "validity");

  // The serial in the name keeps every certificate's name its own: a verifier finds a trust anchor
  // by name, so two stand-ins' certificates with one name could not share a trust file.
  std::string unit;
  for (unsigned char byte : serial) {
    static constexpr char kHex[] = "0123456789abcdef";
    unit += kHex[byte >> 4];
    unit += kHex[byte & 0xf];
  }
  X509_NAME* name = X509_get_subject_name(cert.get());
  check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("Orvale test"), -1, -1, 0) == 1 &&
            X509_NAME_add_entry_by_txt(name, "OU", MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>(unit.c_str()), -1, -1, 0) == 1 &&
            X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0) == 1,
        "name");
  // The issuer equals the subject, which together with signing by its own key makes the
  // certificate self-signed.
  check(X509_set_issuer_name(cert.get(), name) == 1, "issuer");
  check(X509_set_pubkey(cert.get(), key.get()) == 1, "public key");

  // CA:TRUE together with keyCertSign lets the certificate serve as its own trust anchor.
  add_extension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
  add_extension(cert.get(), NID_ext_key_usage, "serverAuth");
  add_extension(cert.get(), NID_subject_key_identifier, "hash");
  // The IP entry matches connections to 127.0.0.1.
  add_extension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signature");

  TestCertificate out;
  out.certificate_pem = to_pem([&](BIO* bio) { return PEM_write_bio_X509(bio, cert.get()); });
  out.private_key_pem = to_pem([&](BIO* bio) {
    return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
  return out;
}

}  // namespace orvale::testing
