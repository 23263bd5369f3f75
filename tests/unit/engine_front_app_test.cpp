/*
 * Checks how read_front_app turns the front window a fake reports into an app name and a category.
 * A window is used unless there is none or a width or height it can read is under 50. The category
 * is app_category of the app name and the title joined by a blank, and an unused window gives an
 * empty name with "other".
 */
#include <gtest/gtest.h>

#include "core/engine/front_app.h"
#include "core/engine/postprocess.h"
#include "fakes/simple_fakes.h"

namespace orvale {
namespace {

TEST(FrontApp, TheActiveWindowWhenItIsAtLeastFiftyByFifty) {
  struct Row {
    const char* name;
    std::optional<FrontWindowInfo> window;
    bool used;
  };
  // Every row keeps the same app, title, class and id and changes only the width and height it
  // reports, so a row's outcome depends on the size rule alone.
  auto window = [](std::optional<std::int32_t> width, std::optional<std::int32_t> height) {
    return FrontWindowInfo{"Thunderbird", "Inbox - Mail", "Mail.thunderbird", 4242, width, height};
  };
  const std::vector<Row> rows = {
      {"no window", std::nullopt, false},
      {"50 x 50", window(50, 50), true},
      {"49 wide", window(49, 600), false},
      {"49 high", window(800, 49), false},
      {"no readable size", window(std::nullopt, std::nullopt), true},
      {"only a readable width", window(50, std::nullopt), true},
      {"only a small width", window(10, std::nullopt), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fakes::FakeFrontWindow front;
    front.set(row.window);
    const FrontApp got = read_front_app(front);
    if (row.used)
      EXPECT_EQ(got, (FrontApp{"Thunderbird", app_category("Thunderbird Inbox - Mail")}));
    else
      EXPECT_EQ(got, (FrontApp{"", "other"}));
  }
}

TEST(FrontApp, AnUntitledWindowEndsItsCategoryTextInABlank) {
  fakes::FakeFrontWindow front;
  // The title is empty, yet the joining blank stays, so the category text is "Slack " and not
  // "Slack".
  front.set(FrontWindowInfo{"Slack", "", "", 1, 900, 700});
  EXPECT_EQ(read_front_app(front).category, app_category("Slack "));
}

}  // namespace
}  // namespace orvale
