/*
 * Checks the state answer that get_state builds for the page and the terms acceptance that
 * accept_terms records, both on an AccountRig whose settings live in a temporary data directory.
 * get_state reads the token from the keychain, asks app/me only when there is one, and derives the
 * online flag from that answer; it never changes the token or sends events. accept_terms posts to
 * the server first when signed in, and the accepted version reaches the in-memory settings and
 * settings.json only when nothing before it failed.
 */
#include <gtest/gtest.h>

#include "api_account_fixture.h"
#include "core/api/account_state.h"
#include "core/api/terms.h"
#include "core/settings/settings_json.h"
#include "core/settings/settings_store.h"

namespace orvale {
namespace {

using testing::AccountRig;
using testing::json_reply;
using testing::StandinReply;

constexpr const char* kMe = "/api/dictation/app/me";
constexpr const char* kTerms = "/api/dictation/app/accept-terms";

// Adds a temporary data directory and settings that differ from the defaults by a dark theme, so
// tests can see that accept_terms keeps unrelated settings.
struct StateRig : AccountRig {
  StateRig() {
    state.data_dir = dir.path();
    Settings settings = settings_default();
    settings.theme = "dark";
    *state.settings.lock() = settings;
  }
  testing::TempDir dir;
  AppState state;
};

TEST(GetState, TheWholeAnswer) {
  StateRig rig;
  rig.sign_in_as("tok-1");
  rig.standin.server.on("GET", kMe, json_reply(200, {{"plan", "pro"}}));

  const Json answer = get_state(rig.ctx, rig.state);

  // The settings member is compared with the current settings run through settings_to_value, so
  // this test fixes the other keys without spelling out every setting.
  EXPECT_EQ(answer, (Json{{"installerLanguage", ""},
                          {"online", true},
                          {"os", "linux"},
                          {"settings", settings_to_value(clone_settings(rig.state))},
                          {"signedIn", true},
                          {"version", "0.5.1"}}));
  // Dumped, the keys come out sorted, and the settings object's own keys too; the prefix pins that
  // order.
  EXPECT_TRUE(dump_compact(answer).starts_with(
      R"({"installerLanguage":"","online":true,"os":"linux","settings":{"cleanup":"medium",)"));
  // The theme set in StateRig reaches the answer, so the settings come from the state and not from
  // the defaults.
  EXPECT_EQ(answer["settings"]["theme"], "dark");
  auto requests = rig.standin.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-1");
}

// Only status 500 and above or no connection count as offline: 499 is still an answer from the
// server, and so is a signed_out refusal.
TEST(GetState, OnlineByTheAnswerOfAppMe) {
  struct Case {
    const char* name;
    StandinReply reply;
    bool online;
  };
  StandinReply drop;
  drop.drop = true;
  const std::vector<Case> cases = {
      {"success", json_reply(200, nullptr), true},
      {"signed_out refusal", json_reply(401, {{"code", "signed_out"}, {"error", "Gone."}}), true},
      {"404", json_reply(404, {{"error", "x"}}), true},
      {"499", json_reply(499, nullptr), true},
      {"500", json_reply(500, nullptr), false},
      {"503", json_reply(503, {{"error", "Maintenance."}}), false},
      {"no connection", drop, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StateRig rig;
    rig.sign_in_as("tok-1");
    rig.standin.server.on("GET", kMe, c.reply);
    const Json answer = get_state(rig.ctx, rig.state);
    EXPECT_EQ(answer["online"], c.online);
    EXPECT_EQ(answer["signedIn"], true);
    // The state answer never signs out.
    EXPECT_EQ(rig.token(), "tok-1");
    // No status or online events: get_state reports the flag only in its answer.
    EXPECT_TRUE(rig.events.events().empty());
  }
}

// With no token no request is sent, and online keeps its default of true.
TEST(GetState, WithoutTokenNoRequest) {
  StateRig rig;
  const Json answer = get_state(rig.ctx, rig.state);
  EXPECT_EQ(answer["signedIn"], false);
  EXPECT_EQ(answer["online"], true);
  EXPECT_EQ(rig.standin.server.request_count(), 0u);
}

// A keychain that fails to read is treated as holding no token: signedIn is false and no request
// goes out.
TEST(GetState, BrokenKeychainReadsAsSignedOut) {
  StateRig rig;
  rig.sign_in_as("tok-1");
  rig.keychain.set_broken(true);
  const Json answer = get_state(rig.ctx, rig.state);
  EXPECT_EQ(answer["signedIn"], false);
  EXPECT_EQ(rig.standin.server.request_count(), 0u);
}

// ---- terms ----

TEST(AcceptTerms, RecordsOnTheServerThenInTheSettings) {
  // The body carries the version and language with sorted keys; after the server accepts, the
  // version is in memory and on disk, and other settings such as the theme are kept.
  StateRig rig;
  rig.sign_in_as("tok-1");
  rig.standin.server.on("POST", kTerms, json_reply(200, Json::object()));

  ASSERT_TRUE(accept_terms(rig.ctx, rig.state, "2024-05", "de").ok());

  auto requests = rig.standin.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, R"({"language":"de","version":"2024-05"})");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(clone_settings(rig.state).terms_accepted, "2024-05");
  EXPECT_EQ(clone_settings(rig.state).theme, "dark");  // the rest is kept
  // load_settings reads the file back from the data directory, so the write reached the disk.
  EXPECT_EQ(load_settings(rig.dir.path()).terms_accepted, "2024-05");
}

// Signed out, acceptance is stored locally only and succeeds without the server.
TEST(AcceptTerms, WithoutTokenOnlyTheSettingsChange) {
  StateRig rig;
  ASSERT_TRUE(accept_terms(rig.ctx, rig.state, "3", "").ok());
  EXPECT_EQ(rig.standin.server.request_count(), 0u);
  EXPECT_EQ(load_settings(rig.dir.path()).terms_accepted, "3");
}

TEST(AcceptTerms, ServerFailureStoresNothing) {
  struct Case {
    const char* name;
    StandinReply reply;
    std::string message_start;
  };
  StandinReply drop;
  drop.drop = true;
  // The refusal text, the generic fallback for a 502 without text, and the network message all
  // reach the caller.
  const std::vector<Case> cases = {
      {"refused", json_reply(409, {{"error", "Unknown terms version."}}), "Unknown terms version."},
      {"server trouble without text", json_reply(502, nullptr), "Request failed."},
      {"no connection", drop, "No connection to Kestrune ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StateRig rig;
    rig.sign_in_as("tok-1");
    rig.standin.server.on("POST", kTerms, c.reply);
    auto accepted = accept_terms(rig.ctx, rig.state, "2024-05", "en");
    ASSERT_FALSE(accepted.ok());
    EXPECT_TRUE(accepted.message().starts_with(c.message_start)) << accepted.message();
    EXPECT_EQ(clone_settings(rig.state).terms_accepted, "");
    // StateRig writes no file itself, so settings.json exists only if accept_terms wrote one.
    EXPECT_FALSE(std::filesystem::exists(rig.dir / "settings.json"));
  }
}

TEST(AcceptTerms, SettingsWriteFailureIsReported) {
  StateRig rig;
  // A data directory below a regular file cannot hold settings.json, even for root.
  ASSERT_TRUE(write_file_atomic(rig.dir / "file", "x").ok());
  rig.state.data_dir = rig.dir / "file" / "data";
  // No token is stored, so no request is made and the failure can only come from the settings
  // write.
  auto accepted = accept_terms(rig.ctx, rig.state, "2024-05", "en");
  ASSERT_FALSE(accepted.ok());
  EXPECT_FALSE(accepted.message().empty());
  // The in-memory version is unchanged too, so memory and disk still agree.
  EXPECT_EQ(clone_settings(rig.state).terms_accepted, "");
}

}  // namespace
}  // namespace orvale
