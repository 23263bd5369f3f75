/*
 * Reads the update manifest's JSON: the version is required at the top level, and the package's
 * url and signature come from the entry for the given platform under platforms, or from the top
 * level only when that entry is absent. A present but malformed platform entry fails outright
 * instead of falling back to the top level.
 */
#include "core/update/manifest.h"

#include "core/util/json.h"

namespace orvale {

namespace {

// `url` and `signature` of `entry` when both are non-empty strings.
bool read_package(const Json& entry, UpdateManifest& manifest) {
  if (!entry.is_object()) return false;
  const auto url = entry.find("url");
  const auto signature = entry.find("signature");
  // A key that is present with a non-string value is treated exactly like a missing one.
  if (url == entry.end() || signature == entry.end() || !url->is_string() || !signature->is_string()) return false;
  if (url->get_ref<const std::string&>().empty() || signature->get_ref<const std::string&>().empty()) return false;
  // Both fields are written only after every check passes, so a rejected entry leaves the manifest
  // untouched.
  manifest.url = url->get<std::string>();
  manifest.signature = signature->get<std::string>();
  return true;
}

}  // namespace

Result<UpdateManifest> parse_manifest(std::string_view text, std::string_view platform) {
  // With exceptions turned off, text that does not parse comes back as a discarded value, which
  // the next line rejects.
  const Json document = Json::parse(text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return fail("the update manifest is not a JSON object");

  const auto version_text = document.find("version");
  if (version_text == document.end() || !version_text->is_string())
    return fail("the update manifest has no version");
  // A version that parse_version rejects is returned with that function's own error text.
  auto version = parse_version(version_text->get_ref<const std::string&>());
  if (!version) return version.error();

  UpdateManifest manifest;
  manifest.version = std::move(version).value();
  const auto platforms = document.find("platforms");
  if (platforms != document.end() && platforms->is_object()) {
    const auto entry = platforms->find(std::string(platform));
    if (entry != platforms->end()) {
      if (read_package(*entry, manifest)) return manifest;
      return fail("the update manifest's entry for " + std::string(platform) + " is unreadable");
    }
  }
  // This fallback is reached when platforms is missing, is not an object, or has no key for
  // platform.
  if (read_package(document, manifest)) return manifest;
  return fail("the update manifest has no package for " + std::string(platform));
}

}  // namespace orvale
