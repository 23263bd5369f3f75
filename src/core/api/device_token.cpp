/*
 * Reads, writes and deletes the device token under one fixed keychain service and account, so all
 * three calls address the same entry.
 */
#include "core/api/device_token.h"

#include "core/util/unicode_text.h"

namespace orvale {

std::optional<std::string> load_device_token(Keychain& keychain) {
  auto token = keychain.read_password(kTokenService, kTokenAccount);
  // A token that is not UTF-8 is treated the same as a missing one.
  if (token && !is_utf8(*token)) return std::nullopt;
  return token;
}

Status store_device_token(Keychain& keychain, std::string_view token) {
  return keychain.write_password(kTokenService, kTokenAccount, token);
}

void clear_device_token(Keychain& keychain) {
  (void)keychain.delete_password(kTokenService, kTokenAccount);
}

}  // namespace orvale
