#pragma once
// The device token: the bearer credential of every server call. It lives only in the keychain
// (service "Orvale", account "device-token"); every reader asks the keychain again.

#include <optional>
#include <string>
#include <string_view>

#include "core/platform/keychain.h"
#include "core/util/result.h"

namespace orvale {

inline constexpr std::string_view kTokenService = "Orvale";
inline constexpr std::string_view kTokenAccount = "device-token";

// The stored token; none when there is none, when it is not UTF-8 text, or on any keychain error.
std::optional<std::string> load_device_token(Keychain& keychain);

// Stores the token. Fails with the keychain's error text.
Status store_device_token(Keychain& keychain, std::string_view token);

// Deletes the token; every error (no token included) is ignored.
void clear_device_token(Keychain& keychain);

}  // namespace orvale
