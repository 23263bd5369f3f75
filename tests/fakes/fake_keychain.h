#pragma once
// A keychain in memory that records every call and can be made to fail.

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/platform/keychain.h"

namespace orvale::fakes {

class FakeKeychain final : public Keychain {
 public:
  std::optional<std::string> read_password(std::string_view service, std::string_view account) override;
  Status write_password(std::string_view service, std::string_view account,
                        std::string_view password) override;
  Status delete_password(std::string_view service, std::string_view account) override;

  // What is stored, bypassing the call record.
  std::optional<std::string> stored(std::string_view service, std::string_view account) const;
  void put(std::string_view service, std::string_view account, std::string_view password);
  // While broken every call fails (a read gives none) and nothing changes.
  void set_broken(bool broken);
  // "read", "write" and "delete", one per call, in order.
  std::vector<std::string> calls() const;

 private:
  using Key = std::pair<std::string, std::string>;
  mutable std::mutex mutex_;
  std::map<Key, std::string> items_;
  std::vector<std::string> calls_;
  bool broken_ = false;
};

}  // namespace orvale::fakes
