#pragma once
// An App over fakes and a real store, talking to both stand-ins (the maker's server and the
// speech service): what post-processing, the meeting finish and the recovery of queued
// recordings run against.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>
#include <vector>

#include "api_test_server.h"
#include "core/settings/settings.h"
#include "support/app_rig.h"
#include "support/stt_standin.h"

namespace orvale::testing {

class EngineRig : public ::testing::Test {
 protected:
  static constexpr const char* kToken = "dev-token";
  static constexpr const char* kSttKey = "stt-key";

  EngineRig() {
    rig.app.api = server.endpoint;
    rig.app.stt = stt.endpoint();
    rig.sign_in(kToken);
    *rig.state.settings.lock() = settings_default();
  }

  // Adds a dictionary entry or a snippet; later ones are newer (listed first).
  void add_entry(bool snippet, const std::string& phrase, const std::string& replacement) {
    auto db = rig.state.db.lock();
    sqlite3_stmt* statement = nullptr;
    const char* sql = snippet ? "INSERT INTO snippets(phrase, replacement, created) VALUES(?1, ?2, ?3)"
                              : "INSERT INTO dictionary(phrase, replacement, created) VALUES(?1, ?2, ?3)";
    ASSERT_EQ(sqlite3_prepare_v2(db->get(), sql, -1, &statement, nullptr), SQLITE_OK);
    sqlite3_bind_text(statement, 1, phrase.data(), static_cast<int>(phrase.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 2, replacement.data(), static_cast<int>(replacement.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(statement, 3, ++created_);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
    sqlite3_finalize(statement);
  }

  // Request bodies sent to `path` (under /api/dictation/), parsed, in order.
  std::vector<Json> bodies(const std::string& path) const {
    std::vector<Json> found;
    for (const auto& request : server.server.requests())
      if (request.target == "/api/dictation/" + path) found.push_back(Json::parse(request.body));
    return found;
  }

  std::vector<Json> statuses() const { return rig.events.payloads("status"); }

  // Event names in order, `level` left out.
  std::vector<std::string> event_names() const {
    std::vector<std::string> names;
    for (const auto& event : rig.events.events()) names.push_back(event.name);
    return names;
  }

  // Declared first, so they go last: the rig's runtime waits for tasks that still use them.
  TrustedStandin server;
  SttStandin stt{kSttKey};
  AppRig rig;
  std::int64_t created_ = 0;
};

inline Json status_of(const char* state, const char* message) { return Json{{"message", message}, {"state", state}}; }

}  // namespace orvale::testing
