#pragma once
// A self-signed TLS certificate made at test time, for local stand-ins of outside services.

#include <string>

namespace orvale::testing {

struct TestCertificate {
  std::string certificate_pem;
  std::string private_key_pem;
};

// Makes a fresh EC P-256 key and a self-signed certificate for 127.0.0.1 and localhost, valid
// from an hour ago for two days. The certificate is its own trust anchor: a client that trusts it
// (e.g. through ORVALE_CA_FILE) accepts the stand-in that serves it, and no other client does.
// Each certificate has a name of its own, so several can share one file of trusted certificates.
// Throws std::runtime_error when OpenSSL fails.
TestCertificate make_test_certificate();

}  // namespace orvale::testing
