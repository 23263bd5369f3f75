/*
 * Connects pages to command handlers. The constructor puts the injected script and a message
 * handler with reply on one content manager. Each message becomes a CommandCall whose answer goes
 * through a shared PendingReply, which replies on the main thread. PageEvents pushes named events
 * to all registered views through the page-side dispatcher.
 */
#include "platform/linux/gtk/page_bridge.h"

#include <atomic>
#include <memory>

#include "core/commands/page_message.h"
#include "platform/linux/gtk/main_thread.h"

namespace orvale {

namespace {

constexpr const char* kHandlerName = "orvale";

// The script returns early if window.orvale already exists, so running it twice changes nothing.
// Otherwise it defines a frozen object with invoke and listen and exposes emit as __orvaleEmit. A
// listener that throws is rethrown from a timer, so the other listeners still run.
constexpr const char* kScript = R"JS((function () {
  'use strict';
  if (window.orvale) return;
  var channel = window.webkit.messageHandlers.orvale;
  var listeners = Object.create(null);
  function invoke(name, args) {
    var message;
    try {
      message = JSON.stringify({ name: String(name), args: args === undefined || args === null ? {} : args });
    } catch (e) {
      return Promise.reject(String(e && e.message !== undefined ? e.message : e));
    }
    return channel.postMessage(message).then(function (answer) {
      return JSON.parse(answer);
    }, function (error) {
      throw (error && typeof error.message === 'string') ? error.message : String(error);
    });
  }
  function listen(name, handler) {
    var list = listeners[name] || (listeners[name] = []);
    list.push(handler);
    return function () {
      var i = list.indexOf(handler);
      if (i >= 0) list.splice(i, 1);
    };
  }
  function emit(name, payload) {
    var value = JSON.parse(payload);
    (listeners[name] || []).slice().forEach(function (handler) {
      try {
        handler(value);
      } catch (e) {
        setTimeout(function () { throw e; });
      }
    });
  }
  Object.defineProperty(window, 'orvale', { value: Object.freeze({ invoke: invoke, listen: listen }) });
  Object.defineProperty(window, '__orvaleEmit', { value: emit });
})();)JS";

// The name and payload are never spliced into this text. They arrive as the function's arguments
// from the GVariant dictionary built in emit.
constexpr const char* kEmitCall = "if (window.__orvaleEmit) window.__orvaleEmit(name, payload);";

// The one reply of one call. Answered at most once; if the last holder lets go without an
// answer, the page still gets an error instead of a promise that never settles.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  // When the last holder lets go without an answer, an error reply is posted first. The
  // constructor's references are then released in a later post, which runs after that reply.
  ~PendingReply() {
    if (!answered_.load()) send(fail("The command ended without an answer."));
    auto* reply = reply_;
    auto* context = context_;
    post_to_main([reply, context] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void answer(CommandAnswer answer) {
    // exchange makes answering one-shot across threads: the first caller sends, and a second only
    // logs a critical message.
    if (answered_.exchange(true)) {
      g_critical("a command was answered twice");
      return;
    }
    send(std::move(answer));
  }

 private:
  void send(CommandAnswer answer) {
    // Takes its own references, so the posted task stays valid even if this object is gone before
    // it runs. A success reaches the page as a JS string, a failure as an error message.
    auto* reply = webkit_script_message_reply_ref(reply_);
    auto* context = JSC_CONTEXT(g_object_ref(context_));
    post_to_main([reply, context, answer = std::move(answer)] {
      if (answer) {
        JSCValue* value = jsc_value_new_string(context, answer.value().c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
      } else {
        webkit_script_message_reply_return_error_message(reply, answer.message().c_str());
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::atomic<bool> answered_{false};
};

}  // namespace

const char* bridge_script() { return kScript; }

PageBridge::PageBridge() : manager_(webkit_user_content_manager_new()) {
  WebKitUserScript* script =
      webkit_user_script_new(kScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                             nullptr, nullptr);
  webkit_user_content_manager_add_script(manager_, script);
  webkit_user_script_unref(script);
  // The detail after "::" limits the callback to messages for the handler registered below under
  // the same name.
  g_signal_connect(manager_, "script-message-with-reply-received::orvale", G_CALLBACK(&PageBridge::on_message),
                   this);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager_, kHandlerName, nullptr);
}

PageBridge::~PageBridge() {
  g_signal_handlers_disconnect_by_data(manager_, this);
  g_object_unref(manager_);
}

gboolean PageBridge::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                gpointer data) {
  auto* self = static_cast<PageBridge*>(data);
  // The reply is wrapped at once, so every path below, including a handler that drops the call,
  // ends in exactly one answer.
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));

  // A value that is not a string keeps this kInvalidCall failure. A string that fails to decode is
  // answered with its decode error.
  Result<PageMessage> message = fail(kInvalidCall);
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    message = decode_page_message(text);
    g_free(text);
  }
  if (!message) {
    pending->answer(message.error());
    return TRUE;
  }
  CommandCall call;
  call.name = std::move(message->name);
  call.args = std::move(message->args);
  call.answer = [pending](CommandAnswer answer) { pending->answer(std::move(answer)); };
  const std::string name = call.name;
  // The call is answered as unknown when no handler is set or the handler returns false. TRUE
  // tells WebKit that the reply is handled here.
  const bool taken = self->handler_ && self->handler_(std::move(call));
  if (!taken) pending->answer(fail("Unknown command: " + name));
  return TRUE;
}

void PageEvents::add_view(WebKitWebView* view) {
  std::lock_guard lock(mutex_);
  views_.push_back(WEBKIT_WEB_VIEW(g_object_ref(view)));
}

void PageEvents::emit(std::string_view name, const Json& payload) {
  // The payload is serialised on the caller's thread. The view list is copied under the lock, so
  // delivery runs without holding it.
  post_to_main([this, name = std::string(name), payload = dump_compact(payload)] {
    std::vector<WebKitWebView*> views;
    {
      std::lock_guard lock(mutex_);
      views = views_;
    }
    for (auto* view : views) {
      GVariantBuilder args;
      g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
      g_variant_builder_add(&args, "{sv}", "name", g_variant_new_string(name.c_str()));
      g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(payload.c_str()));
      webkit_web_view_call_async_javascript_function(view, kEmitCall, -1, g_variant_builder_end(&args), nullptr,
                                                     nullptr, nullptr, nullptr, nullptr);
    }
  });
}

}  // namespace orvale
