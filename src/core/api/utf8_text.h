#pragma once
// Small checks on UTF-8 text that comes from outside (environment, files, the keychain, the server).

#include <cstddef>
#include <string_view>

namespace orvale {

// True when `text` is well-formed UTF-8 (no surrogates, no overlong forms).
bool is_utf8(std::string_view text);

// Byte length of the first `count` characters of well-formed UTF-8 text (all of it when shorter).
std::size_t utf8_prefix_bytes(std::string_view text, std::size_t count);

}  // namespace orvale
