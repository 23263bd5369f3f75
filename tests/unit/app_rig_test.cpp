#include <gtest/gtest.h>

#include "support/app_rig.h"

namespace orvale {
namespace {

// The rig's handle reaches the fakes and the real store it was built over.
TEST(AppRig, HandleReachesFakesAndStore) {
  testing::AppRig rig;
  EXPECT_EQ(&rig.app.state, &rig.state);
  EXPECT_NE(rig.state.db.lock()->get(), nullptr);
  rig.sign_in();
  EXPECT_EQ(rig.app.platform.keychain.read_password("Orvale", "device-token"), "dev-token");
  auto context = rig.app.session_context();
  EXPECT_EQ(&context.events, &rig.events);
}

}  // namespace
}  // namespace orvale
