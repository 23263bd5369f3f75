/*
 * Exercises the self-update path in a real temporary folder. install_executable and
 * StagedExecutable write a new program beside the running one and swap it in, and PosixProgram
 * finds the running file and restarts into a new one. Installing must keep the old permission bits
 * without the set-id bits, leave no temporary files behind, and leave the target untouched when it
 * refuses. The restart test forks so that the exec replaces a child, then reads what a shell
 * script recorded about its arguments, environment and descriptors.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "core/update/install.h"
#include "core/update/posix_program.h"
#include "core/update/restart_marker.h"
#include "core/util/file_io.h"
#include "support/elf_fixtures.h"
#include "support/temp_dir.h"

namespace orvale {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The bytes installed as the new program throughout.
const std::string kNewProgram = testing::program_package("0.6.0");

// The running program's file: the one now at `path`.
ExecutableFile running_from(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  // Device and inode, read now, identify this file even after another file is renamed onto the
  // path.
  return {path, FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)}};
}

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  // Only the permission, set-id and sticky bits, without the file type.
  return info.st_mode & 07777;
}

std::vector<fs::path> entries(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path().filename());
  return found;
}

TEST(InstallExecutable, ReplacesTheFileKeepingItsPermissionBits) {
  TempDir dir;
  const auto target = dir / "orvale";
  // Each mode is set with chmod after writing, so the check sees exactly that mode whatever the
  // write left.
  for (unsigned mode : {0755u, 0700u, 0750u}) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(write_file_atomic(target, "old program", mode).ok());
    ASSERT_EQ(::chmod(target.c_str(), mode), 0);
    auto installed = install_executable(running_from(target), kNewProgram);
    ASSERT_TRUE(installed.ok()) << installed.message();
    EXPECT_TRUE(read_file(target).value() == kNewProgram);
    EXPECT_EQ(mode_of(target), mode);
    EXPECT_EQ(entries(dir.path()), std::vector<fs::path>{"orvale"});  // nothing left beside it
  }
}

TEST(InstallExecutable, DropsSetIdBits) {
  TempDir dir;
  const auto target = dir / "orvale";
  ASSERT_TRUE(write_file_atomic(target, "old", 0755).ok());
  ASSERT_EQ(::chmod(target.c_str(), 04755), 0);
  ASSERT_TRUE(install_executable(running_from(target), kNewProgram).ok());
  EXPECT_EQ(mode_of(target), 0755u);
}

TEST(InstallExecutable, RefusesWhatItCannotReplaceAndLeavesItAlone) {
  TempDir dir;
  fs::create_directory(dir / "folder");
  // No file exists at this path, so the call must fail without creating one.
  auto missing = install_executable(ExecutableFile{dir / "missing", std::nullopt}, kNewProgram);
  EXPECT_FALSE(missing.ok());
  EXPECT_FALSE(fs::exists(dir / "missing"));
  auto folder = install_executable(running_from(dir / "folder"), kNewProgram);
  EXPECT_FALSE(folder.ok());
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

TEST(InstallExecutable, RefusesAFolderTheUserCannotWrite) {
  // The superuser can write into a 0555 folder, so the refusal this test expects would not happen.
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser may write any folder";
  TempDir dir;
  const auto folder = dir / "bin";
  fs::create_directory(folder);
  ASSERT_TRUE(write_file_atomic(folder / "orvale", "old", 0755).ok());
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  // The folder's write bit is restored right after this call and before any assertion, so a failed
  // assertion does not leave it read-only.
  auto installed = install_executable(running_from(folder / "orvale"), kNewProgram);
  ::chmod(folder.c_str(), 0755);
  ASSERT_FALSE(installed.ok());
  EXPECT_NE(installed.message().find("cannot be replaced"), std::string::npos) << installed.message();
  EXPECT_EQ(read_file(folder / "orvale").value(), "old");
}

TEST(StagedExecutable, IsCheckedWhereItLiesAndLeavesNothingUnlessInstalled) {
  TempDir dir;
  const auto target = dir / "orvale";
  ASSERT_TRUE(write_file_atomic(target, "old", 0755).ok());
  ASSERT_TRUE(write_file_atomic(dir / ".orvale.Ab12Cd", "an interrupted download").ok());  // no writer holds it
  {
    // Creating a staged file removes the leftover that no writer holds and adds one new file
    // beside the target.
    auto staged = StagedExecutable::create(running_from(target));
    ASSERT_TRUE(staged.ok()) << staged.message();
    EXPECT_EQ(entries(dir.path()).size(), 2u);  // the leftover went, the new file is there
    ASSERT_TRUE(staged->append("new ").ok());
    ASSERT_TRUE(staged->append("program").ok());
    std::string seen;
    // check passes the whole staged content to the callback and returns its status, so the refusal
    // comes back unchanged.
    auto checked = staged->check([&](std::string_view bytes) {
      seen = bytes;
      return fail("refused");
    });
    EXPECT_EQ(checked.message(), "refused");
    EXPECT_EQ(seen, "new program");
  }  // dropped without installing
  // Dropping the staged file without installing removes it and leaves the target's content as it
  // was.
  EXPECT_EQ(entries(dir.path()), std::vector<fs::path>{"orvale"});
  EXPECT_EQ(read_file(target).value(), "old");

  auto staged = StagedExecutable::create(running_from(target));
  ASSERT_TRUE(staged.ok());
  // A fresh staged file is empty, so this check passes before anything is appended.
  EXPECT_TRUE(staged->check([](std::string_view bytes) { return bytes.empty() ? Status{} : fail("not empty"); }).ok());
  ASSERT_TRUE(staged->append(kNewProgram).ok());
  ASSERT_TRUE(staged->install().ok());
  EXPECT_TRUE(read_file(target).value() == kNewProgram);
  EXPECT_EQ(mode_of(target), 0755u);
  EXPECT_EQ(entries(dir.path()), std::vector<fs::path>{"orvale"});
}

TEST(PosixProgram, FindsTheRunningExecutable) {
  auto file = PosixProgram().executable();
  ASSERT_TRUE(file.ok()) << file.message();
  // On Linux, /proc/self/exe links to the running executable, so the path must name the same file
  // and the identity must match its device and inode.
  EXPECT_TRUE(fs::equivalent(file->path, "/proc/self/exe"));
  struct stat info {};
  ASSERT_EQ(::stat("/proc/self/exe", &info), 0);
  EXPECT_EQ(file->running, (FileIdentity{info.st_dev, info.st_ino}));
}

// The restart in a child process: the new program gets the original arguments and the same
// environment with the restart marker of this process and the installed version (in place of a
// marker an earlier restart left), and none of the descriptors the old one had open.
TEST(PosixProgram, RestartExecsWithTheOriginalArgumentsEnvironmentAndMarker) {
  TempDir dir;
  const auto out = dir / "out";
  const auto script = dir / "orvale";
  ASSERT_TRUE(write_file_atomic(script,
                                "#!/bin/sh\n"
                                "{ for a in \"$@\"; do echo \"arg:$a\"; done\n"
                                "  echo \"carried:$ORVALE_TEST_CARRIED\"\n"
                                "  env | grep '^ORVALE_' | grep -v '^ORVALE_TEST_CARRIED=' | LC_ALL=C sort\n"
                                "  if [ -e /proc/self/fd/9 ]; then echo fd:open; else echo fd:closed; fi\n"
                                "} > '" + out.string() + "'\n",
                                0755)
                  .ok());

  // Forking lets the exec replace a child, not the test process. The child sets its own
  // environment and descriptor 9 first.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("ORVALE_TEST_CARRIED", "kept", 1);
    ::setenv(kRestartMarkerVariable, "1 0.5.9", 1);  // from an earlier restart
    ::dup2(::open("/dev/null", O_RDONLY), 9);  // inherited unless closed on exec
    PosixProgram program({"orvale", "--hidden", "two words"});
    (void)program.restart(script, "0.6.0");
    ::_exit(99);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // Exit status 99 would mean restart returned without exec; 0 comes from the script.
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the restart did not exec";
  // The expected marker is the one for the child's pid and the installed version, replacing the
  // earlier "1 0.5.9". The other ORVALE_ variables come from this test's own environment, sorted
  // as the script sorts them.
  std::vector<std::string> variables{std::string(kRestartMarkerVariable) + "=" + restart_marker(child, "0.6.0")};
  for (char** entry = environ; *entry; ++entry)  // what this test itself was given
    if (std::string_view(*entry).starts_with("ORVALE_")) variables.emplace_back(*entry);
  std::sort(variables.begin(), variables.end());
  std::string expected = "arg:--hidden\narg:two words\ncarried:kept\n";
  for (const auto& variable : variables) expected += variable + "\n";
  EXPECT_EQ(read_file(out).value(), expected + "fd:closed\n");
}

TEST(PosixProgram, RestartIntoAMissingFileReturnsTheCause) {
  TempDir dir;
  PosixProgram program({"orvale"});
  auto restarted = program.restart(dir / "missing", "0.6.0");
  ASSERT_FALSE(restarted.ok());
  EXPECT_NE(restarted.message().find("cannot start"), std::string::npos);
}

}  // namespace
}  // namespace orvale
