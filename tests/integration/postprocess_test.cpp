/*
 * These tests call postprocess_text against the polish endpoint, with dictionary entries and
 * snippets stored in the history database. A snippet matching the whole text is the result at
 * once. Otherwise snippets become [[Sn]] placeholders, and a rewrite is asked for when polish is
 * on, cleanup is not "none" and at least four words remain. The text is sent with the dictionary's
 * terms, and a placeholder lost in the reply brings back the text before the rewrite. A
 * translation takes the rewrite's place and reports failure as a status; failed or blank rewrites
 * fall back silently to the text with dictionary replacements applied.
 */
#include <gtest/gtest.h>

#include "core/engine/postprocess.h"
#include "engine_rig.h"

namespace orvale {
namespace {

using namespace std::chrono_literals;
using testing::json_reply;
using testing::status_of;

// Both rewrites and translations go to this path; a request's "translate" field tells them apart.
constexpr const char* kPolish = "/api/dictation/app/polish";

class PostprocessTest : public testing::EngineRig {
 protected:
  PostprocessTest() {
    settings = settings_default();
    settings.polish = true;
    settings.cleanup = "medium";
    settings.translate_to = "";
    // "email" and "work" have styles; any other category, such as "ai", falls back to "casual".
    settings.styles = {{"email", "formal"}, {"work", "concise"}};
  }

  std::string run(const std::string& text, const std::string& category = "work") {
    // "Slack" is always the target app; it comes back as the request's "app" field.
    return postprocess_text(rig.app, text, kToken, settings, "Slack", category);
  }

  // Each call replaces the earlier reply for all later requests.
  void reply(const std::string& text) { server.server.on("POST", kPolish, json_reply(200, Json{{"text", text}})); }

  std::vector<Json> polishes() const { return bodies("app/polish"); }

  Settings settings;
};

// Whole-text snippet matching ignores case, surrounding spaces and punctuation: "  my, ADDRESS!! "
// still matches "my address".
TEST_F(PostprocessTest, AWholeTextSnippetIsTheResultAndNothingElseHappens) {
  add_entry(true, "my address", "1 Main St,\n Springfield");
  add_entry(false, "Main", "MAIN");
  reply("rewritten");
  // The replacement comes back verbatim: the dictionary entry does not turn its "Main" into
  // "MAIN", and no request is sent even with a translation set.
  EXPECT_EQ(run("My address."), "1 Main St,\n Springfield");
  EXPECT_EQ(run("  my, ADDRESS!! "), "1 Main St,\n Springfield");
  settings.translate_to = "de";
  EXPECT_EQ(run("my address"), "1 Main St,\n Springfield");
  EXPECT_TRUE(polishes().empty());
}

TEST_F(PostprocessTest, SnippetsArePlaceholdersDuringTheRewrite) {
  add_entry(true, "my address", "1 Main St");
  // Newer entries come first in the list, so this one gets number 1 and "my address" number 2.
  add_entry(true, "sign off", "Best, Ana");  // newer: replaced first
  struct Row {
    const char* name;
    std::string text;
    std::string rewrite;
    std::string sent;  // the working text; "" when no rewrite is asked for
    std::string expected;
  };
  // A matched phrase becomes " [[Sn]] " with a space on each side, so "send my address now please"
  // is sent as "send  [[S1]]  now please". When every placeholder survives the rewrite, each is
  // swapped back. When one is missing or altered, as "[[ S1 ]]" is, the placeholders in the text
  // before the rewrite are restored instead, double spaces and all. "My address is" trims to
  // "[[S1]]  is": two words, too few for a rewrite.
  const std::vector<Row> rows = {
      {"kept by the rewrite", "send my address now please", "Send  [[S1]]  now, please.",
       "send  [[S1]]  now please", "Send  1 Main St  now, please."},
      {"dropped by the rewrite: the text before it is restored", "send my address now please",
       "Send it now, please.", "send  [[S1]]  now please", "send  1 Main St  now please"},
      {"altered by the rewrite", "send my address now please", "Send [[ S1 ]] now.", "send  [[S1]]  now please",
       "send  1 Main St  now please"},
      {"numbered in list order", "my address then sign off ok", "[[S2]] then [[S1]] ok",
       "[[S2]]  then  [[S1]]  ok", "1 Main St then Best, Ana ok"},
      {"leading placeholder trimmed, too few words", "My address is", "", "", "1 Main St  is"},
      {"punctuation must match in a phrase", "my-address is here now", "Rewritten here now.",
       "my-address is here now", "Rewritten here now."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    reply(row.rewrite);
    // Requests pile up across rows, so each row compares against the count before it.
    const auto before = polishes().size();
    EXPECT_EQ(run(row.text), row.expected);
    const auto sent = polishes();
    if (row.sent.empty()) {
      EXPECT_EQ(sent.size(), before);
    } else {
      ASSERT_EQ(sent.size(), before + 1);
      EXPECT_EQ(sent.back()["text"], row.sent);
    }
  }
}

TEST_F(PostprocessTest, WhenARewriteIsAskedFor) {
  struct Row {
    const char* name;
    std::string text;
    bool polish;
    std::string cleanup;
    bool asked;
  };
  // Four words are the threshold, with tabs, no-break spaces and newlines all separating words;
  // cleanup is compared exactly, so only lowercase "none" turns the rewrite off.
  const std::vector<Row> rows = {
      {"three words", "one two three", true, "medium", false},
      {"four words", "one two three four", true, "medium", true},
      {"four words across white space", " one\ttwo\u00a0three\nfour ", true, "medium", true},
      {"polish off", "one two three four", false, "medium", false},
      {"cleanup none", "one two three four", true, "none", false},
      {"cleanup None is not none", "one two three four", true, "None", true},
  };
  reply("Rewritten.");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    settings.polish = row.polish;
    settings.cleanup = row.cleanup;
    const auto before = polishes().size();
    EXPECT_EQ(run(row.text), row.asked ? "Rewritten." : row.text);
    EXPECT_EQ(polishes().size(), before + (row.asked ? 1 : 0));
  }
}

TEST_F(PostprocessTest, TheRewriteRequestCarriesStyleTermsAndLevel) {
  // An empty replacement makes a vocabulary term; for "gonna" the term sent is its replacement,
  // "going to".
  add_entry(false, "kestrune", "");
  add_entry(false, "gonna", "going to");
  reply("  Spaced reply.  ");
  // The reply is used as it came, surrounding spaces included, and the text sent still says
  // "gonna": the dictionary is not applied before the rewrite.
  EXPECT_EQ(run("we are gonna ship it", "work"), "  Spaced reply.  ");  // used as it came
  EXPECT_EQ(run("we are gonna ship it", "ai"), "  Spaced reply.  ");
  const auto sent = polishes();
  ASSERT_EQ(sent.size(), 2u);
  // Terms go newest first, level is the cleanup setting, style comes from the category and
  // translate stays "" when there is no translation.
  EXPECT_EQ(sent[0], (Json{{"app", "Slack"},
                           {"dictionary", {"going to", "kestrune"}},
                           {"level", "medium"},
                           {"style", "concise"},
                           {"text", "we are gonna ship it"},
                           {"translate", ""}}));
  EXPECT_EQ(sent[1]["style"], "casual");  // no style for the category
}

// Each failure returns the text with the dictionary applied ("gonna" to "going to") and sends no
// status.
TEST_F(PostprocessTest, AFailedOrBlankRewriteKeepsTheTextSilently) {
  add_entry(false, "gonna", "going to");
  const std::string text = "we are gonna ship it";
  struct Row {
    const char* name;
    testing::StandinReply reply;
  };
  const std::vector<Row> rows = {
      {"blank", json_reply(200, Json{{"text", " \n "}})},
      {"no text", json_reply(200, Json{{"other", 1}})},
      {"refused", json_reply(400, Json{{"error", "no"}})},
      {"server error", json_reply(503, Json::object())},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    server.server.on("POST", kPolish, row.reply);
    EXPECT_EQ(run(text), "we are going to ship it");
  }
  EXPECT_TRUE(statuses().empty());
}

TEST_F(PostprocessTest, ARewriteThatTakesTooLongIsAbandoned) {
  // A held reply never comes within 100 ms, so the input is returned unchanged; it has no
  // dictionary entries to apply.
  rig.app.timings.rewrite_limit = 100ms;
  auto held = json_reply(200, Json{{"text", "late"}});
  held.held = true;
  server.server.on("POST", kPolish, held);
  EXPECT_EQ(run("one two three four"), "one two three four");
  EXPECT_TRUE(statuses().empty());
  server.server.release();
  // The abandoned request must end before the process does.
  EXPECT_TRUE(shared_runtime().wait_idle(std::chrono::seconds(30)));
}

TEST_F(PostprocessTest, TranslationInsteadOfTheRewrite) {
  // The language is trimmed to "de" when sent; cleanup "none" does not stop a translation, and the
  // level is sent as "light".
  settings.translate_to = " de ";
  settings.cleanup = "none";
  reply("Hallo  ");
  // The category "email" gives the style "formal", and one word is enough to translate.
  EXPECT_EQ(run("hello", "email"), "Hallo  ");
  const auto sent = polishes();
  ASSERT_EQ(sent.size(), 1u);  // no rewrite after it, and one word is enough
  EXPECT_EQ(sent[0]["translate"], "de");
  EXPECT_EQ(sent[0]["level"], "light");
  EXPECT_EQ(sent[0]["style"], "formal");
  EXPECT_TRUE(statuses().empty());

  settings.cleanup = "high";
  (void)run("hello");
  EXPECT_EQ(polishes().back()["level"], "high");
}

TEST_F(PostprocessTest, AFailedTranslationSaysSoAndKeepsTheText) {
  settings.translate_to = "fr";
  struct Row {
    const char* name;
    testing::StandinReply reply;
  };
  auto held = json_reply(200, Json{{"text", "trop tard"}});
  held.held = true;
  const std::vector<Row> rows = {
      {"blank", json_reply(200, Json{{"text", "   "}})},
      {"server error", json_reply(500, Json::object())},
      {"refused", json_reply(401, Json{{"code", "signed_out"}, {"error", "x"}})},
      {"too slow", held},
  };
  // The translation has its own time limit, separate from rewrite_limit; the held row depends on
  // it.
  rig.app.timings.translate_limit = 100ms;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    rig.events.clear();
    server.server.on("POST", kPolish, row.reply);
    EXPECT_EQ(run("good morning everybody out there"), "good morning everybody out there");
    // Blank, 5xx, 401 and too slow all give the same "translate_failed" error status and leave the
    // text unchanged.
    EXPECT_EQ(statuses(), std::vector<Json>{status_of("error", "translate_failed")});
  }
  server.server.release();
  // The abandoned request must end before the process does.
  EXPECT_TRUE(shared_runtime().wait_idle(std::chrono::seconds(30)));
  // The 401 with code "signed_out" came from a translation, and the device token is still in the
  // keychain afterwards.
  EXPECT_TRUE(rig.keychain.stored("Orvale", "device-token").has_value());  // not a session refusal
}

TEST_F(PostprocessTest, NothingToTranslateAsksNothing) {
  settings.translate_to = "de";
  // Whitespace-only text is returned as is: no request and no error status.
  EXPECT_EQ(run("   "), "   ");
  EXPECT_TRUE(polishes().empty());
  EXPECT_TRUE(statuses().empty());
}

// Dictionary matching, as these cases show, ignores case, "Gonna" included, and respects word
// edges, so "gonnabe" stays. Replacements go in literally ("$1 and \\1"), and metacharacters in a
// phrase are literal too: "a.b" does not match "axb", and "\\Qx\\E" matches itself even right
// after a letter. Case folding covers "ÉCOLE" against "école". An empty replacement leaves the
// word in place.
TEST_F(PostprocessTest, DictionaryReplacementsAreLiteral) {
  settings.polish = false;
  add_entry(false, "gonna", "going to");
  add_entry(false, "price", "$1 and \\1");
  add_entry(false, "c++", "C plus plus");
  add_entry(false, "a.b", "dot");
  add_entry(false, "\\Qx\\E", "quoted");
  add_entry(false, "ÉCOLE", "school");
  add_entry(false, "vocabulary", "");
  EXPECT_EQ(run("Gonna pay the price, gonna, gonnabe"), "going to pay the $1 and \\1, going to, gonnabe");
  // A phrase ending in punctuation needs a word character or the end of the text after it.
  EXPECT_EQ(run("c++ and c++"), "c++ and C plus plus");
  EXPECT_EQ(run("axb and a.b"), "axb and dot");
  EXPECT_EQ(run("say\\Qx\\E now"), "sayquoted now");
  EXPECT_EQ(run("à l'école"), "à l'school");
  EXPECT_EQ(run("vocabulary stays"), "vocabulary stays");
}

TEST_F(PostprocessTest, AtMostThreeHundredTermsGoToTheServer) {
  // An 81-character term, and the oldest entry, so it is left out for its length as well as its
  // age.
  add_entry(false, "long", std::string(81, 'x'));  // oldest of all, and too long anyway
  // 302 entries in all: the 300 newest, w300 down to w1, are sent, and w0 and "long" are not.
  for (int i = 0; i < 301; ++i) add_entry(false, "w" + std::to_string(i), "");
  reply("ok");
  (void)run("one two three four");
  const auto sent = polishes();
  ASSERT_EQ(sent.size(), 1u);
  const auto& terms = sent[0]["dictionary"];
  ASSERT_EQ(terms.size(), 300u);
  EXPECT_EQ(terms.front(), "w300");  // newest first
  EXPECT_EQ(terms.back(), "w1");     // the oldest short one, w0, is left out
}

}  // namespace
}  // namespace orvale
