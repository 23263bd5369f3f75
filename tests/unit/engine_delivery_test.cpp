/*
 * These tests check clipboard delivery against the AppRig's fake clipboard, keystroke sender and
 * clock, which log every write, keystroke and sleep. paste_via_clipboard saves the clipboard's
 * text, writes the new text, sends a paste keystroke and then puts the saved text back only if it
 * was readable text; for a primary-pasting terminal it works on the primary selection instead.
 * capture_selection writes selection_marker(), sends a copy keystroke, waits and reads the result,
 * treating the marker as nothing copied. deliver_text reports a "status" event, and
 * set_clipboard_text and now_ms get small checks of their own.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "core/engine/delivery.h"
#include "core/engine/dictation_pipeline.h"
#include "support/app_rig.h"

namespace orvale {
namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;

// Builds the payload that deliver_text sends with its "status" event, in the {message, state}
// shape that payloads("status") is compared against.
Json status(const std::string& state, const std::string& message) {
  return Json{{"message", message}, {"state", state}};
}

TEST(PasteViaClipboard, SavedTextComesBackOnlyWhenItWasText) {
  struct Row {
    const char* name;
    std::optional<std::string> before;  // none: the clipboard held no text (an image)
    bool read_fails;
    std::vector<std::string> writes;
    std::optional<std::string> after;
  };
  // The restore write happens only when the saved read gave text, and an empty string counts as
  // text. When the clipboard held no text, or the read failed, the dictated text stays behind.
  const std::vector<Row> rows = {
      {"text is put back", "old text", false, {"dictated", "old text"}, "old text"},
      {"an empty text is text too", "", false, {"dictated", ""}, ""},
      {"no text stays dictated", std::nullopt, false, {"dictated"}, "dictated"},
      {"unreadable stays dictated", "old text", true, {"dictated"}, "dictated"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing::AppRig rig;
    rig.clipboard.put(row.before);
    if (row.read_fails) rig.clipboard.fail_read("no owner");
    std::optional<std::string> at_paste;
    rig.keys.on_paste([&] { at_paste = rig.clipboard.content(); });

    const Status pasted = paste_via_clipboard(rig.app, "dictated");
    ASSERT_TRUE(pasted) << pasted.message();
    EXPECT_EQ(at_paste, "dictated");
    EXPECT_EQ(rig.keys.sent(), std::vector<std::string>{"paste"});
    EXPECT_EQ(rig.clipboard.writes(), row.writes);
    // After a failed read the fake's content is not compared.
    if (!row.read_fails) {
      EXPECT_EQ(rig.clipboard.content(), row.after);
    }
    // The rig clock records a 25 ms pause and a 400 ms pause around the paste keystroke instead of
    // sleeping.
    EXPECT_EQ(rig.clock.sleeps(), (std::vector<Ms>{25ms, 400ms}));
  }
}

TEST(PasteViaClipboard, FailuresLeaveTheTextOnTheClipboard) {
  struct Row {
    const char* name;
    bool write_fails;
    bool trusted;
    bool send_fails;
    std::vector<std::string> sent;
  };
  // Each failure makes the call return a false Status. A failed write leaves the old text in
  // place, and the other two leave the dictated text on the clipboard with no keystroke recorded.
  const std::vector<Row> rows = {
      {"clipboard cannot be written", true, true, false, {}},
      {"keystrokes not allowed", false, false, false, {}},
      {"keystroke fails", false, true, true, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing::AppRig rig;
    rig.clipboard.put("old text");
    if (row.write_fails) rig.clipboard.fail_write("cannot own the clipboard");
    rig.keys.set_trusted(row.trusted);
    if (row.send_fails) rig.keys.fail_send("no XTest");

    EXPECT_FALSE(paste_via_clipboard(rig.app, "dictated"));
    EXPECT_EQ(rig.keys.sent(), row.sent);
    EXPECT_EQ(rig.clipboard.content(), row.write_fails ? "old text" : "dictated");
  }
}

// A terminal that pastes only the primary selection (xterm): the text goes there and the
// selection is put back afterwards; the clipboard is not touched.
TEST(PasteViaClipboard, APrimaryPastingTerminalGetsThePrimarySelection) {
  struct Row {
    const char* name;
    std::optional<std::string> before;
    std::vector<std::string> writes;
    std::optional<std::string> after;
  };
  const std::vector<Row> rows = {
      {"the selected text comes back", "selected in the terminal", {"dictated", "selected in the terminal"},
       "selected in the terminal"},
      {"nothing selected keeps the text", std::nullopt, {"dictated"}, "dictated"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing::AppRig rig;
    // When the front application pastes from the primary selection, the keystroke becomes "paste
    // primary" and only the primary selection is written and restored.
    rig.keys.set_front_selection(Selection::primary);
    rig.clipboard.put("old text");
    rig.clipboard.put(row.before, Selection::primary);
    std::optional<std::string> at_paste;
    rig.keys.on_paste([&] { at_paste = rig.clipboard.content(Selection::primary); });

    const Status pasted = paste_via_clipboard(rig.app, "dictated");
    ASSERT_TRUE(pasted) << pasted.message();
    EXPECT_EQ(at_paste, "dictated");
    EXPECT_EQ(rig.keys.sent(), std::vector<std::string>{"paste primary"});
    EXPECT_EQ(rig.clipboard.writes(Selection::primary), row.writes);
    EXPECT_EQ(rig.clipboard.content(Selection::primary), row.after);
    EXPECT_TRUE(rig.clipboard.writes().empty());
    EXPECT_EQ(rig.clipboard.content(), "old text");
  }
}

TEST(DeliverText, DoneOrLeftOnTheClipboard) {
  {
    testing::AppRig rig;
    rig.clipboard.put("old text");
    deliver_text(rig.app, "hello world");
    // On success the status is "done" with an empty message and the user's clipboard comes back.
    // Without trusted keystrokes the message is "clipboard" and the text is left on the clipboard.
    EXPECT_EQ(rig.events.payloads("status"), std::vector<Json>{status("done", "")});
    EXPECT_EQ(rig.clipboard.content(), "old text");
  }
  {
    testing::AppRig rig;
    rig.clipboard.put("old text");
    rig.keys.set_trusted(false);
    deliver_text(rig.app, "hello world");
    EXPECT_EQ(rig.events.payloads("status"), std::vector<Json>{status("done", "clipboard")});
    EXPECT_EQ(rig.clipboard.content(), "hello world");
  }
}

TEST(CaptureSelection, ReadsTheCopyAndPutsTheClipboardBack) {
  // The expected marker is built from the process id, so selection_marker() should differ between
  // running processes.
  const std::string marker = "\u2063orva" + std::to_string(::getpid());
  EXPECT_EQ(selection_marker(), marker);

  struct Row {
    const char* name;
    std::optional<std::string> before;
    std::optional<std::string> copied;  // what the front application copies; none: nothing
    bool copies_no_text;                // it copies something that is not text
    std::string selection;
    std::optional<std::string> after;
  };
  // The marker is on the clipboard when the copy keystroke fires. If it is still there afterwards,
  // or the copy equals it or holds no text, the selection is empty. The saved text is restored
  // only when there was text to save.
  const std::vector<Row> rows = {
      {"selected text", "old text", "the selection", false, "the selection", "old text"},
      {"nothing copied", "old text", std::nullopt, false, "", "old text"},
      {"the marker itself counts as none", "old text", marker, false, "", "old text"},
      {"no saved text keeps the copy", std::nullopt, "the selection", false, "the selection", "the selection"},
      {"the copy holds no text", "old text", std::nullopt, true, "", "old text"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing::AppRig rig;
    rig.clipboard.put(row.before);
    std::optional<std::string> at_copy;
    rig.keys.on_copy([&] {
      at_copy = rig.clipboard.content();
      // Putting nullopt stands for copied content that is not text.
      if (row.copied || row.copies_no_text) rig.clipboard.put(row.copied);
    });

    auto selection = capture_selection(rig.app);
    ASSERT_TRUE(selection) << selection.message();
    EXPECT_EQ(*selection, row.selection);
    EXPECT_EQ(at_copy, marker);
    EXPECT_EQ(rig.keys.sent(), std::vector<std::string>{"copy"});
    EXPECT_EQ(rig.clipboard.content(), row.after);
    // A single 250 ms pause sits between the copy keystroke and the read.
    EXPECT_EQ(rig.clock.sleeps(), std::vector<Ms>{250ms});
  }
}

// In a terminal whose selected text is the primary selection nothing is typed: a copy
// keystroke would interrupt its program.
TEST(CaptureSelection, APrimaryTerminalsSelectionIsReadWithoutAKeystroke) {
  struct Row {
    const char* name;
    std::optional<std::string> primary;
    bool front_owns;  // the terminal in front owns the primary selection
    std::string selection;
  };
  // The primary selection is used only when the front terminal owns it; otherwise the result is
  // empty. Either way no keystroke is sent and nothing is written.
  const std::vector<Row> rows = {
      {"selected text", "ls -l", true, "ls -l"},
      {"nothing selected", std::nullopt, true, ""},
      // Selected in another window: not the terminal's selection.
      {"selected elsewhere", "a line of another window", false, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing::AppRig rig;
    rig.keys.set_front_selection(Selection::primary);
    rig.keys.set_front_owns_primary(row.front_owns);
    rig.clipboard.put("old text");
    rig.clipboard.put(row.primary, Selection::primary);
    auto selection = capture_selection(rig.app);
    ASSERT_TRUE(selection) << selection.message();
    EXPECT_EQ(*selection, row.selection);
    EXPECT_TRUE(rig.keys.sent().empty());
    EXPECT_TRUE(rig.clipboard.writes().empty());
    EXPECT_TRUE(rig.clipboard.writes(Selection::primary).empty());
    EXPECT_EQ(rig.clipboard.content(), "old text");
  }
  // In this path a failed read of the primary selection makes the capture fail.
  testing::AppRig rig;
  rig.keys.set_front_selection(Selection::primary);
  rig.clipboard.fail_read("no answer");
  EXPECT_FALSE(capture_selection(rig.app));
}

TEST(CaptureSelection, FailuresPutTheSavedTextBack) {
  {
    testing::AppRig rig;
    rig.clipboard.put("old text");
    rig.keys.set_trusted(false);
    EXPECT_FALSE(capture_selection(rig.app));
    EXPECT_TRUE(rig.keys.sent().empty());
    EXPECT_EQ(rig.clipboard.content(), "old text");
  }
  {
    testing::AppRig rig;
    rig.clipboard.put("old text");
    rig.keys.fail_send("no XTest");
    EXPECT_FALSE(capture_selection(rig.app));
    EXPECT_EQ(rig.clipboard.content(), "old text");
  }
  {
    testing::AppRig rig;
    rig.clipboard.fail_write("cannot own the clipboard");
    EXPECT_FALSE(capture_selection(rig.app));
    EXPECT_TRUE(rig.keys.sent().empty());
  }
}

TEST(SetClipboardText, WritesOrSaysWhy) {
  testing::AppRig rig;
  EXPECT_TRUE(set_clipboard_text(rig.app, "copied"));
  EXPECT_EQ(rig.clipboard.content(), "copied");
  rig.clipboard.fail_write("cannot own the clipboard");
  auto failed = set_clipboard_text(rig.app, "again");
  ASSERT_FALSE(failed);
  // The failure's message is the clipboard's own reason, passed through unchanged.
  EXPECT_EQ(failed.message(), "cannot own the clipboard");
}

TEST(NowMs, IsNeverBeforeTheEpoch) {
  // now_ms must be no earlier than a system_clock reading taken just before it and greater than
  // zero.
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const auto now = now_ms();
  EXPECT_GE(now, before);
  EXPECT_GT(now, 0);
}

}  // namespace
}  // namespace orvale
