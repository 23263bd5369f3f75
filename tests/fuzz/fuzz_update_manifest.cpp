// Feeds arbitrary bytes to the readers of what the update host sends and configures: the
// manifest, the public key and the signature; and, for input "<signature>\0<package>", to the
// check of a package against a fixed key; and the whole input to the check that a package is a
// program for this machine. None may crash, and what they accept must be whole.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/update/elf_executable.h"
#include "core/update/manifest.h"
#include "core/update/minisign.h"
#include "core/update/version.h"
#include "fuzz_fault.h"

namespace {

using orvale::fuzzing::fault;

constexpr const char* kKey = "RWS20w+y5yKdCJztQG7B9jy2wiI/IZE+uFKdMjdrKDFe7mWfH0uHul0I";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvale;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto manifest = parse_manifest(text)) {
    if (manifest->url.empty() || manifest->signature.empty()) fault("a manifest without a package was accepted", text);
    const std::string version = manifest->version.text();
    auto again = parse_version(version);
    if (!again) fault("an accepted version does not read back", version);
    if (compare_versions(*again, manifest->version) != 0 || again->text() != version)
      fault("an accepted version reads back as another", version);
  }

  if (auto key = parse_public_key(text)) {
    if (key_id_text(key->key_id).size() != 16) fault("a key id is not 16 hex digits", text);
  }

  const auto split = text.find('\0');
  const auto signature_text = text.substr(0, split);
  if (auto signature = parse_signature(signature_text)) {
    if (signature->trusted_comment.find('\n') != std::string::npos)
      fault("a trusted comment spans lines", signature->trusted_comment);
    static const MinisignPublicKey key = parse_public_key(kKey).value();
    const auto package = split == std::string_view::npos ? std::string_view() : text.substr(split + 1);
    (void)verify_minisign(key, *signature, package);
  }

  if (check_elf_executable(text) && (size < 4 || text.substr(0, 4) != "\x7f" "ELF"))
    fault("a package without the ELF magic was taken for a program", text);
  return 0;
}
