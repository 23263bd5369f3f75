// What an update check downloads is bounded: a manifest or a package longer than its bound is
// refused without being read whole and nothing is replaced; a package that arrives slowly but
// steadily is installed however long it takes, and one that stops coming fails.

#include <gtest/gtest.h>

#include "update_rig.h"

namespace orvale::testing {
namespace {

using fakes::Notification;
using namespace std::chrono_literals;

// 1 << 20 is 1,048,576 bytes.
constexpr std::size_t kMiB = 1 << 20;
// The default piece size a reply is sent in, 65,536 bytes.
constexpr std::size_t kPiece = 64 * 1024;

// Adds helpers to build oversized or slowly sent replies, to slice new notices, and to list what
// sits beside the executable.
class UpdateDownload : public UpdateRig {
 protected:
  // A manifest offering 0.6.0 (signed `package` at `path`), padded with notes to `size` bytes.
  std::string padded_manifest(const std::string& path, const std::string& package, std::size_t size) {
    const Json entry{{"url", server.server.origin() + path}, {"signature", keys.sign(package)}};
    std::string manifest =
        dump_compact(Json{{"version", "0.6.0"}, {"platforms", {{"linux-x86_64", entry}}}, {"notes", ""}});
    // Throws instead of returning a manifest shorter than asked, because a bound test with a short
    // manifest would prove nothing.
    if (size < manifest.size()) throw std::logic_error("the manifest is longer than asked");
    // The text "notes": plus the opening quote is 9 characters, so the padding 'n's go inside the
    // empty notes string and the JSON stays valid; exactly size minus the current length is added,
    // making the result size bytes long.
    manifest.insert(manifest.find(R"("notes":"")") + 9, size - manifest.size(), 'n');
    return manifest;
  }

  // Sends body in piece-sized writes, with delay as piece_delay and either chunked or with a
  // length; by default the pieces are 64 KiB and there is no delay.
  static StandinReply in_pieces(std::string body, bool chunked, std::size_t piece = kPiece,
                                std::chrono::milliseconds delay = 0ms) {
    StandinReply reply = reply_of(200, std::move(body));
    reply.piece_bytes = piece;
    reply.piece_delay = delay;
    reply.chunked = chunked;
    return reply;
  }

  std::vector<Notification> notices_since(std::size_t before) const {
    auto notices = notified();
    return {notices.begin() + static_cast<std::ptrdiff_t>(before), notices.end()};
  }

  // Lists the file names in the executable's folder, so a test can check that no partly written
  // download is left beside it.
  std::vector<std::filesystem::path> beside_executable() const {
    std::vector<std::filesystem::path> names;
    for (const auto& entry : std::filesystem::directory_iterator(installed.parent_path()))
      names.push_back(entry.path().filename());
    return names;
  }

  const std::string kPackage = program_package("0.6.0");
};

TEST_F(UpdateDownload, AManifestOverItsBoundIsRefusedUnread) {
  serve_package("/packages/orvale-0.6.0", kPackage);
  for (bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "with a length");
    // 64 MiB, far above the 1 MiB that the next test shows is still accepted.
    const std::string manifest = padded_manifest("/packages/orvale-0.6.0", kPackage, 64 * kMiB);
    server.server.on("GET", kManifestPath, in_pieces(manifest, chunked));
    const auto before = notified().size();
    // Counts the bytes the server wrote, so the check below can show the client stopped reading
    // long before 64 MiB.
    const auto sent_before = server.server.piece_bytes_sent();

    check_for_updates(rig.app, true);

    EXPECT_EQ(notices_since(before),
              std::vector<Notification>{update_notice("Could not check for updates. Please try again later.")});
    // The read stopped near the bound: the stand-in could send little more than its buffers hold.
    EXPECT_LT(server.server.piece_bytes_sent() - sent_before, 16 * kMiB);
  }
  // The refused manifest never leads to a package fetch.
  EXPECT_EQ(requests_for("/packages/orvale-0.6.0"), 0u);
  EXPECT_TRUE(installed_bytes() == kOldProgram) << "replaced";
  EXPECT_TRUE(program->restarts().empty());
}

TEST_F(UpdateDownload, AManifestOfExactlyItsBoundIsRead) {
  serve_package("/packages/orvale-0.6.0", kPackage);
  server.server.on("GET", kManifestPath, in_pieces(padded_manifest("/packages/orvale-0.6.0", kPackage, kMiB), true));
  check_for_updates(rig.app, true);
  EXPECT_EQ(installed_bytes(), kPackage);
  EXPECT_EQ(program->restarts().size(), 1u);
}

TEST_F(UpdateDownload, APackageOverItsBoundIsRefusedUnreadAndNothingIsReplaced) {
  // About 64 MiB of padding, while limits.package_bytes is lowered to 1 MiB.
  const std::string package = program_package("0.6.0") + "#" + std::string(64 * kMiB, 'x') + "\n";
  UpdateLimits limits;
  limits.package_bytes = kMiB;
  for (bool chunked : {false, true}) {
    for (bool user_initiated : {true, false}) {
      SCOPED_TRACE(std::string(chunked ? "chunked" : "with a length") + (user_initiated ? ", tray" : ", start-up"));
      const auto path = offer("0.6.0", keys.sign(package));
      server.server.on("GET", path, in_pieces(package, chunked));
      const auto before = notified().size();
      const auto sent_before = server.server.piece_bytes_sent();

      check_for_updates(rig.app, user_initiated, limits);

      std::vector<Notification> expected{update_notice("Installing update 0.6.0\u2026")};
      if (user_initiated) expected.push_back(update_notice("The update could not be installed. Please try again later."));
      EXPECT_EQ(notices_since(before), expected);
      EXPECT_LT(server.server.piece_bytes_sent() - sent_before, 16 * kMiB);
      EXPECT_TRUE(installed_bytes() == kOldProgram) << "replaced";
      EXPECT_EQ(beside_executable(), std::vector<std::filesystem::path>{"orvale"});  // no part left behind
      EXPECT_TRUE(program->restarts().empty());
    }
  }
}

TEST_F(UpdateDownload, APackageOfExactlyItsBoundIsInstalled) {
  const std::string package = program_package("0.6.0") + "#" + std::string(kMiB, 'x') + "\n";
  UpdateLimits limits;
  // The bound equals the package's exact size, so reaching the bound exactly must still install.
  limits.package_bytes = package.size();
  const auto path = offer("0.6.0", keys.sign(package));
  server.server.on("GET", path, in_pieces(package, true));
  check_for_updates(rig.app, true, limits);
  EXPECT_TRUE(installed_bytes() == package) << "not installed";
  EXPECT_EQ(beside_executable(), std::vector<std::filesystem::path>{"orvale"});
  EXPECT_EQ(program->restarts().size(), 1u);
}

// A client whose total limit per request is 1 s, as a slow link sees the real 120 s.
std::shared_ptr<HttpClient> impatient_client(const TrustedStandin& server) {
  HttpClientOptions options = test_client_options();
  // 1 s is the client's total limit for a request; the package test below runs about twice that.
  options.total_timeout = 1s;
  // Adds the test server's CA file so the client can verify its certificate.
  options.extra_ca_file = (server.dir / "ca.pem").string();
  return HttpClient::create(options).value();
}

TEST_F(UpdateDownload, APackageThatTricklesInLongerThanTheTotalLimitIsInstalled) {
  rig.app.api.client = impatient_client(server);
  // 40 KiB of padding sent 2048 bytes at a time with 100 ms per piece takes about 20 pieces,
  // roughly 2 s, twice total_timeout, yet the install must still succeed.
  const std::string package = program_package("0.6.0") + "#" + std::string(40 * 1024, 'x') + "\n";
  const auto path = offer("0.6.0", keys.sign(package));
  // About 20 KiB a second for 2 s.
  server.server.on("GET", path, in_pieces(package, false, 2048, 100ms));

  check_for_updates(rig.app, true);

  EXPECT_EQ(notified(), std::vector<Notification>{update_notice("Installing update 0.6.0\u2026")});
  EXPECT_TRUE(installed_bytes() == package) << "not installed";
  EXPECT_EQ(program->restarts().size(), 1u);
}

TEST_F(UpdateDownload, APackageThatStopsComingFails) {
  UpdateLimits limits;
  limits.package_stall_time = 1s;
  // A download slower than 1024 bytes a second for 1 s counts as stalled.
  limits.package_stall_bytes_per_second = 1024;
  const std::string package = program_package("0.6.0") + "#" + std::string(4096, 'x') + "\n";
  const auto path = offer("0.6.0", keys.sign(package));
  // Each 2048-byte piece waits 8 s, far past the 1 s stall time, so the download must fail long
  // before the package arrives.
  server.server.on("GET", path, in_pieces(package, true, 2048, 8s));

  check_for_updates(rig.app, true, limits);

  EXPECT_EQ(notified(), (std::vector<Notification>{update_notice("Installing update 0.6.0\u2026"),
                                                   update_notice("The update could not be installed. Please try again later.")}));
  EXPECT_TRUE(installed_bytes() == kOldProgram) << "replaced";
  // The failed download leaves no partial file beside the executable.
  EXPECT_EQ(beside_executable(), std::vector<std::filesystem::path>{"orvale"});
  EXPECT_TRUE(program->restarts().empty());
}

}  // namespace
}  // namespace orvale::testing
