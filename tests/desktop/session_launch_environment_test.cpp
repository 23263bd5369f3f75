// The variables the program sets for its own drawing: a value the user set wins, and a program
// opened for the user (a web address's handler) does not inherit them.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/linux/gtk/render_environment.h"
#include "platform/linux/session/url_opener.h"
#include "shell_harness.h"

namespace orvale::testing {
namespace {

TEST(LaunchEnvironment, AUserValueWinsAndOnlyWhatWasSetIsReported) {
  RUN_IN_SESSION();
  ::setenv("GDK_GL", "always", 1);
  ::unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
  ::unsetenv("WEBKIT_WEB_RENDER_DEVICE_FILE");
  ::unsetenv("JSC_useJIT");
  ::unsetenv("ORVALE_OWN_ENVIRONMENT");

  // GDK_GL was set by the user and must keep "always" and stay out of the list; the three unset
  // names must be set and each reported once.
  const auto set = avoid_gl_display();
  EXPECT_STREQ(std::getenv("GDK_GL"), "always");
  EXPECT_EQ(std::count(set.begin(), set.end(), "GDK_GL"), 0);
  for (const char* name : {"WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_WEB_RENDER_DEVICE_FILE", "JSC_useJIT"}) {
    EXPECT_NE(std::getenv(name), nullptr) << name;
    EXPECT_EQ(std::count(set.begin(), set.end(), name), 1) << name;
  }
}

// The device file is set beforehand, so it counts as the user's value and is never reported;
// GDK_GL, unset beforehand, is reported.
TEST(LaunchEnvironment, TheProgramRestartedAfterAnUpdateStillKnowsWhichVariablesAreItsOwn) {
  RUN_IN_SESSION();
  ::unsetenv("GDK_GL");
  ::unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
  ::setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/dri/renderD128", 1);
  ::unsetenv("JSC_useJIT");
  ::unsetenv("ORVALE_OWN_ENVIRONMENT");
  const auto first = avoid_gl_display();

  // The restarted program inherits the whole environment.
  const auto again = avoid_gl_display();
  EXPECT_EQ(again, first);
  EXPECT_EQ(std::count(again.begin(), again.end(), "WEBKIT_WEB_RENDER_DEVICE_FILE"), 0);
  EXPECT_EQ(std::count(again.begin(), again.end(), "GDK_GL"), 1);
  EXPECT_STREQ(std::getenv("WEBKIT_WEB_RENDER_DEVICE_FILE"), "/dev/dri/renderD128");
}

TEST(LaunchEnvironment, AnOpenedAddressHandlerDoesNotInheritTheProgramsOwnVariables) {
  RUN_IN_SESSION();
  // A handler for a scheme of our own that writes the environment it was started with.
  const auto home = session_home();
  const auto data = home / "xdg-data";
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  const auto config = std::filesystem::path(std::getenv("XDG_CONFIG_HOME"));
  std::filesystem::create_directories(data / "applications");
  std::filesystem::create_directories(config);
  const auto script = home / "handler.sh";
  const auto seen = home / "handler.env";
  // The script writes to a .part file and then renames it, so the file the test waits for only
  // appears once it is complete.
  std::ofstream(script) << "#!/bin/sh\nenv > '" << seen.string() << ".part' && mv '" << seen.string() << ".part' '"
                        << seen.string() << "'\n";
  ::chmod(script.c_str(), 0700);
  std::ofstream(data / "applications" / "orvale-test-handler.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test handler\nExec=" << script.string()
      << " %u\nMimeType=x-scheme-handler/orvaletest;\n";
  std::ofstream(config / "mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/orvaletest=orvale-test-handler.desktop\n";

  ::setenv("ORVALE_OWN_VARIABLE", "1", 1);
  ::setenv("ORVALE_USER_VARIABLE", "1", 1);
  // The opener is told that ORVALE_OWN_VARIABLE is the program's own; the handler must see the
  // user's variable and not the program's own.
  GioUrlOpener opener({"ORVALE_OWN_VARIABLE"});
  ASSERT_TRUE(opener.open_url("orvaletest://open"));
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(seen); }));
  const std::string env = read_text(seen);
  EXPECT_NE(env.find("ORVALE_USER_VARIABLE=1"), std::string::npos) << env;
  EXPECT_EQ(env.find("ORVALE_OWN_VARIABLE"), std::string::npos) << env;
}

}  // namespace
}  // namespace orvale::testing
