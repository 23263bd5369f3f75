#pragma once
// The pages' only way to the core: `window.orvale.invoke(name, args)` and
// `window.orvale.listen(name, handler)`, injected before any page script.
//
// invoke posts its name and JSON-encoded arguments as one string to a script-message handler
// with reply; the call is handed over as a CommandCall and gets exactly one reply, carried to the
// main thread: the answer's JSON text, which the page parses (never evaluates), or an error
// message, with which the promise rejects as a plain string. A name the handler does not take is
// answered "Unknown command: <name>"; a call dropped without an answer is answered with an error.

#include <webkit2/webkit2.h>

#include <functional>
#include <mutex>
#include <vector>

#include "core/commands/command_call.h"
#include "core/platform/event_sink.h"

namespace orvale {

// Takes one call; false when it does not know the name (the call is then not answered).
using CallHandler = std::function<bool(CommandCall)>;

// The injected script.
const char* bridge_script();

class PageBridge {
 public:
  PageBridge();
  ~PageBridge();
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // Shared by every view of the program, so every page gets the interface.
  WebKitUserContentManager* content_manager() const { return manager_; }
  // Until set, every call is answered as unknown. Main thread only.
  void set_handler(CallHandler handler) { handler_ = std::move(handler); }

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);

  WebKitUserContentManager* manager_;
  CallHandler handler_;
};

// Events to every registered view: a small dispatcher call in each page, the payload passed as
// JSON text in the call's arguments (data, never script text).
class PageEvents final : public EventSink {
 public:
  // Main thread only; the view must outlive this sink or be removed first.
  void add_view(WebKitWebView* view);
  // From any thread; carried out on the main thread in the order of the calls.
  void emit(std::string_view name, const Json& payload) override;

 private:
  std::mutex mutex_;
  std::vector<WebKitWebView*> views_;
};

}  // namespace orvale
