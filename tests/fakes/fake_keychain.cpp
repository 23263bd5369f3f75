/*
 * Keeps passwords in a map keyed by the (service, account) pair, behind one mutex so tests and the
 * code under test may call from different threads. The three Keychain calls append their name to
 * the call record before they look at the broken flag, so a call that fails still appears in
 * calls(). stored() and put() read and seed the same map without being recorded, which lets a test
 * arrange and inspect state without disturbing the call sequence it asserts on.
 */
#include "fakes/fake_keychain.h"

namespace orvale::fakes {

std::optional<std::string> FakeKeychain::read_password(std::string_view service,
                                                       std::string_view account) {
  std::lock_guard lock(mutex_);
  calls_.push_back("read");
  // A broken keychain reads as nullopt, the same answer as a missing item, so the caller cannot
  // tell the two apart.
  if (broken_) return std::nullopt;
  auto it = items_.find({std::string(service), std::string(account)});
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

Status FakeKeychain::write_password(std::string_view service, std::string_view account,
                                    std::string_view password) {
  std::lock_guard lock(mutex_);
  calls_.push_back("write");
  if (broken_) return fail("keychain is broken");
  // Writing an existing pair overwrites its password.
  items_[{std::string(service), std::string(account)}] = std::string(password);
  return {};
}

Status FakeKeychain::delete_password(std::string_view service, std::string_view account) {
  std::lock_guard lock(mutex_);
  calls_.push_back("delete");
  if (broken_) return fail("keychain is broken");
  // Erasing a pair that is not stored is not an error; the delete still succeeds.
  items_.erase({std::string(service), std::string(account)});
  return {};
}

std::optional<std::string> FakeKeychain::stored(std::string_view service,
                                                std::string_view account) const {
  std::lock_guard lock(mutex_);
  auto it = items_.find({std::string(service), std::string(account)});
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

void FakeKeychain::put(std::string_view service, std::string_view account, std::string_view password) {
  std::lock_guard lock(mutex_);
  items_[{std::string(service), std::string(account)}] = std::string(password);
}

void FakeKeychain::set_broken(bool broken) {
  std::lock_guard lock(mutex_);
  broken_ = broken;
}

std::vector<std::string> FakeKeychain::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

}  // namespace orvale::fakes
