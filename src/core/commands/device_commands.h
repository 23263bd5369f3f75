#pragma once
// The pages' device commands: microphones and the microphone test, meetings, the clipboard and
// opening pages of the maker's site.

#include "core/commands/command_answer.h"

namespace orvale {

inline constexpr const char* kOnlyKestrunePages = "Only Kestrune pages can be opened.";

// Names of the input devices, in the sound server's order; [] when they cannot be listed.
CommandAnswer microphones_command(App& app, const CommandArgs& args);
// {mic}: ends a running test, then records `mic` ("" or an unknown name: the default input) and
// sends `mic-level` until the test ends. "A recording is running." while a recording runs, or the
// capture's error text.
CommandAnswer mic_test_start_command(App& app, const CommandArgs& args);
// Ends a running microphone test; null in every case.
CommandAnswer mic_test_stop_command(App& app, const CommandArgs& args);
// Starts a meeting recording; null or the refusal of start_dictation.
CommandAnswer meeting_start_command(App& app, const CommandArgs& args);
// Stops the running recording when it is a meeting; null in every case.
CommandAnswer meeting_stop_command(App& app, const CommandArgs& args);
// {text}: puts the text on the clipboard; null or the clipboard's error.
CommandAnswer copy_text_command(App& app, const CommandArgs& args);
// {url}: opens a page whose address begins with "<site>/" (byte for byte) in the browser;
// kOnlyKestrunePages for any other address, or the opener's error.
CommandAnswer open_url_command(App& app, const CommandArgs& args);

}  // namespace orvale
