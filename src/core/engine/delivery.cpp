#include "core/engine/delivery.h"

#include <unistd.h>

#include <exception>

#include "core/api/status_events.h"
#include "core/engine/dictation_pipeline.h"

namespace orvale {

namespace {

constexpr const char* kNotTrusted = "Keystrokes cannot be sent to other applications.";

// The selection's text, or none when it holds none or cannot be read.
std::optional<std::string> saved_text(Clipboard& clipboard, Selection which = Selection::clipboard) {
  auto read = clipboard.read_text(which);
  if (!read) return std::nullopt;
  return std::move(read).value();
}

void put_back(Clipboard& clipboard, const std::optional<std::string>& saved, Selection which = Selection::clipboard) {
  if (saved) (void)clipboard.write_text(*saved, which);
}

}  // namespace

std::string selection_marker() { return "\u2063orva" + std::to_string(::getpid()); }

Status paste_via_clipboard(App& app, const std::string& text) {
  Clipboard& clipboard = app.platform.clipboard;
  // Terminals that paste only the primary selection get the text there, and it is put back there.
  const Selection via = app.platform.keys.front_selection();
  const auto saved = saved_text(clipboard, via);
  if (auto written = clipboard.write_text(text, via); !written) return written;
  app.clock.sleep_for(app.timings.paste_delay);
  if (!app.platform.keys.trusted()) return fail(kNotTrusted);
  if (auto sent = app.platform.keys.send_paste(via); !sent) return sent;
  app.clock.sleep_for(app.timings.restore_delay);
  put_back(clipboard, saved, via);
  return {};
}

Result<std::string> capture_selection(App& app) {
  Clipboard& clipboard = app.platform.clipboard;
  // A terminal whose selected text is the primary selection is read there: a copy keystroke
  // would reach its program as an interrupt.
  if (app.platform.keys.front_selection() == Selection::primary) {
    // Selected in another window, it is not the terminal's selection.
    if (!app.platform.keys.front_owns_primary()) return std::string();
    auto selected = clipboard.read_text(Selection::primary);
    if (!selected) return selected.error();
    return selected->value_or("");
  }
  const auto saved = saved_text(clipboard);
  const std::string marker = selection_marker();
  if (auto written = clipboard.write_text(marker); !written) return written.error();
  // Once the marker is on the clipboard, every way out puts the user's text back.
  if (!app.platform.keys.trusted()) {
    put_back(clipboard, saved);
    return fail(kNotTrusted);
  }
  if (auto sent = app.platform.keys.send_copy(); !sent) {
    put_back(clipboard, saved);
    return sent.error();
  }
  app.clock.sleep_for(app.timings.selection_delay);
  const std::string copied = saved_text(clipboard).value_or("");
  put_back(clipboard, saved);
  if (copied == marker) return std::string();
  return copied;
}

std::string read_selection(App& app) {
  const auto turn = app.state.deliveries.take();
  try {
    auto selection = app.runtime.spawn_blocking([&app] { return capture_selection(app); }).get();
    if (selection) return std::move(selection).value();
  } catch (const std::exception&) {
  }
  return {};
}

Status set_clipboard_text(App& app, const std::string& text) { return app.platform.clipboard.write_text(text); }

void deliver_text(App& app, const std::string& text) {
  Status pasted = fail("paste task failed");
  {
    // Another delivery inside this one's window would save this text as the user's and put it
    // back last.
    const auto turn = app.state.deliveries.take();
    try {
      pasted = app.runtime.spawn_blocking([&app, text] { return paste_via_clipboard(app, text); }).get();
    } catch (...) {
    }
    if (!pasted) (void)set_clipboard_text(app, text);
  }
  emit_status(app.platform.events, "done", pasted ? "" : "clipboard");
}

}  // namespace orvale
