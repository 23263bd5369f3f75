// The libsecret keychain against a real Secret Service. Each test runs itself a second time inside
// keychain_session.sh (a private D-Bus session with or without gnome-keyring) and checks there.

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/api/device_token.h"
#include "platform/linux/session/secret_keychain.h"
#include "leftover_processes.h"
#include "support/temp_dir.h"

extern char** environ;

namespace orvale {
namespace {

constexpr const char* kChildMark = "ORVALE_KEYCHAIN_SESSION";

// True inside the session; also leaves the mark that tells the outer run the checks did run.
bool in_session() {
  const char* mark = std::getenv(kChildMark);
  if (!mark) return false;
  std::ofstream(mark) << "ran";
  return true;
}

// Runs the current test again under keychain_session.sh `mode`, with its own home folder.
// Returns the exit status (0 when every check there passed), or -1 when it did not run.
int run_in_session(const char* mode) {
  testing::TempDir home;
  const auto runtime_dir = home / "run";
  std::filesystem::create_directory(runtime_dir);
  std::filesystem::permissions(runtime_dir, std::filesystem::perms::owner_all);

  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string script = (std::filesystem::path(ORVALE_DESKTOP_TEST_DIR) / "keychain_session.sh").string();
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  std::vector<std::string> args = {"/bin/sh", script, mode, self, filter};

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    for (const char* dropped : {"HOME=", "XDG_DATA_HOME=", "XDG_RUNTIME_DIR=", "DBUS_SESSION_BUS_ADDRESS="})
      if (entry.starts_with(dropped)) goto skip;
    env.push_back(entry);
  skip:;
  }
  env.push_back("HOME=" + home.path().string());
  env.push_back("XDG_DATA_HOME=" + (home / "data").string());
  env.push_back("XDG_RUNTIME_DIR=" + runtime_dir.string());
  const auto mark = home / "ran";
  env.push_back(std::string(kChildMark) + "=" + mark.string());

  auto pointers = [](std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
  };
  auto argv = pointers(args);
  auto envp = pointers(env);
  testing::adopt_orphans();
  pid_t pid;
  if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  const int status = testing::wait_then_end_leftovers(pid);
  if (status < 0 || !std::filesystem::exists(mark)) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What secret-tool (another client of the same service) finds under our attributes.
std::string secret_tool_lookup(const char* account) {
  const std::string command = std::string("secret-tool lookup service Orvale account ") + account + " 2>/dev/null";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

TEST(SecretKeychain, StoresReadsAndDeletesAToken) {
  if (!in_session()) {
    EXPECT_EQ(run_in_session("keyring"), 0);
    return;
  }
  SecretKeychain keychain;
  EXPECT_EQ(load_device_token(keychain), std::nullopt);

  ASSERT_TRUE(store_device_token(keychain, "tok-Zoë 1").ok());
  EXPECT_EQ(load_device_token(keychain), "tok-Zoë 1");
  EXPECT_EQ(secret_tool_lookup("device-token"), "tok-Zoë 1");

  // A second store replaces the first.
  ASSERT_TRUE(store_device_token(keychain, "tok-2").ok());
  EXPECT_EQ(load_device_token(keychain), "tok-2");

  ASSERT_TRUE(keychain.write_password("Orvale", "other", "kept").ok());
  clear_device_token(keychain);
  EXPECT_EQ(load_device_token(keychain), std::nullopt);
  EXPECT_EQ(secret_tool_lookup("device-token"), "");
  EXPECT_EQ(keychain.read_password("Orvale", "other"), "kept");
  // Deleting what is not there is no error.
  EXPECT_TRUE(keychain.delete_password("Orvale", "device-token").ok());
}

TEST(SecretKeychain, NoSecretServiceMeansNoToken) {
  if (!in_session()) {
    EXPECT_EQ(run_in_session("none"), 0);
    return;
  }
  SecretKeychain keychain;
  EXPECT_EQ(load_device_token(keychain), std::nullopt);
  auto stored = store_device_token(keychain, "tok");
  EXPECT_FALSE(stored.ok());
  EXPECT_FALSE(stored.message().empty());
  EXPECT_EQ(load_device_token(keychain), std::nullopt);
  clear_device_token(keychain);  // ignored
}

TEST(SecretKeychain, NoSessionBusMeansNoToken) {
  if (!in_session()) {
    EXPECT_EQ(run_in_session("nobus"), 0);
    return;
  }
  SecretKeychain keychain;
  EXPECT_EQ(load_device_token(keychain), std::nullopt);
  EXPECT_FALSE(store_device_token(keychain, "tok").ok());
}

}  // namespace
}  // namespace orvale
