#pragma once
// An App over fakes whose update host is the maker's-server stand-in, with a package installed
// as a file in a temporary folder and a minisign key pair made by the real minisign tool.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "api_test_server.h"
#include "core/update/update_check.h"
#include "core/util/file_io.h"
#include "fakes/fake_running_program.h"
#include "support/app_rig.h"
#include "support/elf_fixtures.h"

extern char** environ;

namespace orvale::testing {

// Runs a tool with `arguments` (its name first, looked up on the PATH), its output discarded;
// true when it exits with 0.
inline bool run_tool(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// A reply of `status` with `body` as `content_type`.
inline StandinReply reply_of(unsigned status, std::string body, std::string content_type = "application/octet-stream") {
  StandinReply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.content_type = std::move(content_type);
  return reply;
}

// A minisign key pair in `folder`, made by the minisign tool.
struct MinisignKeys {
  MinisignKeys(const std::filesystem::path& folder, const std::string& name)
      : public_file(folder / (name + ".pub")), secret_file(folder / (name + ".key")) {
    if (!run_tool({"minisign", "-G", "-W", "-p", public_file.string(), "-s", secret_file.string()}))
      throw std::runtime_error("minisign cannot make a key pair");
  }

  // The configured form: the Base64 text of the public-key file.
  std::string configured() const { return base64(read_file(public_file).value()); }

  // The signature file's text for `package`, signed by the minisign tool (prehashed unless
  // `legacy`) with `trusted_comment`.
  std::string sign(const std::string& package, const std::string& trusted_comment = "timestamp:1767225600\tfile:orvale",
                   bool legacy = false) const {
    const auto file = public_file.parent_path() / ("package-" + std::to_string(++signed_count));
    if (!write_file_atomic(file, package)) throw std::runtime_error("cannot write the package");
    std::vector<std::string> arguments{"minisign", "-S", "-s", secret_file.string(), "-m", file.string(),
                                       "-t", trusted_comment};
    if (legacy) arguments.insert(arguments.begin() + 2, "-l");
    if (!run_tool(arguments)) throw std::runtime_error("minisign cannot sign");
    return read_file(file.string() + ".minisig").value();
  }

  std::filesystem::path public_file;
  std::filesystem::path secret_file;
  mutable int signed_count = 0;
};

class UpdateRig : public ::testing::Test {
 protected:
  UpdateRig() {
    std::filesystem::create_directory(rig.dir / "bin");
    if (!write_file_atomic(installed, kOldProgram, 0755)) throw std::runtime_error("cannot install the old program");
    program->run_from_file();
    rig.app.api = server.endpoint;
    rig.app.platform.program = program;
    env["ORVALE_UPDATE_HOST"] = server.server.origin();
    env["ORVALE_UPDATE_PUBKEY"] = keys.configured();
    rig.app.env = [this](const char* name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
  }

  static constexpr const char* kOldProgram = "#!/bin/sh\necho 0.5.1\n";
  static constexpr const char* kManifestPath = "/orvale/latest.json";

  // Serves a manifest that offers `version` at /packages/orvale-<version> with `signature`, in
  // the platform entry (or at the top level).
  std::string offer(const std::string& version, const std::string& signature, bool top_level = false) {
    const std::string path = "/packages/orvale-" + version;
    const Json package{{"url", server.server.origin() + path}, {"signature", signature}};
    Json manifest{{"version", version}, {"notes", "Fixes."}, {"pub_date", "2026-12-01T00:00:00Z"}};
    if (top_level)
      manifest.update(package);
    else
      manifest["platforms"] = Json{{"linux-x86_64", package}, {"darwin-x86_64", {{"url", "https://x.test/mac"}, {"signature", "x"}}}};
    server.server.on("GET", kManifestPath, json_reply(200, manifest));
    return path;
  }

  void serve_package(const std::string& path, const std::string& bytes) {
    server.server.on("GET", path, reply_of(200, bytes));
  }

  std::vector<fakes::Notification> notified() const { return rig.notifier.shown(); }
  std::string installed_bytes() const { return read_file(installed).value(); }

  std::size_t requests_for(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& request : server.server.requests())
      if (request.target == path) ++n;
    return n;
  }

  TrustedStandin server;
  std::map<std::string, std::string> env;
  AppRig rig;  // after what its tasks use: its runtime waits for them as it goes
  MinisignKeys keys{server.dir.path(), "release"};
  std::filesystem::path installed = rig.dir / "bin" / "orvale";
  std::shared_ptr<fakes::FakeRunningProgram> program = std::make_shared<fakes::FakeRunningProgram>(installed);
};

inline fakes::Notification update_notice(std::string body) { return {kUpdateTitle, std::move(body)}; }

}  // namespace orvale::testing
