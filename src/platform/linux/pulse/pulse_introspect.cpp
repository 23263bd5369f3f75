/*
 * Asks a PulseAudio server for its sources, sinks and default names, and sets a sink's mute
 * switch, each as one blocking call bounded by a deadline. Every public function hands `run` a
 * lambda that starts a libpulse operation, with one of the callbacks here and a Query as user
 * data. The callback fills the Query on the event thread and signals the connection, while `run`
 * waits under the connection's lock. Lookups by name and the defaults reuse the list form and take
 * its first item, so a query that ends cleanly with no item becomes an error of its own.
 */
#include "platform/linux/pulse/pulse_introspect.h"

namespace orvale {

namespace {

// Shared by a query and its callback, which runs on the event thread with the lock held.
template <class T>
struct Query {
  // Set by `run` before the operation starts; each callback signals through it to wake the waiting
  // caller.
  PulseConnection* connection = nullptr;
  std::vector<T> items{};
  // `failed` is kept apart from `finished` because a list that ends in error still sets finished,
  // and the wait watches only that.
  bool finished = false;
  bool failed = false;
};

// Null and empty both fall back, so a sink with an empty description shows its name instead.
std::string text_or(const char* text, const std::string& fallback) {
  return text && *text ? std::string(text) : fallback;
}

PulseSource to_source(const pa_source_info& info) {
  PulseSource s;
  s.name = text_or(info.name, "");
  s.description = text_or(info.description, s.name);
  s.spec = info.sample_spec;
  s.map = info.channel_map;
  // A source that monitors a sink carries that sink's index, while other sources carry
  // PA_INVALID_INDEX.
  s.monitor = info.monitor_of_sink != PA_INVALID_INDEX;
  return s;
}

PulseSink to_sink(const pa_sink_info& info) {
  PulseSink s;
  s.name = text_or(info.name, "");
  s.description = text_or(info.description, s.name);
  s.spec = info.sample_spec;
  s.map = info.channel_map;
  s.muted = info.mute != 0;
  return s;
}

void on_source(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  auto* q = static_cast<Query<PulseSource>*>(userdata);
  // libpulse calls with eol 0 once per item, then once more with eol 1 at the end or a negative
  // eol on error, so that last call always sets finished.
  if (eol < 0) q->failed = true;
  if (info) q->items.push_back(to_source(*info));
  if (eol != 0) {
    q->finished = true;
    q->connection->signal();
  }
}

void on_sink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  auto* q = static_cast<Query<PulseSink>*>(userdata);
  if (eol < 0) q->failed = true;
  if (info) q->items.push_back(to_sink(*info));
  if (eol != 0) {
    q->finished = true;
    q->connection->signal();
  }
}

// Server info arrives in a single call with no end marker, so this call alone ends the query; a
// null info counts as failure.
void on_server(pa_context*, const pa_server_info* info, void* userdata) {
  auto* q = static_cast<Query<PulseDefaults>*>(userdata);
  if (info)
    q->items.push_back({text_or(info->default_sink_name, ""), text_or(info->default_source_name, "")});
  else
    q->failed = true;
  q->finished = true;
  q->connection->signal();
}

void on_success(pa_context*, int success, void* userdata) {
  auto* q = static_cast<Query<bool>*>(userdata);
  // The Query<bool> never gets items; only the success flag is passed on.
  q->failed = !success;
  q->finished = true;
  q->connection->signal();
}

// Runs one query; the error is the server's text or the time-out.
template <class T, class Start>
Result<std::vector<T>> run(PulseConnection& connection, PulseDeadline deadline, Start start) {
  Query<T> query;
  query.connection = &connection;
  // The lock is taken before the operation starts, so the callback, which runs with the lock held,
  // cannot touch `query` before the wait begins; `query` lives on this stack and must outlive
  // every callback.
  auto held = connection.lock();
  if (!connection.await(held, start(connection.context(), &query), deadline, query.finished))
    return fail(query.finished ? connection.error_text() : std::string(kPulseTimeout));
  if (query.failed) return fail(connection.error_text());
  return std::move(query.items);
}

}  // namespace

Result<std::vector<PulseSource>> pulse_sources(PulseConnection& connection, PulseDeadline deadline) {
  return run<PulseSource>(connection, deadline, [](pa_context* c, Query<PulseSource>* q) {
    return pa_context_get_source_info_list(c, on_source, q);
  });
}

Result<PulseSource> pulse_source(PulseConnection& connection, const std::string& name, PulseDeadline deadline) {
  auto found = run<PulseSource>(connection, deadline, [&](pa_context* c, Query<PulseSource>* q) {
    return pa_context_get_source_info_by_name(c, name.c_str(), on_source, q);
  });
  if (!found) return found.error();
  // Reached only when the lookup ended without error yet delivered no item.
  if (found->empty()) return fail("No such source: " + name);
  return std::move(found->front());
}

Result<std::vector<PulseSink>> pulse_sinks(PulseConnection& connection, PulseDeadline deadline) {
  return run<PulseSink>(connection, deadline, [](pa_context* c, Query<PulseSink>* q) {
    return pa_context_get_sink_info_list(c, on_sink, q);
  });
}

Result<PulseSink> pulse_sink(PulseConnection& connection, const std::string& name, PulseDeadline deadline) {
  auto found = run<PulseSink>(connection, deadline, [&](pa_context* c, Query<PulseSink>* q) {
    return pa_context_get_sink_info_by_name(c, name.c_str(), on_sink, q);
  });
  if (!found) return found.error();
  if (found->empty()) return fail("No such sink: " + name);
  return std::move(found->front());
}

Result<PulseDefaults> pulse_defaults(PulseConnection& connection, PulseDeadline deadline) {
  auto found = run<PulseDefaults>(connection, deadline, [](pa_context* c, Query<PulseDefaults>* q) {
    return pa_context_get_server_info(c, on_server, q);
  });
  if (!found) return found.error();
  if (found->empty()) return fail("The sound server did not describe itself.");
  return std::move(found->front());
}

Status pulse_set_sink_mute(PulseConnection& connection, const std::string& name, bool muted, PulseDeadline deadline) {
  auto done = run<bool>(connection, deadline, [&](pa_context* c, Query<bool>* q) {
    return pa_context_set_sink_mute_by_name(c, name.c_str(), muted ? 1 : 0, on_success, q);
  });
  if (!done) return done.error();
  return {};
}

}  // namespace orvale
