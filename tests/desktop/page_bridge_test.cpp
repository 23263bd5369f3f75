// The page bridge in a real WebKit view: calls and answers both ways, errors, a call nobody
// answers, events, and answers that look like script.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <thread>

#include "main_loop.h"
#include "platform/linux/gtk/page_bridge.h"
#include "shell_harness.h"

namespace orvale::testing {
namespace {

// Every test builds a WebKit view whose user content manager is the bridge's own, loads a page and
// waits for the load to finish, then attaches the view to events_ so emitted events can reach it.
class PageBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Outside the shell session nothing is built, so view_ and window_ stay null and TearDown has
    // nothing to destroy.
    if (!in_shell_session()) return;
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    bridge_ = std::make_unique<PageBridge>();
    bridge_->set_handler([this](CommandCall call) { return handle(std::move(call)); });
    view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", bridge_->content_manager(), nullptr)));
    window_ = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
    webkit_web_view_load_html(view_, "<!doctype html><body>bridge</body>", "https://bridge.test/");
    ASSERT_TRUE(spin_until([&] { return !webkit_web_view_is_loading(view_); }));
    events_.add_view(view_);
  }
  void TearDown() override {
    // The "later" threads are joined first, so no delayed answer runs after the view and window
    // are gone.
    for (auto& t : threads_) t.join();
    if (window_) gtk_widget_destroy(window_);
    if (view_) g_object_unref(view_);
  }

  // Records every name it is given; returning false leaves the call unhandled, and the first test
  // expects the page to reject such a call with "Unknown command: no_such_command".
  bool handle(CommandCall call) {
    calls_.push_back(call.name);
    if (call.name == "echo") {
      call.answer(dump_compact(call.args));
    } else if (call.name == "text") {
      call.answer(dump_compact(Json(call.args["text"].get<std::string>())));
    } else if (call.name == "refuse") {
      call.answer(fail("Not found."));
    } else if (call.name == "drop") {
      // Taken, never answered.
    } else if (call.name == "later") {
      // The answer is moved into a thread and given 50 ms later off the main thread; the string
      // "42" is JSON text, and the page receives the number 42.
      threads_.emplace_back([answer = std::move(call.answer)] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        answer(std::string("42"));
      });
    } else {
      return false;
    }
    return true;
  }

  // Runs `body` as an async function in the page (args as named parameters); its value as JSON.
  Json run(const char* body, const Json& args = Json::object()) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    // Every argument goes to the page as a string, so structured arguments travel as dumped JSON
    // that the script parses itself.
    for (const auto& [key, value] : args.items())
      g_variant_builder_add(&builder, "{sv}", key.c_str(), g_variant_new_string(value.get<std::string>().c_str()));
    struct Outcome {
      bool done = false;
      Json value;
    } outcome;
    // The page is addressed at -1 as its world size length; the callback fills outcome, and
    // spin_until keeps the main context running until it has.
    webkit_web_view_call_async_javascript_function(
        view_, body, -1, g_variant_builder_end(&builder), nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          auto* out = static_cast<Outcome*>(data);
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
          if (value) {
            char* json = jsc_value_to_json(value, 0);
            // Text that cannot be parsed becomes a discarded JSON value, since parsing is told not
            // to throw.
            out->value = json ? Json::parse(json, nullptr, false) : Json();
            g_free(json);
            g_object_unref(value);
          } else {
            // A failed script becomes {"script_error": message}, so it shows up as a mismatch in
            // the comparison instead of stopping the test.
            out->value = Json{{"script_error", error ? error->message : "?"}};
            if (error) g_error_free(error);
          }
          out->done = true;
        },
        &outcome);
    EXPECT_TRUE(spin_until([&] { return outcome.done; }));
    return outcome.value;
  }

  std::unique_ptr<PageBridge> bridge_;
  PageEvents events_;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
  std::vector<std::string> calls_;
  std::vector<std::thread> threads_;
};

// Both outcomes of invoke become data: {ok: value} on success, or the thrown value with its
// typeof, which lets the tests check that rejections are plain strings.
constexpr const char* kSettle =
    "try { return { ok: await window.orvale.invoke(name, JSON.parse(args)) }; }"
    "catch (e) { return { type: typeof e, error: e }; }";

TEST_F(PageBridgeTest, AnswersAndErrorsReachThePageAsTheContractSays) {
  RUN_IN_SESSION();
  // Mixed types, a null in a list and a nested number check that arguments come back unchanged.
  const Json args = {{"list", {1, "two", nullptr, true}}, {"nested", {{"k", 1.5}}}};
  EXPECT_EQ(run(kSettle, {{"name", "echo"}, {"args", args.dump()}}), (Json{{"ok", args}}));

  const Json refused = run(kSettle, {{"name", "refuse"}, {"args", "{}"}});
  EXPECT_EQ(refused, (Json{{"type", "string"}, {"error", "Not found."}}));

  const Json unknown = run(kSettle, {{"name", "no_such_command"}, {"args", "{}"}});
  EXPECT_EQ(unknown, (Json{{"type", "string"}, {"error", "Unknown command: no_such_command"}}));

  const Json dropped = run(kSettle, {{"name", "drop"}, {"args", "{}"}});
  EXPECT_EQ(dropped, (Json{{"type", "string"}, {"error", "The command ended without an answer."}}));

  EXPECT_EQ(run(kSettle, {{"name", "later"}, {"args", "{}"}}), (Json{{"ok", 42}}));
  // Missing arguments arrive as an empty object.
  EXPECT_EQ(run("return await window.orvale.invoke('echo');"), Json::object());
}

TEST_F(PageBridgeTest, AnswersThatLookLikeScriptArriveAsData) {
  RUN_IN_SESSION();
  // Each text would end a script tag, close a string literal or hold line separators U+2028 and
  // U+2029, yet each must arrive as exactly the same string.
  for (const char* text : {"</script><script>window.hit = 1</script>", "\"); alert(1); (\"", "'\\u2028\\u2029\n",
                           "ünïcödé \xe2\x80\xa8"}) {
    const Json got = run(kSettle, {{"name", "text"}, {"args", Json{{"text", text}}.dump()}});
    EXPECT_EQ(got, (Json{{"ok", text}})) << text;
  }
  // window.hit still undefined shows that none of the markup in the answers ran.
  EXPECT_EQ(run("return window.hit === undefined;"), true);
}

TEST_F(PageBridgeTest, ArgumentsThatCannotBeSentRejectAtOnce) {
  RUN_IN_SESSION();
  // A cyclic object cannot be turned into JSON, so invoke rejects in the page; an empty calls_
  // shows nothing reached the handler.
  const Json got = run(
      "const a = {}; a.self = a;"
      "try { await window.orvale.invoke('echo', a); return 'resolved'; } catch (e) { return typeof e; }");
  EXPECT_EQ(got, "string");
  EXPECT_THAT(calls_, ::testing::IsEmpty());
}

TEST_F(PageBridgeTest, EventsReachEveryListenerUntilItUnsubscribes) {
  RUN_IN_SESSION();
  // The second status listener throws; the count of 2 below shows the other listeners were still
  // called.
  run("window.got = []; window.stop = window.orvale.listen('status', (p) => window.got.push(p));"
      "window.orvale.listen('status', () => { throw new Error('a broken listener'); });"
      "window.orvale.listen('level', (p) => window.got.push(['level', p]));");
  const Json payload = {{"message", "</script>\"); alert(1); (\""}, {"state", "listening"}};
  events_.emit("status", payload);
  events_.emit("level", 0.5);
  ASSERT_TRUE(spin_until([&] { return run("return window.got.length;") == 2; }));
  EXPECT_EQ(run("return window.got;"), (Json{payload, {"level", 0.5}}));

  // Only the first status listener is removed; the next status emit adds nothing, and the level
  // emit adds the third entry.
  run("window.stop();");
  events_.emit("status", payload);
  events_.emit("level", 1);
  ASSERT_TRUE(spin_until([&] { return run("return window.got.length;") == 3; }));
  EXPECT_EQ(run("return window.got[2];"), (Json{"level", 1}));
}

TEST_F(PageBridgeTest, ThePageCannotReplaceTheInterface) {
  RUN_IN_SESSION();
  // Whether the assignments throw or are ignored, invoke must still be a function afterwards.
  EXPECT_EQ(run("try { window.orvale = {}; } catch (e) {} window.orvale.invoke = null;"
                "return typeof window.orvale.invoke;"),
            "function");
}

}  // namespace
}  // namespace orvale::testing
