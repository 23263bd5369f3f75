/*
 * Reads and owns the X CLIPBOARD and PRIMARY selections through a hidden window on a connection of
 * its own. read_text and write_text hand their work to the connection's event thread and wait for
 * the result, so every Xlib call runs there. Taking a selection stores the text in Impl and claims
 * ownership with a server time stamp. The thread's event handler then answers other clients'
 * requests from that text and drops it when another client takes the selection. Reading converts
 * the selection into a property of the hidden window, either whole or in INCR parts, and falls
 * back from UTF8_STRING to Latin-1 STRING.
 */
#include "platform/linux/x11/x11_clipboard.h"

#include <climits>
#include <optional>

#include "platform/linux/x11/x11_event_thread.h"

namespace orvale {

namespace {

// Each byte from 0x80 up becomes two UTF-8 bytes. Example: 0xE9 becomes 0xC0|3 = 0xC3, then
// 0x80|0x29 = 0xA9.
std::string latin1_to_utf8(std::string_view latin1) {
  std::string out;
  for (const char c : latin1) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

// Characters beyond Latin-1 become "?".
std::string utf8_to_latin1(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // The sequence length comes from the lead byte alone, and continuation bytes are not checked.
    // A stray continuation byte (0x80 to 0xBF) counts as a one-byte character and becomes "?".
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // A sequence cut off at the end of the text is shortened to the bytes that remain.
    if (i + length > utf8.size()) length = utf8.size() - i;
    if (length == 1) {
      out += lead < 0x80 ? static_cast<char>(lead) : '?';
    } else if (length == 2 && lead <= 0xC3) {
      out += static_cast<char>(((lead & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F));
    } else {
      out += '?';
    }
    i += length;
  }
  return out;
}

}  // namespace

struct X11Clipboard::Impl {
  Impl(const std::string& display_name, std::chrono::milliseconds wait) : timeout(wait), x(display_name) {}

  std::chrono::milliseconds timeout;
  Window window = None;
  Atom clipboard = None, targets = None, utf8 = None, text_target = None, timestamp = None,
       incr = None, mime_utf8 = None, transfer = None, time_probe = None;

  // What we own a selection with. Owned by the facility's thread.
  struct Served {
    std::optional<std::string> text;
    Time since = CurrentTime;
  };
  Served served_clipboard;
  Served served_primary;

  Atom atom_of(Selection which) const { return which == Selection::primary ? XA_PRIMARY : clipboard; }
  // Null for any selection other than these two, so such requests are refused.
  Served* served_for(Atom selection) {
    if (selection == clipboard) return &served_clipboard;
    if (selection == XA_PRIMARY) return &served_primary;
    return nullptr;
  }

  XEventThread x;  // last: its thread stops before the state above goes

  // The 1×1 window is never mapped. Property-change events on it are what server_time and INCR
  // reads wait for.
  void setup() {
    Display* display = x.display();
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, window, PropertyChangeMask);
    clipboard = intern_atom(display, "CLIPBOARD");
    targets = intern_atom(display, "TARGETS");
    utf8 = intern_atom(display, "UTF8_STRING");
    text_target = intern_atom(display, "TEXT");
    timestamp = intern_atom(display, "TIMESTAMP");
    incr = intern_atom(display, "INCR");
    mime_utf8 = intern_atom(display, "text/plain;charset=utf-8");
    transfer = intern_atom(display, "ORVALE_CLIPBOARD");
    time_probe = intern_atom(display, "ORVALE_TIME");
  }

  // A SelectionClear means another client now owns the selection, so the text is dropped and later
  // requests for it are refused.
  void on_event(XEvent& event) {
    if (event.type == SelectionRequest) {
      answer(event.xselectionrequest);
    } else if (event.type == SelectionClear) {
      if (Served* served = served_for(event.xselectionclear.selection)) served->text.reset();
    }
  }

  // The reply starts with property None, which tells the requestor the request was refused. Only a
  // target that was actually written sets the property.
  void answer(const XSelectionRequestEvent& request) {
    Display* display = x.display();
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = display;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.property = None;
    reply.xselection.time = request.time;
    // Clients from before ICCCM 2 name no property: the target's name serves as one.
    const Atom property = request.property == None ? request.target : request.property;
    const Served* served = served_for(request.selection);
    // A request stamped before our ownership began concerns an earlier owner, so it is refused.
    const bool ours = served && served->text && (request.time == CurrentTime || request.time >= served->since);
    XErrorTrap trap(display);  // the requestor may be gone already
    if (ours) {
      // The request size limit is counted in 4-byte units, so it is multiplied by 4 and 256 bytes
      // are kept for the request's own header. A larger text is refused, because it is sent only
      // whole.
      const long limit = (XExtendedMaxRequestSize(display) ? XExtendedMaxRequestSize(display)
                                                          : XMaxRequestSize(display)) * 4 - 256;
      if (request.target == targets) {
        const Atom list[] = {targets, timestamp, utf8, mime_utf8, text_target, XA_STRING};
        XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list), std::size(list));
        reply.xselection.property = property;
      } else if (request.target == timestamp) {
        // Xlib takes 32-bit property data as an array of long, so the time is widened to long.
        const long time = static_cast<long>(served->since);
        XChangeProperty(display, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&time), 1);
        reply.xselection.property = property;
      } else if (request.target == utf8 || request.target == mime_utf8 || request.target == text_target ||
                 request.target == XA_STRING) {
        const std::string& text = *served->text;
        // Only STRING gets Latin-1. TEXT is answered as UTF8_STRING, and the mime target keeps its
        // own type.
        const std::string data = request.target == XA_STRING ? utf8_to_latin1(text) : text;
        const Atom type = request.target == XA_STRING ? XA_STRING : request.target == mime_utf8 ? mime_utf8 : utf8;
        if (static_cast<long>(data.size()) <= limit) {
          XChangeProperty(display, request.requestor, property, type, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
          reply.xselection.property = property;
        }
      }
    }
    // The reply is sent even when the request was refused, so the requestor does not wait until
    // its own time-out.
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    (void)trap.sync();
  }

  // A server time stamp for taking ownership: the time of a property change on our window.
  Time server_time() {
    // Appending zero bytes changes no data, but the server still sends PropertyNotify with its own
    // time. At the time-out CurrentTime is used instead.
    Display* display = x.display();
    XChangeProperty(display, window, time_probe, XA_STRING, 8, PropModeAppend, nullptr, 0);
    const auto event = x.wait_for(
        [this](const XEvent& e) {
          return e.type == PropertyNotify && e.xproperty.window == window && e.xproperty.atom == time_probe;
        },
        timeout);
    return event ? event->xproperty.time : CurrentTime;
  }

  // The owner is read back because a change of owner can be refused without any error, for example
  // when the time stamp is older than the current owner's.
  Status write(const std::string& text, Selection which) {
    Display* display = x.display();
    const Atom selection = atom_of(which);
    const Time time = server_time();
    XSetSelectionOwner(display, selection, window, time);
    if (XGetSelectionOwner(display, selection) != window) return fail("The clipboard could not be taken over.");
    // Never null: atom_of only yields CLIPBOARD or PRIMARY.
    Served& served = *served_for(selection);
    served.text = text;
    served.since = time;
    return {};
  }

  // Reads and deletes the transfer property: its type and bytes; none when it is missing.
  std::optional<std::pair<Atom, std::string>> take_property() {
    Display* display = x.display();
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Passing True deletes the property as it is read. During an INCR transfer that deletion is
    // the signal for the owner to send the next part.
    if (XGetWindowProperty(display, window, transfer, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format,
                           &count, &after, &data) != Success) {
      return std::nullopt;
    }
    std::string bytes;
    if (data) {
      // Format-32 items arrive as one long each in client memory, so 32 bits take sizeof(long)
      // bytes, while formats 8 and 16 take 1 and 2.
      bytes.assign(reinterpret_cast<const char*>(data), count * (format == 32 ? sizeof(long) : format / 8));
      XFree(data);
    }
    if (type == None) return std::nullopt;
    return std::pair{type, std::move(bytes)};
  }

  // An unowned selection is an empty result, not an error. A time-out while the owner is expected
  // to answer is an error.
  Result<std::optional<std::string>> read(Selection which) {
    Display* display = x.display();
    const Atom selection = atom_of(which);
    const Window owner = XGetSelectionOwner(display, selection);
    if (owner == None) return std::optional<std::string>{};
    // Our own text is returned directly, without a request through the server. An empty text
    // counts as none.
    if (owner == window) {
      const Served& served = *served_for(selection);
      return served.text && !served.text->empty() ? served.text : std::nullopt;
    }

    // UTF8_STRING is tried first. STRING is tried only when the owner refuses it or sets no
    // property.
    for (const Atom target : {utf8, static_cast<Atom>(XA_STRING)}) {
      // Clearing the property first keeps a value left from an earlier transfer from being taken
      // as this answer.
      XDeleteProperty(display, window, transfer);
      XConvertSelection(display, selection, target, transfer, window, CurrentTime);
      const auto notify = x.wait_for(
          [this, selection](const XEvent& e) {
            return e.type == SelectionNotify && e.xselection.requestor == window && e.xselection.selection == selection;
          },
          timeout);
      if (!notify) return fail("The clipboard's owner did not answer in time.");
      if (notify->xselection.property == None) continue;  // not offered in this form

      auto value = take_property();
      if (!value) continue;
      std::string bytes;
      // Here the property held only a size. take_property already deleted it, which asks the owner
      // for the first part.
      if (value->first == incr) {
        // A long text comes in parts: each new value of the property is one, an empty one ends it.
        for (;;) {
          // Only new values count. The Delete notifications caused by our own take_property calls
          // are passed over.
          const auto part = x.wait_for(
              [this](const XEvent& e) {
                return e.type == PropertyNotify && e.xproperty.window == window && e.xproperty.atom == transfer &&
                       e.xproperty.state == PropertyNewValue;
              },
              timeout);
          if (!part) return fail("The clipboard's owner did not answer in time.");
          auto chunk = take_property();
          // A missing part also ends the text, keeping what has arrived so far.
          if (!chunk || chunk->second.empty()) break;
          bytes += chunk->second;
        }
      } else {
        bytes = std::move(value->second);
      }
      // STRING data is Latin-1, so it is converted to return UTF-8 in every case.
      if (target == XA_STRING) bytes = latin1_to_utf8(bytes);
      if (bytes.empty()) return std::optional<std::string>{};
      return std::optional<std::string>(std::move(bytes));
    }
    // Reached when the owner offered neither form.
    return std::optional<std::string>{};
  }
};

X11Clipboard::X11Clipboard(const std::string& display_name, std::chrono::milliseconds timeout)
    : impl_(std::make_unique<Impl>(display_name, timeout)) {
  // Without a display there is no setup and no thread. read_text and write_text check for this
  // before they call run, which needs the thread.
  if (impl_->x.display()) {
    impl_->setup();
    // The handler holds a raw Impl pointer. It stays valid because the event thread belongs to x,
    // and x is destroyed before Impl's other fields.
    impl_->x.start([impl = impl_.get()](XEvent& event) { impl->on_event(event); });
  }
}

X11Clipboard::~X11Clipboard() = default;

Result<std::optional<std::string>> X11Clipboard::read_text(Selection which) {
  if (!impl_->x.display()) return fail("There is no X display to read the clipboard from.");
  // Runs on the event thread and waits, so Xlib use stays on that one thread and on_event never
  // runs at the same time.
  return impl_->x.run([this, which] { return impl_->read(which); });
}

Status X11Clipboard::write_text(const std::string& text, Selection which) {
  if (!impl_->x.display()) return fail("There is no X display to put the text on the clipboard.");
  // Capturing by reference works because run does not return until the task has finished.
  return impl_->x.run([&] { return impl_->write(text, which); });
}

}  // namespace orvale
