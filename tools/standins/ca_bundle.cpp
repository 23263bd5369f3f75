#include "standins/ca_bundle.h"

#include "core/util/file_io.h"

namespace orvale::standins {

Status write_ca_bundle(const std::filesystem::path& path, const std::string& server_certificate_pem,
                       const std::filesystem::path& speech_ca_file) {
  auto speech = read_file(speech_ca_file);
  if (!speech) return fail("cannot read " + speech_ca_file.string() + ": " + speech.message());
  std::string bundle = server_certificate_pem;
  // Without this newline, the speech certificate's first line would run on from the server
  // certificate's last line.
  if (!bundle.empty() && bundle.back() != '\n') bundle += '\n';
  bundle += *speech;
  return write_file_atomic(path, bundle);
}

}  // namespace orvale::standins
