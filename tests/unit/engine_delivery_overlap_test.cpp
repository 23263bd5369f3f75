// Two clipboard sequences started at once (a dictation's paste and the paste-last shortcut, two
// dictations, a rewrite reading the selection while a text is pasted): each must save and put
// back the user's own clipboard, and paste its own text.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "core/engine/delivery.h"
#include "core/engine/dictation_pipeline.h"
#include "core/settings/settings_store.h"
#include "core/store/history_rows.h"
#include "engine_rig.h"

namespace orvale {
namespace {

using testing::EngineRig;
using testing::eventually;

constexpr const char* kUsers = "copied by the user";

struct Overlap {
  const char* name;
  // The sequence that is under way, and the one that starts inside it (`second_is_paste_last`:
  // the paste-last shortcut is pressed; otherwise a dictation's text "Second." is delivered).
  bool first_is_capture;
  bool second_is_paste_last;
  bool first_restore_fails;
  std::vector<std::string> pasted;       // the clipboard at each paste keystroke
  std::vector<std::string> operations;   // every clipboard operation, in order
  std::string final_clipboard;
};

std::size_t reads(const std::vector<std::string>& operations) {
  std::size_t n = 0;
  for (const auto& op : operations) n += op.starts_with("read");
  return n;
}

TEST(OverlappingDeliveries, EachPastesItsOwnTextAndTheUsersClipboardComesBack) {
  const std::string marker = selection_marker();
  const std::vector<Overlap> rows = {
      {"paste, then paste-last inside it",
       false,
       true,
       false,
       {"First.", "First."},
       {"read clipboard", "write clipboard: First.", std::string("write clipboard: ") + kUsers, "read clipboard",
        "write clipboard: First.", std::string("write clipboard: ") + kUsers},
       kUsers},
      {"two dictations",
       false,
       false,
       false,
       {"First.", "Second."},
       {"read clipboard", "write clipboard: First.", std::string("write clipboard: ") + kUsers, "read clipboard",
        "write clipboard: Second.", std::string("write clipboard: ") + kUsers},
       kUsers},
      {"a rewrite reads the selection while a text is pasted",
       true,
       false,
       false,
       {"Second."},
       {"read clipboard", "write clipboard: " + marker, "read clipboard", std::string("write clipboard: ") + kUsers,
        "read clipboard", "write clipboard: Second.", std::string("write clipboard: ") + kUsers},
       kUsers},
      // The user's text is lost by the failure itself; the next paste still pastes its own text
      // and puts back what the failed one left.
      {"a paste whose restore fails",
       false,
       false,
       true,
       {"First.", "Second."},
       {"read clipboard", "write clipboard: First.", std::string("write clipboard: ") + kUsers, "read clipboard",
        "write clipboard: Second.", "write clipboard: First."},
       "First."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EngineRig rig;
    rig.clipboard.put(kUsers);
    if (row.second_is_paste_last) {
      ASSERT_TRUE(insert_history(rig.state, "dictation", "First.", "first", "Editor", "other", 1.0, rig.clock));
    }
    if (row.first_restore_fails) rig.clipboard.fail_nth_write(2, "the clipboard owner went away");

    std::atomic<bool> first_done{false};
    std::atomic<bool> second_started{false};
    // Starts the second sequence from inside the first, and holds the first there until the second
    // has either read the clipboard or is waiting for its turn.
    auto start_second = [&] {
      if (second_started.exchange(true)) return;
      const std::size_t reads_before = reads(rig.clipboard.operations());
      if (row.second_is_paste_last)
        rig.press(clone_settings(rig.state).paste_last_shortcut);
      else
        (void)rig.runtime.spawn([&] { deliver_text(rig.app, "Second."); });
      EXPECT_TRUE(eventually([&] {
        return reads(rig.clipboard.operations()) > reads_before || rig.state.deliveries.waiting() > 0;
      }));
    };
    std::vector<std::string> pasted;
    rig.keys.on_paste([&] {
      pasted.push_back(rig.clipboard.content().value_or(""));
      if (!row.first_is_capture && !second_started) return start_second();
      // The second sequence's keystroke comes after the first sequence is over.
      EXPECT_TRUE(eventually([&] { return first_done.load(); }));
    });
    std::string selection;
    if (row.first_is_capture) {
      rig.keys.on_copy([&] {
        rig.clipboard.put("the selection");
        start_second();
      });
      selection = read_selection(rig.app);
    } else {
      deliver_text(rig.app, "First.");
    }
    first_done = true;
    ASSERT_TRUE(rig.runtime.wait_idle(std::chrono::seconds(20)));

    EXPECT_EQ(pasted, row.pasted);
    EXPECT_EQ(rig.clipboard.operations(), row.operations);
    EXPECT_EQ(rig.clipboard.content(), row.final_clipboard);
    if (row.first_is_capture) {
      EXPECT_EQ(selection, "the selection");
    }
  }
}

}  // namespace
}  // namespace orvale
