#include "platform/linux/gtk/render_environment.h"

#include <cstdlib>
#include <sstream>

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

// Lists the names this program set, so that the program restarted after an update (which
// inherits them) still tells them from the user's own.
constexpr const char* kOwnList = "ORVALE_OWN_ENVIRONMENT";

bool listed(const char* list, const std::string& name) {
  std::istringstream names(list ? list : "");
  for (std::string listed_name; std::getline(names, listed_name, ',');)
    if (listed_name == name) return true;
  return false;
}

}  // namespace

std::vector<std::string> avoid_gl_display() {
  const std::string inherited = std::getenv(kOwnList) ? std::getenv(kOwnList) : "";
  std::vector<std::string> set;
  std::string list;
  for (const auto& variable : kSoftwareOnly) {
    if (std::getenv(variable.name) ? !listed(inherited.c_str(), variable.name)
                                   : ::setenv(variable.name, variable.value, 0) != 0)
      continue;
    set.emplace_back(variable.name);
    list += (list.empty() ? "" : ",") + set.back();
  }
  if (::setenv(kOwnList, list.c_str(), 1) == 0) set.emplace_back(kOwnList);
  return set;
}

}  // namespace orvale
