// Signing in through the real program on a desktop where no web browser is registered: the error
// names the address to open by hand; the local run (scripts/with-standins, the set-up of
// scripts/run-local) still ends signed in, and where the user has a browser of their own, the local
// run opens the sign-in page with it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/util/json.h"
#include "dictation_road.h"
#include "platform/linux/session/url_opener.h"
#include "shell_harness.h"

namespace orvale::testing {
namespace {

const std::filesystem::path kTests = ORVALE_DESKTOP_TEST_DIR;
const std::string kNoBrowser = "No web browser could be opened for ";

// Private XDG folders in which GIO finds no handler for https: the user's are empty, and the
// system's hold everything of /usr/share (schemas, icons, the MIME database) but its applications.
void forget_every_browser() {
  const auto home = session_home();
  for (const auto& [name, folder] : {std::pair{"XDG_DATA_HOME", "xdg-data"}, std::pair{"XDG_DATA_DIRS", "xdg-system"},
                                     std::pair{"XDG_CONFIG_HOME", "xdg-config"},
                                     std::pair{"XDG_CONFIG_DIRS", "xdg-config-system"}}) {
    std::filesystem::create_directories(home / folder);
    ::setenv(name, (home / folder).c_str(), 1);
  }
  for (const auto& entry : std::filesystem::directory_iterator("/usr/share"))
    if (entry.path().filename() != "applications")
      std::filesystem::create_directory_symlink(entry.path(), home / "xdg-system" / entry.path().filename());
}

// The program's data folder under the user's XDG data folder, where these runs must not write.
std::filesystem::path users_data_folder() {
  return std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "com.kestrune.orvale";
}

// A command that ran: its exit status (-1 when it did not end in time) and where its output went.
struct Ran {
  int status = -1;
  std::filesystem::path log;
  std::string output() const { return read_text(log); }
};

// Runs `argv` with this process's environment and waits at most `timeout`.
Ran run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout = 240s) {
  static int serial = 0;
  Ran ran;
  ran.log = session_home() / ("run-" + std::to_string(++serial) + ".out");
  const pid_t pid = spawn_process(argv, current_env(), ran.log);
  if (pid < 0) return ran;
  int status = 0;
  if (!eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout)) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return ran;
  }
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

// webdriver_pages.py `mode` `args` against the real program, with this process's environment.
std::vector<std::string> pages(const std::string& mode, std::vector<std::string> args = {}) {
  std::vector<std::string> argv = {"/usr/bin/python3", (kTests / "webdriver_pages.py").string(), ORVALE_BINARY, mode};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// The local run's set-up around `command`.
std::vector<std::string> local_run(const std::vector<std::string>& standin_args, const std::vector<std::string>& command) {
  std::vector<std::string> argv = {(kTests / ".." / ".." / "scripts" / "with-standins").string(), ORVALE_STANDINS_EXE};
  argv.insert(argv.end(), standin_args.begin(), standin_args.end());
  argv.push_back("--");
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}

// The answers that webdriver_pages.py printed, in order.
std::vector<Json> answers(const std::string& output) {
  std::vector<Json> found;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("ANSWER ")) found.push_back(Json::parse(line.substr(7)));
  return found;
}

// The error text of an answer, "" when it succeeded.
std::string error_of(const Json& answer) {
  return answer.contains("error") && answer["error"].is_string() ? answer["error"].get<std::string>() : "";
}

std::string stored_token() {
  std::string token;
  run_tool({"secret-tool", "lookup", "service", "Orvale", "account", "device-token"}, &token);
  return token;
}

TEST(NoBrowser, TheOpenerSaysSoAndNamesTheAddress) {
  RUN_IN_SESSION();
  forget_every_browser();
  const std::string url = "https://127.0.0.1:1/orvale/help?lang=bg";
  const auto opened = GioUrlOpener().open_url(url);
  ASSERT_FALSE(opened);
  const std::string text = opened.message();
  EXPECT_TRUE(text.starts_with(kNoBrowser + url + ": ")) << text;
  EXPECT_GT(text.size(), (kNoBrowser + url + ": ").size()) << "GIO's own reason follows: " << text;
}

TEST(NoBrowser, LoginAndOpenUrlFailNamingTheAddressToOpenByHand) {
  RUN_IN_SESSION();
  forget_every_browser();
  RoadStandins standins(session_home());
  standins.server().on("POST", "/api/dictation/device/start", json_reply(200, {{"code", "ABCD1234"}, {"poll", "p"}}));
  for (const auto& variable : standins.program_env()) {
    const auto equals = variable.find('=');
    ::setenv(variable.substr(0, equals).c_str(), variable.substr(equals + 1).c_str(), 1);
  }
  const auto own_data = session_home() / "own-data";
  ::setenv("ORVALE_DATA_DIR", own_data.c_str(), 1);
  const std::string site = standins.server().origin();

  const auto ran = run(pages("invoke", {"login", "{}", "open_url", R"({"url": ")" + site + R"(/orvale/help"})"}));
  const std::string output = ran.output();
  ASSERT_EQ(ran.status, 0) << output;
  const auto got = answers(output);
  ASSERT_EQ(got.size(), 2u) << output;
  const std::string sign_in_page = site + "/orvale/connect?code=ABCD1234";
  EXPECT_TRUE(error_of(got[0]).starts_with(kNoBrowser + sign_in_page + ": ")) << got[0].dump();
  EXPECT_TRUE(error_of(got[1]).starts_with(kNoBrowser + site + "/orvale/help: ")) << got[1].dump();
  // No poll was started for the code that could not be shown.
  EXPECT_EQ(standins.request_log().find("device/poll"), std::string::npos) << standins.request_log();

  EXPECT_TRUE(std::filesystem::exists(own_data / "history.sqlite"));
  EXPECT_FALSE(std::filesystem::exists(users_data_folder()));
}

TEST(LocalRun, ConfirmAtOnceSignsInWhereNoBrowserCanBeOpened) {
  RUN_IN_SESSION();
  forget_every_browser();
  ASSERT_EQ(run_tool({"gnome-keyring-daemon", "--unlock", "--components=secrets"}, nullptr, "\n"), 0);
  const auto local_data = session_home() / "local-run";
  ::setenv("ORVALE_LOCAL_DATA", local_data.c_str(), 1);

  const auto ran = run(local_run({"--confirm-at-once"}, pages("sign-in")));
  const std::string output = ran.output();
  EXPECT_EQ(ran.status, 0) << output;
  EXPECT_EQ(stored_token(), "local-device-token") << output;
  EXPECT_TRUE(std::filesystem::exists(local_data / "com.kestrune.orvale" / "history.sqlite")) << output;
  EXPECT_FALSE(std::filesystem::exists(users_data_folder()));

  // In place of a browser, the local run prints the address where the program's output goes.
  const std::string address = "https://127.0.0.1:1/orvale/connect?code=PRINTED1";
  const std::vector<std::string> open = {
      "/usr/bin/python3", "-c",
      "import sys; from gi.repository import Gio; Gio.AppInfo.launch_default_for_uri(sys.argv[1], None)", address};
  const auto printed = run(local_run({}, open));
  ASSERT_EQ(printed.status, 0) << printed.output();
  // The handler runs on after the command that opened the address.
  EXPECT_TRUE(eventually([&] { return printed.output().find(address) != std::string::npos; })) << printed.output();
}

TEST(LocalRun, TheUsersOwnBrowserOpensTheSignInPage) {
  RUN_IN_SESSION();
  forget_every_browser();
  ASSERT_EQ(run_tool({"gnome-keyring-daemon", "--unlock", "--components=secrets"}, nullptr, "\n"), 0);
  ::setenv("ORVALE_LOCAL_DATA", (session_home() / "local-run").c_str(), 1);

  // A browser installed for this user alone: its entry in the user's data folder, the default in
  // the user's configuration. It loads the page, which confirms the code.
  const auto data = std::filesystem::path(std::getenv("XDG_DATA_HOME"));
  const auto config = std::filesystem::path(std::getenv("XDG_CONFIG_HOME"));
  const auto browser = session_home() / "browser.sh";
  const auto visited = session_home() / "browser.log";
  std::ofstream(browser) << "#!/bin/sh\necho \"$1\" >>'" << visited.string() << "'\n"
                         << "exec /usr/bin/python3 -c 'import ssl, sys, urllib.request; urllib.request.urlopen(sys.argv[1], "
                            "context=ssl.create_default_context(cafile=sys.argv[2])).read()' \"$1\" \"$ORVALE_CA_FILE\"\n";
  ::chmod(browser.c_str(), 0700);
  std::filesystem::create_directories(data / "applications");
  std::ofstream(data / "applications" / "users-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Browser\nExec=" << browser.string()
      << " %u\nMimeType=x-scheme-handler/https;\n";
  std::ofstream(config / "mimeapps.list") << "[Default Applications]\nx-scheme-handler/https=users-browser.desktop\n";

  const auto ran = run(local_run({}, pages("sign-in")));
  const std::string output = ran.output();
  EXPECT_EQ(ran.status, 0) << output;
  EXPECT_EQ(stored_token(), "local-device-token") << output;
  const auto opened = read_lines(visited);
  ASSERT_EQ(opened.size(), 1u) << output;
  EXPECT_TRUE(opened[0].starts_with("https://127.0.0.1:")) << opened[0];
  EXPECT_NE(opened[0].find("/orvale/connect?code="), std::string::npos) << opened[0];
}

}  // namespace
}  // namespace orvale::testing
