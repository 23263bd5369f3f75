/*
 * Queues work on the GLib main loop as a one-shot idle source at default priority. The heap-held
 * function runs once, and GLib's destroy callback deletes it afterwards.
 */
#include "platform/linux/gtk/main_thread.h"

#include <glib.h>

namespace orvale {

void post_to_main(std::function<void()> work) {
  auto* owned = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace orvale
