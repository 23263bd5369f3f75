/*
 * Checks OverlayStatus, which reads the core's status payloads and decides whether the recording
 * overlay has a state to show. It also checks OverlayStatusTap, an EventSink that forwards every
 * event to another sink and reports only changes in that decision. Each case feeds one run of
 * statuses into a fresh OverlayStatus and checks the decision after every step. The same payload
 * can end a recording or be ignored depending on what came before, so the decision depends on
 * order and is not a mapping from the latest state alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/api/status_events.h"
#include "core/app/overlay_status.h"

namespace orvale {
namespace {

struct Step {
  std::string state;
  std::string message;
  bool shown;  // the overlay shows a state after this status
};

// Each case: a run of statuses as the core sends them, and after each whether the overlay has a
// state to show, as its page decides.
TEST(OverlayStatus, FollowsTheRecordingAndIgnoresBackgroundNews) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // In these runs, a recording ends with done after transcribing, with an error whose message
  // comes from the recording, with idle, with offline "saved", or with done "meeting" after an
  // offline meeting. A bare done, signed_out, the named errors and offline "meeting" arriving
  // mid-recording keep it shown, and statuses that arrive while nothing is shown start nothing.
  const std::vector<Case> cases = {
      {"a dictation", {{"listening", "", true}, {"transcribing", "", true}, {"done", "", false}}},
      {"a transform", {{"listening", "transform", true}, {"transcribing", "", true}, {"done", "", false}}},
      {"news while recording changes nothing",
       {{"listening", "", true},
        {"signed_out", "x", true},
        {"error", "translate_failed", true},
        {"error", std::string(kSignInFailed), true},
        {"done", "", true},
        {"offline", "meeting", true},
        {"transcribing", "", true},
        {"done", "", false}}},
      {"a failed recording ends it", {{"listening", "", true}, {"error", "The microphone did not start.", false}}},
      {"a short recording ends idle", {{"listening", "", true}, {"idle", "", false}}},
      {"queued while offline", {{"listening", "", true}, {"offline", "saved", false}}},
      {"a meeting recorded offline", {{"offline", "meeting", true}, {"done", "meeting", false}}},
      {"idle news shows nothing", {{"done", "", false}, {"signed_out", "", false}, {"error", "x", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OverlayStatus overlay;
    for (const auto& step : c.steps) {
      // take returns the new decision, which shown() must then repeat.
      EXPECT_EQ(overlay.take(status_payload(step.state, step.message)), step.shown) << step.state;
      EXPECT_EQ(overlay.shown(), step.shown);
    }
  }
}

// A payload that is not an object, or whose state is not a string, leaves the decision unchanged:
// false when nothing was shown, true once listening has begun.
TEST(OverlayStatus, APayloadOfAnotherShapeEndsNothingAndShowsNothing) {
  OverlayStatus overlay;
  EXPECT_FALSE(overlay.take(Json("listening")));
  EXPECT_TRUE(overlay.take(status_payload("listening", "")));
  EXPECT_TRUE(overlay.take(Json::array()));
  EXPECT_TRUE(overlay.take(Json{{"state", 3}}));
}

// Keeps only the event names, in arrival order, to show that the tap forwards everything.
class Recorded final : public EventSink {
 public:
  void emit(std::string_view name, const Json&) override { names.emplace_back(name); }
  std::vector<std::string> names;
};

// The callback runs only when the decision flips. listening turns it on, transcribing keeps it on
// without a call, the first done turns it off, and the second done changes nothing, which gives
// {true, false}.
TEST(OverlayStatusTap, PassesEveryEventOnAndTellsOnlyChanges) {
  Recorded pages;
  std::vector<bool> changes;
  OverlayStatusTap tap(pages, [&](bool shown) { changes.push_back(shown); });
  tap.emit("level", Json(0.5));
  tap.emit("status", status_payload("listening", ""));
  tap.emit("level", Json(0.5));
  tap.emit("status", status_payload("transcribing", ""));
  tap.emit("status", status_payload("done", ""));
  tap.emit("status", status_payload("done", ""));
  EXPECT_EQ(pages.names, (std::vector<std::string>{"level", "status", "level", "status", "status", "status"}));
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace orvale
