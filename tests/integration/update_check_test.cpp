/*
 * Drives check_for_updates from start to finish against an UpdateRig. Each test puts a manifest
 * and a package on the test server with offer and serve_package, then runs a check either from the
 * tray (user_initiated true) or at start-up. It then inspects the installed file, the fake
 * program's recorded restarts, the notices shown and the requests the server saw. Cases inside one
 * test share a single rig, so counts of notices, restarts and downloads are taken before each
 * check and only the difference is compared.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "core/update/restart_marker.h"
#include "update_rig.h"

namespace orvale::testing {
namespace {

using fakes::Notification;

// Version 0.6.0 is newer than the 0.5.1 that the same-or-older cases treat as current, so offering
// it is expected to start an install.
const std::string kNewProgram = program_package("0.6.0");

// The fixture adds nothing to UpdateRig, so gtest builds a fresh rig, with its own server, keys
// and folder, for each TEST_F.
class UpdateCheck : public UpdateRig {};

TEST_F(UpdateCheck, NewerVersionIsInstalledAndRestarted) {
  // Each case varies where the manifest puts the package entry (top level or the platform entry),
  // whether minisign signs in legacy mode instead of prehashed, and whether the signature text is
  // Base64-encoded; every combination must still install.
  struct Case {
    const char* name;
    bool user_initiated;
    bool top_level;
    bool legacy;
    bool encoded;  // the signature text in Base64
  };
  const std::vector<Case> cases = {
      {"start-up check, platform entry, prehashed", false, false, false, false},
      {"tray check, top level, legacy", true, true, true, false},
      {"tray check, Base64 signature", true, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case already replaced the file, so it is reset to the old program; otherwise
    // the installed-bytes check below would pass without this case installing anything.
    ASSERT_TRUE(write_file_atomic(installed, kOldProgram, 0755).ok());
    // Restarts and notices pile up across cases, so only those added after these counts belong to
    // this case.
    const auto restarts_before = program->restarts().size();
    const auto notices_before = notified().size();
    // The trusted comment is the same as MinisignKeys::sign's default; it is written out only so
    // that c.legacy can be passed after it.
    auto signature = keys.sign(kNewProgram, "timestamp:1767225600\tfile:orvale", c.legacy);
    if (c.encoded) signature = base64(signature);
    // offer returns /packages/orvale-0.6.0, and serve_package puts the new program's bytes there.
    serve_package(offer("0.6.0", signature, c.top_level), kNewProgram);

    check_for_updates(rig.app, c.user_initiated);

    EXPECT_EQ(installed_bytes(), kNewProgram);
    struct stat info {};
    ASSERT_EQ(::stat(installed.c_str(), &info), 0);
    // Only the permission bits are compared: the replaced file must carry mode 0755.
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    auto restarts = program->restarts();
    // Exactly one new restart per case, and it points at the installed path.
    ASSERT_EQ(restarts.size(), restarts_before + 1);
    EXPECT_EQ(restarts.back(), installed);
    auto notices = notified();
    // A successful install adds only the announcement, with no later notice.
    EXPECT_EQ(std::vector<Notification>(notices.begin() + notices_before, notices.end()),
              std::vector<Notification>{update_notice("Installing update 0.6.0\u2026")});
  }
  // Every request other than the manifest fetch is a package download, and each must be a GET
  // asking for raw bytes.
  for (const auto& request : server.server.requests()) {
    if (request.target == kManifestPath) continue;
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("Accept"), "application/octet-stream");
  }
}

TEST_F(UpdateCheck, SameOrOlderVersionIsLeftAlone) {
  // notices holds what the check must show: the latest-version message for tray checks and nothing
  // for start-up checks.
  struct Case {
    const char* version;
    bool user_initiated;
    std::vector<Notification> notices;
  };
  // A leading v, an older version and a pre-release of 0.5.1 must all count as not newer than the
  // running 0.5.1.
  const std::vector<Case> cases = {
      {"0.5.1", true, {update_notice("You have the latest version.")}},
      {"0.5.1", false, {}},
      {"v0.5.1", true, {update_notice("You have the latest version.")}},
      {"0.5.0", true, {update_notice("You have the latest version.")}},
      {"0.5.1-rc.2", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.version) + (c.user_initiated ? " from the tray" : " at start-up"));
    const auto before = notified().size();
    // The package is validly signed, so leaving it alone can only follow from the version
    // comparison.
    serve_package(offer(c.version, keys.sign(kNewProgram)), kNewProgram);
    check_for_updates(rig.app, c.user_initiated);
    auto notices = notified();
    EXPECT_EQ(std::vector<Notification>(notices.begin() + before, notices.end()), c.notices);
  }
  EXPECT_EQ(installed_bytes(), kOldProgram);
  EXPECT_TRUE(program->restarts().empty());
  // Every request the server saw was for the manifest, so the version decision comes before any
  // download.
  EXPECT_EQ(server.server.request_count(), requests_for(kManifestPath));  // no package was fetched
}

TEST_F(UpdateCheck, RefusedPackagesAreNotInstalled) {
  // A second key pair in the server folder; its signatures are well formed but carry another key
  // id.
  MinisignKeys other(server.dir.path(), "other");
  // Alters the trusted comment after signing: 11 is the length of "file:orvale", which is replaced
  // by a longer name, so the comment no longer matches what was signed.
  const auto edit_trusted_comment = [](std::string signature) {
    const auto at = signature.find("file:orvale");
    signature.replace(at, 11, "file:orvale-0.7.0");
    return signature;
  };
  struct Case {
    const char* name;
    std::string signature;
    std::string served;
    // status defaults to 200, so only the missing-package case sends an error reply.
    unsigned status = 200;
  };
  // The last three cases are signed by the right key yet must still be refused, so acceptance also
  // depends on the package's content (empty, a shell script, a program for another processor).
  const std::vector<Case> cases = {
      {"changed package", keys.sign(kNewProgram), kNewProgram + "rm -rf ~\n"},
      {"changed package, legacy signature", keys.sign(kNewProgram, "t", true), kNewProgram + "#"},
      {"signed by another key (wrong key id)", other.sign(kNewProgram), kNewProgram},
      {"edited trusted comment", edit_trusted_comment(keys.sign(kNewProgram)), kNewProgram},
      {"unreadable signature", "not a signature", kNewProgram},
      {"package missing", keys.sign(kNewProgram), "not found", 404},
      {"empty package, validly signed", keys.sign(""), ""},
      {"text file, validly signed", keys.sign("#!/bin/sh\necho 0.6.0\n"), "#!/bin/sh\necho 0.6.0\n"},
      {"program for another processor, validly signed", keys.sign(for_machine(kNewProgram, foreign_machine())),
       for_machine(kNewProgram, foreign_machine())},
  };
  // All nine cases run for both kinds of check: the announcement comes first either way, and the
  // failure notice follows only for tray checks.
  for (bool user_initiated : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (user_initiated ? " from the tray" : " at start-up"));
      const auto before = notified().size();
      const auto path = offer("0.6.0", c.signature);
      // The route is registered here instead of through serve_package so that a status other than
      // 200 can be sent.
      server.server.on("GET", path, reply_of(c.status, c.served));
      check_for_updates(rig.app, user_initiated);

      std::vector<Notification> expected{update_notice("Installing update 0.6.0\u2026")};
      if (user_initiated) expected.push_back(update_notice("The update could not be installed. Please try again later."));
      auto notices = notified();
      EXPECT_EQ(std::vector<Notification>(notices.begin() + before, notices.end()), expected);
      EXPECT_EQ(installed_bytes(), kOldProgram);
      // Not one of the eighteen runs may restart.
      EXPECT_TRUE(program->restarts().empty());
    }
  }
}

TEST_F(UpdateCheck, FailedChecksAreToldOnlyWhenAsked) {
  struct Case {
    const char* name;
    std::function<void()> script;
  };
  // Each script breaks the manifest fetch in one way: no listener, an HTTP error, a body that is
  // not JSON, a manifest listing only another platform, or a dropped connection.
  const std::vector<Case> cases = {
      {"no server", [&] { env["ORVALE_UPDATE_HOST"] = "https://127.0.0.1:" + std::to_string(unused_port()); }},
      {"server error", [&] { server.server.on("GET", kManifestPath, json_reply(503, {{"error", "down"}})); }},
      {"not JSON", [&] { server.server.on("GET", kManifestPath, reply_of(200, "<html>maintenance</html>", "text/html")); }},
      {"no package for this platform",
       [&] {
         // Only darwin-x86_64 is listed, while the rig's own manifests offer linux-x86_64, so no
         // entry applies.
         server.server.on("GET", kManifestPath,
                          json_reply(200, {{"version", "0.6.0"},
                                           {"platforms", {{"darwin-x86_64", {{"url", "https://x.test"}, {"signature", "s"}}}}}}));
       }},
      {"dropped connection",
       [&] {
         StandinReply dropped;
         dropped.drop = true;
         server.server.on("GET", kManifestPath, dropped);
       }},
  };
  for (const auto& c : cases) {
    for (bool user_initiated : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (user_initiated ? " from the tray" : " at start-up"));
      // The host is reset before each script because the no-server script leaves it pointing at an
      // unused port.
      env["ORVALE_UPDATE_HOST"] = server.server.origin();
      c.script();
      const auto before = notified().size();
      check_for_updates(rig.app, user_initiated);
      auto notices = notified();
      std::vector<Notification> expected;
      // A failed check is reported only when the user asked for it; a start-up check stays silent.
      if (user_initiated) expected.push_back(update_notice("Could not check for updates. Please try again later."));
      EXPECT_EQ(std::vector<Notification>(notices.begin() + before, notices.end()), expected);
    }
  }
  EXPECT_EQ(installed_bytes(), kOldProgram);
  EXPECT_TRUE(program->restarts().empty());
}

TEST_F(UpdateCheck, AnUpdaterThatCannotBeSetUpEndsSilently) {
  // A public key that cannot be read stops the updater before it contacts the server: no request
  // and no notice, even for a tray check.
  env["ORVALE_UPDATE_PUBKEY"] = "not a key";
  serve_package(offer("0.6.0", keys.sign(kNewProgram)), kNewProgram);
  check_for_updates(rig.app, true);
  EXPECT_TRUE(notified().empty());
  EXPECT_EQ(server.server.request_count(), 0u);
}

TEST_F(UpdateCheck, AnExecutableThatCannotBeFoundIsNotReplaced) {
  // The fake program cannot report its own path, so the check announces the install and then fails
  // without restarting.
  program->fail_executable("no /proc");
  serve_package(offer("0.6.0", keys.sign(kNewProgram)), kNewProgram);
  check_for_updates(rig.app, true);
  EXPECT_EQ(notified(), (std::vector<Notification>{update_notice("Installing update 0.6.0\u2026"),
                                                   update_notice("The update could not be installed. Please try again later.")}));
  EXPECT_TRUE(program->restarts().empty());
}

// A release published with a wrong version: the package offered as 0.6.0 is this very 0.5.1, so
// the restart for 0.6.0 comes back as 0.5.1. Its start-up check must not install it again (and
// restart again, for as long as the manifest stays so); a check from the tray still may.
TEST_F(UpdateCheck, AStartUpCheckAfterARestartThatCameBackAsAnotherVersionInstallsNothing) {
  struct Case {
    const char* name;
    // marker is the raw value put in the restart-marker variable, or nullopt to leave the variable
    // unset.
    std::optional<std::string> marker;
    bool installs_at_start_up;
  };
  // A marker names a process id; only a marker carrying this process's id counts as this process's
  // own.
  const long self = ::getpid();
  // Only a marker for this process that names a version other than the running 0.5.1 blocks the
  // start-up install. A marker for 0.5.1 (with or without v), one from another process id, or a
  // value not in marker form lets the install go ahead.
  const std::vector<Case> cases = {
      {"restarted for 0.6.0, running 0.5.1", restart_marker(self, "0.6.0"), false},
      {"restarted for 9.9.9, running 0.5.1", restart_marker(self, "9.9.9"), false},
      {"restarted for 0.5.1, running it", restart_marker(self, "0.5.1"), true},
      {"restarted for v0.5.1, running it", restart_marker(self, "v0.5.1"), true},
      {"inherited from the program that opened this one", restart_marker(self + 1, "0.6.0"), true},
      {"an unreadable marker", "0.6.0", true},
      {"not restarted", std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(write_file_atomic(installed, kOldProgram, 0755).ok());
    // Erased each time so that a marker from the previous case cannot carry over.
    env.erase(kRestartMarkerVariable);
    if (c.marker) env[kRestartMarkerVariable] = *c.marker;
    const auto package = offer("0.6.0", keys.sign(kNewProgram));
    serve_package(package, kNewProgram);
    const auto before = notified().size();
    const auto downloads = requests_for(package);
    const auto restarts = program->restarts().size();

    check_for_updates(rig.app, false);

    auto notices = notified();
    const std::vector<Notification> told(notices.begin() + static_cast<std::ptrdiff_t>(before), notices.end());
    if (c.installs_at_start_up) {
      EXPECT_EQ(told, std::vector<Notification>{update_notice("Installing update 0.6.0\u2026")});
      EXPECT_EQ(installed_bytes(), kNewProgram);
      EXPECT_EQ(program->restarts().size(), restarts + 1);
      continue;
    }
    // When blocked, the start-up check shows only the failure notice, with no announcement and no
    // package download.
    EXPECT_EQ(told, std::vector<Notification>{update_notice("The update could not be installed. Please try again later.")});
    EXPECT_EQ(requests_for(package), downloads);
    EXPECT_EQ(installed_bytes(), kOldProgram);
    EXPECT_EQ(program->restarts().size(), restarts);

    // The user may still try from the tray.
    check_for_updates(rig.app, true);
    // A tray check installs despite the marker.
    EXPECT_EQ(installed_bytes(), kNewProgram);
    EXPECT_EQ(program->restarts().size(), restarts + 1);
  }
}

// The whole road of a mislabelled release: one download and one restart, which tells the new
// process what it installed; that process, still 0.5.1, neither downloads nor restarts again.
TEST_F(UpdateCheck, AMislabelledReleaseIsInstalledOnceAndNotLooped) {
  // The package labelled 9.9.9 is really the 0.6.0 program; the fake records the version each
  // restart was made for.
  const auto package = offer("9.9.9", keys.sign(kNewProgram));
  serve_package(package, kNewProgram);
  check_for_updates(rig.app, false);
  ASSERT_EQ(program->restart_versions(), std::vector<std::string>{"9.9.9"});

  // The restarted process: the same id, the marker in its environment.
  env[kRestartMarkerVariable] = restart_marker(::getpid(), program->restart_versions().back());
  // This second start-up check plays the restarted process, carrying the marker made from the
  // version the first restart recorded.
  check_for_updates(rig.app, false);

  // One download in total: the second check stops on the marker before fetching the package.
  EXPECT_EQ(requests_for(package), 1u);
  EXPECT_EQ(program->restarts().size(), 1u);
  EXPECT_EQ(notified(), (std::vector<Notification>{update_notice("Installing update 9.9.9\u2026"),
                                                   update_notice("The update could not be installed. Please try again later.")}));
}

// The package is installed but the new program cannot be started: this one keeps running and
// says so, whoever started the check (the installed file runs at the next start).
TEST_F(UpdateCheck, ARestartThatFailsIsTold) {
  // Every restart fails with this message, yet by then the install has already replaced the file.
  program->fail_restarts("cannot start: Exec format error");
  for (bool user_initiated : {false, true}) {
    SCOPED_TRACE(user_initiated ? "from the tray" : "at start-up");
    ASSERT_TRUE(write_file_atomic(installed, kOldProgram, 0755).ok());
    const auto before = notified().size();
    serve_package(offer("0.6.0", keys.sign(kNewProgram)), kNewProgram);
    check_for_updates(rig.app, user_initiated);
    auto notices = notified();
    EXPECT_EQ(std::vector<Notification>(notices.begin() + static_cast<std::ptrdiff_t>(before), notices.end()),
              (std::vector<Notification>{update_notice("Installing update 0.6.0\u2026"),
                                         update_notice("The update could not be installed. Please try again later.")}));
    EXPECT_EQ(installed_bytes(), kNewProgram);
  }
  // Both checks tried to restart; the fake records an attempt even when it fails.
  EXPECT_EQ(program->restarts().size(), 2u);
}

// The executable's path was swapped for a link to a user's file: the file is left as it was.
TEST_F(UpdateCheck, AnExecutablePathThatBecameALinkIsNotWrittenThrough) {
  const auto user_file = rig.dir / "notes.txt";
  ASSERT_TRUE(write_file_atomic(user_file, "the user's notes", 0700).ok());
  std::filesystem::remove(installed);
  // The executable path now links to a file the user owns, so writing through the link would
  // overwrite the notes.
  std::filesystem::create_symlink(user_file, installed);
  serve_package(offer("0.6.0", keys.sign(kNewProgram)), kNewProgram);

  check_for_updates(rig.app, true);

  EXPECT_EQ(notified(), (std::vector<Notification>{update_notice("Installing update 0.6.0\u2026"),
                                                   update_notice("The update could not be installed. Please try again later.")}));
  EXPECT_EQ(read_file(user_file).value(), "the user's notes");
  // The link itself is also left in place, not replaced by a regular file.
  EXPECT_TRUE(std::filesystem::is_symlink(installed));
  EXPECT_TRUE(program->restarts().empty());
}

}  // namespace
}  // namespace orvale::testing
