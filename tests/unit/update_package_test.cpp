// What may replace the installed program: only an ELF executable for this machine, and only over
// the running program's own file, never through a link or over anything else.

#include <gtest/gtest.h>

#include <elf.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "core/update/install.h"
#include "core/util/file_io.h"
#include "support/elf_fixtures.h"
#include "support/temp_dir.h"

namespace orvale {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// This text is not an ELF file. Whenever install refuses, the target must still hold exactly these
// bytes.
const std::string kOldProgram = "the old program";

// lstat does not follow links, so for a link this gives the link's own device and inode, never
// those of the file it leads to.
FileIdentity identity_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0);
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// The running program's file: the one now at `path`.
ExecutableFile running_from(const fs::path& path) { return {path, identity_of(path)}; }

Status install(const ExecutableFile& target, std::string_view bytes) { return install_executable(target, bytes); }

TEST(UpdatePackage, OnlyAnExecutableForThisMachineReplacesTheProgram) {
  // ET_DYN is also the ELF type of shared objects, so this assertion ensures the accepted case
  // really has the type it shares with the refused shared library.
  const std::string pie = position_independent_program();
  ASSERT_EQ(elf_type(pie), ET_DYN);
  struct Case {
    const char* name;
    std::string package;
    bool installed;
  };
  std::vector<Case> cases = {
      {"empty", "", false},
      {"a text file", "#!/bin/sh\necho 0.6.0\n", false},
      {"the ELF magic alone", "\x7f" "ELF", false},
      {"an ELF header without its program headers", pie.substr(0, sizeof(Elf64_Ehdr)), false},
      {"an ELF for another processor", for_machine(pie, foreign_machine()), false},
      {"an ELF of the other word size", of_other_class(pie), false},
      {"a shared library", shared_library(), false},
      {"a position-independent executable", pie, true},
  };
  // fixed_address_program gives nothing where no fixture exists, which the skip message below says
  // is everywhere but x86-64; the fixed-address case is then left out.
  if (auto fixed = fixed_address_program()) cases.push_back({"a fixed-address executable", *fixed, true});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto target = dir / "orvale";
    // Each case starts from a fresh folder that holds only the old program, so the entry count
    // below sees just what install left behind.
    ASSERT_TRUE(write_file_atomic(target, kOldProgram, 0755).ok());
    auto installed = install(running_from(target), c.package);
    EXPECT_EQ(installed.ok(), c.installed) << installed.message();
    EXPECT_TRUE(read_file(target).value() == (c.installed ? c.package : kOldProgram));
    // There must be exactly one entry, the target itself, so no staged file remains whether the
    // install succeeded or not.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  }
}

// The fixture is a program indeed: it starts and ends well.
TEST(UpdatePackage, TheFixedAddressFixtureRuns) {
  auto fixed = fixed_address_program();
  if (!fixed) GTEST_SKIP() << "only made for x86-64";
  TempDir dir;
  ASSERT_TRUE(write_file_atomic(dir / "program", *fixed, 0755).ok());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // In the child, _exit(99) runs only if execl fails, so the child never returns into the test
  // framework and the nonzero status fails the check.
  if (child == 0) {
    ::execl((dir / "program").c_str(), "program", nullptr);
    ::_exit(99);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0);
  // Masking with 07777 keeps the setuid, setgid and sticky bits along with the permissions, so a
  // change to any of them shows.
  return info.st_mode & 07777;
}

// What lies at the program's path (from /proc/self/exe) when an update comes.
TEST(UpdatePackage, OnlyTheRunningProgramsOwnFileIsReplaced) {
  const std::string package = program_package("0.6.0");
  struct Case {
    const char* name;
    // Makes the path's state in `dir` and returns the running program's file.
    std::function<ExecutableFile(const fs::path& dir, const fs::path& path)> arrange;
    bool installed;
  };
  const auto program_at = [](const fs::path& path) {
    EXPECT_TRUE(write_file_atomic(path, kOldProgram, 0755).ok());
  };
  std::vector<Case> cases = {
      {"the running file", [&](const fs::path&, const fs::path& path) {
         program_at(path);
         return running_from(path);
       }, true},
      {"the running file was replaced (by an earlier update) by a program of this user's",
       [&](const fs::path&, const fs::path& path) {
         program_at(path);
         // With no identity, the running file is gone, and the path now holds a regular program of
         // this user that may be replaced.
         return ExecutableFile{path, std::nullopt};
       }, true},
      {"a link to the user's file, the running file removed",
       [&](const fs::path& dir, const fs::path& path) {
         fs::create_symlink(dir / "notes.txt", path);
         return ExecutableFile{path, std::nullopt};
       }, false},
      {"a link to the user's file, the running file moved away",
       [&](const fs::path& dir, const fs::path& path) {
         program_at(dir / "moved");
         fs::create_symlink(dir / "notes.txt", path);
         // The identity matches the running file, but the path itself is a link to the notes, and
         // install must not follow it.
         return ExecutableFile{path, identity_of(dir / "moved")};
       }, false},
      {"a link to the running file itself",
       [&](const fs::path& dir, const fs::path& path) {
         program_at(dir / "moved");
         fs::create_symlink(dir / "moved", path);
         // Even a link that leads to the running file is refused, because the path must be the
         // file itself.
         return ExecutableFile{path, identity_of(dir / "moved")};
       }, false},
      {"a folder",
       [&](const fs::path&, const fs::path& path) {
         fs::create_directory(path);
         EXPECT_TRUE(write_file_atomic(path / "inside", "kept").ok());
         return ExecutableFile{path, std::nullopt};
       }, false},
      {"another file than the running one",
       [&](const fs::path& dir, const fs::path& path) {
         program_at(dir / "running");
         program_at(path);
         // The identity is that of a different file than the one at the path, so the path is
         // refused although both files hold the same bytes.
         return ExecutableFile{path, identity_of(dir / "running")};
       }, false},
      {"the running file removed, a file that is no program in its place",
       [&](const fs::path&, const fs::path& path) {
         // There is no identity to compare, so the file at the path has to pass as a program on
         // its own; this one has neither execute bits nor ELF bytes.
         EXPECT_TRUE(write_file_atomic(path, "a document", 0644).ok());
         return ExecutableFile{path, std::nullopt};
       }, false},
  };
  if (::geteuid() == 0)  // only the superuser can give a file to someone else
    cases.push_back({"the running file removed, another user's program in its place",
                     [&](const fs::path&, const fs::path& path) {
                       program_at(path);
                       // This gives the program another owner and group, so it must be refused
                       // even though it is an executable with mode 0755.
                       EXPECT_EQ(::chown(path.c_str(), 65534, 65534), 0);
                       return ExecutableFile{path, std::nullopt};
                     },
                     false});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto notes = dir / "notes.txt";
    ASSERT_TRUE(write_file_atomic(notes, "the user's notes", 0644).ok());
    fs::create_directory(dir / "bin");
    const auto path = dir / "bin" / "orvale";
    const ExecutableFile running = c.arrange(dir.path(), path);
    // symlink_status does not follow links, so `before` records a link as a link, and the check
    // below shows that a refused install kept the path's type.
    const auto before = fs::symlink_status(path).type();

    auto installed = install(running, package);

    EXPECT_EQ(installed.ok(), c.installed) << installed.message();
    // Several cases point the path at the notes, so every case must leave their text and mode as
    // they were.
    EXPECT_EQ(read_file(notes).value(), "the user's notes");
    EXPECT_EQ(mode_of(notes), 0644u);
    if (c.installed) {
      EXPECT_TRUE(read_file(path).value() == package);
    } else {
      EXPECT_EQ(fs::symlink_status(path).type(), before);
      // A refused regular file may hold only what it held before, so the package's bytes must not
      // be there.
      if (fs::is_regular_file(fs::symlink_status(path))) {
        EXPECT_TRUE(read_file(path).value() != package);
      }
      if (fs::is_directory(path)) {
        EXPECT_EQ(read_file(path / "inside").value(), "kept");
      }
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "bin"), fs::directory_iterator()), 1);  // nothing staged left
  }
}

// The path is swapped for a link while the package is written beside it: the link is not
// written through, and it is not replaced either.
TEST(UpdatePackage, APathSwappedForALinkDuringTheDownloadIsLeftAlone) {
  TempDir dir;
  const auto path = dir / "orvale";
  const auto notes = dir / "notes.txt";
  ASSERT_TRUE(write_file_atomic(path, kOldProgram, 0755).ok());
  ASSERT_TRUE(write_file_atomic(notes, "the user's notes", 0644).ok());
  // The package is staged against the running file first, so the swap below happens between
  // staging and install, as it could during a download.
  auto staged = StagedExecutable::create(running_from(path));
  ASSERT_TRUE(staged.ok()) << staged.message();
  ASSERT_TRUE(staged->append(program_package("0.6.0")).ok());
  // The rename keeps the program's inode, so the link now at the path leads to notes.txt and not
  // to the running file.
  fs::rename(path, dir / "moved");
  fs::create_symlink(notes, path);

  auto installed = staged->install();

  EXPECT_FALSE(installed.ok());
  EXPECT_TRUE(fs::is_symlink(path));
  EXPECT_EQ(read_file(notes).value(), "the user's notes");
  EXPECT_EQ(read_file(dir / "moved").value(), kOldProgram);
}

}  // namespace
}  // namespace orvale
