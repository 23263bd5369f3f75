// The embedded configuration: the front-end files as built into the program, the pages' policy
// and the overlay's placement.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/linux/gtk/app_context.h"
#include "platform/linux/gtk/web_windows.h"

namespace orvale {
namespace {

// Reads a source front-end file as raw bytes from the ui folder next to the tests. A file that
// cannot be opened reads as an empty string, so the comparison then fails instead of throwing.
std::string ui_file(const std::string& name) {
  std::ifstream in(std::filesystem::path(ORVALE_DESKTOP_TEST_DIR) / "../../ui" / name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each file's path without its leading slash names its source file, e.g. "/app.js" becomes
// "app.js". A stored size below the decompressed size shows the data was kept compressed.
TEST(ShellContext, EmbedsTheTenPagesFilesByteForByte) {
  const AppContext context = build_context();
  std::vector<std::string> paths;
  for (const auto& file : context.files) {
    paths.push_back(file.path);
    auto text = decompress(file);
    ASSERT_TRUE(text.ok()) << file.path;
    EXPECT_EQ(*text, ui_file(std::string(file.path).substr(1))) << file.path;
    EXPECT_LT(file.brotli_size, text->size()) << file.path;
  }
  // Exactly these ten paths, in any order, with no extra files.
  EXPECT_THAT(paths, ::testing::UnorderedElementsAre("/index.html", "/app.js", "/style.css", "/pill.html", "/terms.js",
                                                     "/i18n.js", "/i18n-more.js", "/i18n-setup.js", "/i18n-extra.js",
                                                     "/i18n-v05.js"));
  EXPECT_EQ(find_embedded_file("/index.html")->mime_type, std::string("text/html"));
  EXPECT_EQ(find_embedded_file("/app.js")->mime_type, std::string("text/javascript"));
  // The lookup is an exact match: a missing slash, the bare root, a parent-folder path, a query
  // string and a case change each find nothing.
  for (const char* missing : {"index.html", "/", "/../ui/index.html", "/index.html?x", "/INDEX.HTML"})
    EXPECT_EQ(find_embedded_file(missing), nullptr) << missing;
}

// Bytes that are not valid compressed data must come back as a failed result.
TEST(ShellContext, DamagedDataIsAnErrorNotACrash) {
  const unsigned char garbage[] = {0xff, 0x00, 0x13, 0x37};
  const EmbeddedFile broken{"/broken.js", "text/javascript", garbage, sizeof garbage};
  EXPECT_FALSE(decompress(broken).ok());
}

TEST(ShellContext, PolicyAdmitsExactlyTheOverlaysInlineScript) {
  const std::string pill = ui_file("pill.html");
  // The 8 skips the "<script>" tag itself, so only the text between the tags is hashed.
  const auto open = pill.find("<script>") + 8;
  const std::string script = pill.substr(open, pill.find("</script>") - open);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(script.data()), script.size(), digest);
  // A 32-byte digest encodes to 44 base64 characters plus a terminator, which fits in 64.
  unsigned char encoded[64] = {};
  EVP_EncodeBlock(encoded, digest, sizeof digest);

  const AppContext context = build_context();
  // Only same-origin scripts and the one inline script with this hash may run. Any edit to
  // pill.html's script changes the expected policy, and the built program must follow it.
  EXPECT_EQ(context.content_security_policy,
            "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; media-src 'self' data:; "
            "script-src 'self' 'sha256-" + std::string(reinterpret_cast<char*>(encoded)) + "'");
}

TEST(ShellContext, IdentityWindowAndIcon) {
  const AppContext context = build_context();
  EXPECT_EQ(context.product_name, "Orvale");
  EXPECT_EQ(context.version, "0.5.1");
  EXPECT_EQ(context.identifier, "com.kestrune.orvale");
  EXPECT_EQ(context.main_window.label, "main");
  EXPECT_EQ(context.main_window.page, "/index.html");
  EXPECT_EQ(std::tie(context.main_window.width, context.main_window.height), std::tuple(980, 680));
  EXPECT_EQ(std::tie(context.main_window.min_width, context.main_window.min_height), std::tuple(760, 520));
  // 32 by 32 pixels times four RGBA bytes gives 4096.
  EXPECT_EQ(context.icon_rgba.size(), 4096u);
  // The mark is opaque in the middle and see-through in the corners.
  EXPECT_EQ(context.icon_rgba[(16 * 32 + 16) * 4 + 3], 255);
  // Byte 3 is the alpha of the top-left pixel.
  EXPECT_EQ(context.icon_rgba[3], 0);
}

TEST(ShellContext, OverlaySitsCentred70AboveTheBottomOfThePrimaryMonitor) {
  struct Case {
    GdkRectangle frame;
    GdkPoint at;
  };
  // The cases fit a 150 by 44 overlay. For the first, x = (1440 − 150) / 2 = 645 and y = 900 − 70
  // − 44 = 786. The third adds its frame's x of 1920. The fourth rounds 608.5 down to 608.
  const Case cases[] = {
      {{0, 0, 1440, 900}, {645, 786}},        // 2880 x 1800 physical at scale 2
      {{0, 0, 1280, 800}, {565, 686}},
      {{1920, 0, 1280, 1024}, {2485, 910}},   // right of another monitor
      {{0, 0, 1367, 768}, {608, 654}},        // odd width: half a point down
  };
  for (const auto& c : cases) {
    const GdkPoint at = pill_position(c.frame);
    // The width is printed to identify which case failed.
    EXPECT_EQ(at.x, c.at.x) << c.frame.width;
    EXPECT_EQ(at.y, c.at.y) << c.frame.width;
  }
}

}  // namespace
}  // namespace orvale
