/*
 * Checks the device token helpers against a fake keychain. The token lives under service "Orvale",
 * account "device-token", and every load asks the keychain again instead of caching. A keychain
 * failure or text that is not UTF-8 reads as no token, and clearing when nothing is stored, or
 * when the keychain fails, is not an error.
 */
#include <gtest/gtest.h>

#include "core/api/device_token.h"
#include "fakes/fake_keychain.h"

namespace orvale {
namespace {

TEST(DeviceToken, LivesUnderOrvaleDeviceToken) {
  fakes::FakeKeychain keychain;
  EXPECT_EQ(load_device_token(keychain), std::nullopt);
  ASSERT_TRUE(store_device_token(keychain, "tok-1").ok());
  EXPECT_EQ(keychain.stored("Orvale", "device-token"), "tok-1");
  EXPECT_EQ(load_device_token(keychain), "tok-1");
  clear_device_token(keychain);
  EXPECT_EQ(load_device_token(keychain), std::nullopt);
  clear_device_token(keychain);  // nothing to delete is fine
}

TEST(DeviceToken, EveryReadAsksTheKeychain) {
  fakes::FakeKeychain keychain;
  keychain.put("Orvale", "device-token", "first");
  EXPECT_EQ(load_device_token(keychain), "first");
  keychain.put("Orvale", "device-token", "second");
  EXPECT_EQ(load_device_token(keychain), "second");
  // Writes made by the test through put are not recorded, so the two loads are the only calls.
  EXPECT_EQ(keychain.calls(), (std::vector<std::string>{"read", "read"}));
}

TEST(DeviceToken, KeychainErrorsReadAsNoToken) {
  fakes::FakeKeychain keychain;
  keychain.put("Orvale", "device-token", "tok");
  keychain.set_broken(true);
  // While the keychain is broken, load gives nullopt instead of an error, and store reports the
  // failure.
  EXPECT_EQ(load_device_token(keychain), std::nullopt);
  EXPECT_FALSE(store_device_token(keychain, "new").ok());
  clear_device_token(keychain);  // ignored
  keychain.set_broken(false);
  EXPECT_EQ(load_device_token(keychain), "tok");
}

TEST(DeviceToken, TextThatIsNotUtf8IsNoToken) {
  fakes::FakeKeychain keychain;
  keychain.put("Orvale", "device-token", "tok\xff");
  EXPECT_EQ(load_device_token(keychain), std::nullopt);
}

}  // namespace
}  // namespace orvale
