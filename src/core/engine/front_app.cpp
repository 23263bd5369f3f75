#include "core/engine/front_app.h"

#include "core/engine/postprocess.h"

namespace orvale {

namespace {
// Tiny windows (tool tips, off-screen helpers) are not what the user types into.
bool big_enough(const FrontWindowInfo& window) {
  if (window.width && *window.width < kFrontWindowMinSize) return false;
  if (window.height && *window.height < kFrontWindowMinSize) return false;
  return true;
}
}  // namespace

FrontApp read_front_app(FrontWindow& front) {
  const auto window = front.front_window();
  if (!window || !big_enough(*window)) return {};
  return FrontApp{window->app, app_category(window->app + " " + window->title)};
}

}  // namespace orvale
