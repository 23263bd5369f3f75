#pragma once
// The update manifest (latest.json): the offered version and, for this platform, the package's
// address and its minisign signature.

#include <string>
#include <string_view>

#include "core/update/version.h"
#include "core/util/result.h"

namespace orvale {

// The manifest's key of this build's platform.
inline constexpr std::string_view kUpdatePlatform = "linux-x86_64";

struct UpdateManifest {
  Version version;
  std::string url;        // where the package is downloaded
  std::string signature;  // the signature file's text (or that text in Base64)
};

// Reads the manifest: a JSON object with a string `version`, and the non-empty strings `url` and
// `signature` in `platforms` → `platform` or, when `platforms` has no such entry, at the top
// level. Other keys (`notes`, `pub_date`...) are ignored. Fails on text that is not such an
// object, an unreadable version, an unreadable platform entry or no package for `platform`.
Result<UpdateManifest> parse_manifest(std::string_view text, std::string_view platform = kUpdatePlatform);

}  // namespace orvale
