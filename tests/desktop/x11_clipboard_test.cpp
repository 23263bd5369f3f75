// The X11 clipboard against a private Xvfb, with xclip as the other process.

#include <gtest/gtest.h>

#include "platform/linux/x11/x11_clipboard.h"
#include "platform/linux/x11/x11_display.h"
#include "x11_session.h"

namespace orvale {
namespace {

using namespace std::chrono_literals;
using testing::wait_until;
using testing::XSession;

struct ClipboardTest : ::testing::Test {
  XSession x{false};
  std::unique_ptr<X11Clipboard> clipboard;

  void SetUp() override {
    ASSERT_EQ(x.failure(), "");
    clipboard = std::make_unique<X11Clipboard>(x.display());
  }

  // What another process reads; "<status N>" when xclip fails.
  std::string xclip_out(const std::string& target = "") {
    std::vector<std::string> args = {"xclip", "-o", "-selection", "clipboard"};
    if (!target.empty()) args.insert(args.end(), {"-t", target});
    std::string out;
    const int status = x.run(args, &out);
    return status == 0 ? out : "<status " + std::to_string(status) + ">";
  }
  // Another process takes the clipboard with `text` and serves it in the background (xclip
  // claims it after going to the background, so wait until it serves).
  void xclip_in(const std::string& text) {
    ASSERT_EQ(x.run({"xclip", "-i", "-selection", "clipboard"}, nullptr, text), 0);
    ASSERT_TRUE(wait_until([&] { return xclip_out("UTF8_STRING") == text; }));
  }
  std::optional<std::string> read(Selection which = Selection::clipboard) {
    auto text = clipboard->read_text(which);
    EXPECT_TRUE(text.ok()) << text.message();
    return text.ok() ? *text : std::optional<std::string>("<error>");
  }
};

TEST_F(ClipboardTest, WrittenTextIsServedToOtherProcesses) {
  const std::string text = "Grüße, мир 👋\nzweite Zeile";
  ASSERT_TRUE(clipboard->write_text(text).ok());
  EXPECT_EQ(xclip_out("UTF8_STRING"), text);
  EXPECT_EQ(xclip_out("text/plain;charset=utf-8"), text);
  // Again: the text stays served.
  EXPECT_EQ(xclip_out("UTF8_STRING"), text);
  const std::string targets = xclip_out("TARGETS");
  for (const char* target : {"TARGETS", "UTF8_STRING", "STRING", "TEXT"}) EXPECT_NE(targets.find(target), std::string::npos) << targets;
  // Latin-1 for old clients; what it cannot hold becomes "?".
  EXPECT_EQ(xclip_out("STRING"), "Gr\xFC\xDF" "e, ??? ?\nzweite Zeile");
  // Our own read comes from memory.
  EXPECT_EQ(read(), text);
}

TEST_F(ClipboardTest, AnotherClientTakesTheClipboardOver) {
  ASSERT_TRUE(clipboard->write_text("ours").ok());
  xclip_in("theirs");
  EXPECT_EQ(read(), "theirs");
  EXPECT_EQ(xclip_out("UTF8_STRING"), "theirs");
  // And back: writing again takes it from xclip.
  ASSERT_TRUE(clipboard->write_text("ours again").ok());
  EXPECT_EQ(xclip_out("UTF8_STRING"), "ours again");
}

// The primary selection is a selection of its own: writing one leaves the other as it was.
TEST_F(ClipboardTest, ThePrimarySelectionIsServedAndReadBesideTheClipboard) {
  xclip_in("copied");
  ASSERT_TRUE(clipboard->write_text("for xterm", Selection::primary).ok());
  std::string primary;
  ASSERT_EQ(x.run({"xclip", "-o", "-selection", "primary"}, &primary), 0);
  EXPECT_EQ(primary, "for xterm");
  EXPECT_EQ(read(), "copied");
  EXPECT_EQ(read(Selection::primary), "for xterm");

  // Another client selects text: it owns the primary selection, our clipboard text stays.
  ASSERT_TRUE(clipboard->write_text("ours").ok());
  ASSERT_EQ(x.run({"xclip", "-i", "-selection", "primary"}, nullptr, "selected"), 0);
  ASSERT_TRUE(wait_until([&] { return read(Selection::primary) == "selected"; }));
  EXPECT_EQ(xclip_out("UTF8_STRING"), "ours");
}

TEST_F(ClipboardTest, ReadsTextOfEveryLength) {
  EXPECT_EQ(read(), std::nullopt);  // nobody owns it
  xclip_in("héllo");
  EXPECT_EQ(read(), "héllo");
  // Texts past the request size come in parts.
  std::string large;
  for (int i = 0; large.size() < 5'000'000; ++i) large += "line " + std::to_string(i) + " ünïcode\n";
  xclip_in(large);
  const auto got = read();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->size(), large.size());
  EXPECT_TRUE(*got == large);
}

TEST_F(ClipboardTest, AnOwnerThatNeverAnswersTimesOut) {
  X11Clipboard quick(x.display(), 300ms);
  // A client that takes the selection and never reads its events.
  DisplayPtr silent = open_display(x.display());
  const Window window = XCreateSimpleWindow(silent.get(), DefaultRootWindow(silent.get()), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(silent.get(), XInternAtom(silent.get(), "CLIPBOARD", False), window, CurrentTime);
  XSync(silent.get(), False);
  const auto text = quick.read_text();
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.message(), "The clipboard's owner did not answer in time.");
  // Writing still works, and takes the clipboard from it.
  ASSERT_TRUE(quick.write_text("mine").ok());
  EXPECT_EQ(xclip_out("UTF8_STRING"), "mine");
}

TEST(X11ClipboardWithoutDisplay, EveryCallFails) {
  X11Clipboard clipboard(":987");
  EXPECT_FALSE(clipboard.read_text().ok());
  EXPECT_FALSE(clipboard.write_text("x").ok());
}

}  // namespace
}  // namespace orvale
