#include "platform/linux/gtk/render_environment.h"

#include <cstdlib>

namespace orvale {

namespace {

struct Variable {
  const char* name;
  const char* value;
};

constexpr Variable kSoftwareOnly[] = {
    // GTK 3: no GLX probing when the display opens.
    {"GDK_GL", "disable"},
    // WebKit: pages are handed over in shared memory, not as GPU buffers.
    {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
    // WebKit: no render device, so none is looked up through EGL in the program; the web process
    // draws in software as on a machine without a GPU. (/nonexistent never exists on Debian.)
    {"WEBKIT_WEB_RENDER_DEVICE_FILE", "/nonexistent"},
    // JavaScriptCore: the pages' small scripts run in the interpreter; no JIT code and its memory.
    {"JSC_useJIT", "0"},
};

}  // namespace

std::vector<std::string> avoid_gl_display() {
  std::vector<std::string> set;
  for (const auto& variable : kSoftwareOnly) {
    if (std::getenv(variable.name)) continue;
    if (::setenv(variable.name, variable.value, 0) == 0) set.emplace_back(variable.name);
  }
  return set;
}

}  // namespace orvale
