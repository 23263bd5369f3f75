#pragma once
// The keychain on the Secret Service (gnome-keyring, KWallet...) through libsecret. Items use the
// generic schema org.freedesktop.Secret.Generic with the attributes `service` and `account`, so
// `secret-tool lookup service Orvale account device-token` finds the device token.

#include "core/platform/keychain.h"

namespace orvale {

class SecretKeychain final : public Keychain {
 public:
  // No Secret Service, a locked collection or any D-Bus error: none.
  std::optional<std::string> read_password(std::string_view service, std::string_view account) override;
  // Stores in the default collection. Fails with libsecret's error text.
  Status write_password(std::string_view service, std::string_view account,
                        std::string_view password) override;
  Status delete_password(std::string_view service, std::string_view account) override;
};

}  // namespace orvale
