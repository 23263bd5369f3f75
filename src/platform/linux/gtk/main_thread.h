#pragma once
// Work handed to the GTK main thread from any thread. GTK, GDK and WebKit are touched only there.

#include <functional>

namespace orvale {

// Runs `work` on the main thread's event loop, after what is already queued (so two posts from
// one thread run in their order). Safe from any thread; never runs `work` inline.
void post_to_main(std::function<void()> work);

}  // namespace orvale
