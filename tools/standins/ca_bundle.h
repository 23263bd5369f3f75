#pragma once
// The one certificate file that the program trusts for both local stand-ins.

#include <filesystem>
#include <string>

#include "core/util/result.h"

namespace orvale::standins {

// Writes the server stand-in's certificate and then the speech stand-in's (read from
// `speech_ca_file`) into `path`. The order matters: the HTTPS client takes the first certificate
// of the file, the speech client loads every one. Fails when a file cannot be read or written.
Status write_ca_bundle(const std::filesystem::path& path, const std::string& server_certificate_pem,
                       const std::filesystem::path& speech_ca_file);

}  // namespace orvale::standins
