#pragma once
// The system's secret store: one password per service and account name.

#include <optional>
#include <string>
#include <string_view>

#include "core/util/result.h"

namespace orvale {

class Keychain {
 public:
  virtual ~Keychain() = default;
  // The stored password; none when there is none, when it is not text, or on any error.
  virtual std::optional<std::string> read_password(std::string_view service,
                                                   std::string_view account) = 0;
  // Stores the password, replacing an earlier one. Fails with the store's error text.
  virtual Status write_password(std::string_view service, std::string_view account,
                                std::string_view password) = 0;
  // Deletes the password; a missing one is not an error. Fails with the store's error text.
  virtual Status delete_password(std::string_view service, std::string_view account) = 0;
};

}  // namespace orvale
