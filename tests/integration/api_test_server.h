#pragma once
// A stand-in of the maker's server and a client that trusts it only through the extra-certificate
// setting, as the program does with ORVALE_CA_FILE.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "core/api/api_request.h"
#include "core/util/file_io.h"
#include "support/server_standin.h"
#include "support/temp_dir.h"
#include "support/test_cert.h"

namespace orvale::testing {

// The program's own client options (user agent, limits), without any configured certificate.
inline HttpClientOptions test_client_options() { return default_http_options(AppConfig{}); }

// A port on 127.0.0.1 that nothing listens on: bound by the system, then released.
inline unsigned short unused_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("cannot find a free port");
  ::close(fd);
  return ntohs(address.sin_port);
}

// The base address of a server that is not there.
inline std::string unreachable_base_url() {
  return "https://127.0.0.1:" + std::to_string(unused_port()) + "/api/dictation";
}

struct TrustedStandin {
  explicit TrustedStandin(HttpClientOptions options = test_client_options()) {
    options.extra_ca_file = (dir / "ca.pem").string();
    if (!write_file_atomic(options.extra_ca_file, certificate.certificate_pem))
      throw std::runtime_error("cannot write the test certificate");
    auto built = HttpClient::create(std::move(options));
    if (!built) throw std::runtime_error(built.message());
    client = std::move(built).value();
    endpoint = ApiEndpoint{client, server.origin() + "/api/dictation"};
  }

  TempDir dir;
  TestCertificate certificate = make_test_certificate();
  ServerStandin server{certificate};
  std::shared_ptr<HttpClient> client;
  ApiEndpoint endpoint;
};

}  // namespace orvale::testing
