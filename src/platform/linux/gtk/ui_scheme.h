#pragma once
// The pages' own URI scheme: orvale://app/<file> serves the embedded front-end files,
// decompressed, with the pages' Content-Security-Policy as a response header. Nothing else is
// reachable through it.

#include <webkit2/webkit2.h>

#include <string>

namespace orvale {

inline constexpr const char* kUiScheme = "orvale";

// The address of the embedded file `path` ("/index.html").
std::string ui_address(const std::string& path);

// Serves the embedded files under kUiScheme in `context`, every response carrying `policy`.
void register_ui_scheme(WebKitWebContext* context, const std::string& policy);

}  // namespace orvale
