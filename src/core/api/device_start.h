#pragma once
// The device code of a browser sign-in: the reply of device/start and what the user sees of it.

#include <optional>
#include <string>
#include <string_view>

#include "core/app/data_dir.h"
#include "core/util/json.h"

namespace orvale {

struct DeviceStart {
  std::string code;  // the user code confirmed in the browser, sent back with every poll
  std::string poll;  // sent back unchanged with every poll

  bool operator==(const DeviceStart&) const = default;
};

// Reads an object with the string members `code` and `poll` (others ignored) or an array of
// exactly two strings (code, poll). None for anything else.
std::optional<DeviceStart> read_device_start(const Json& reply);

// The first four characters of the code, a hyphen, then the rest ("ABCD-EFGH"; "AB-").
std::string display_code(std::string_view code);

// "<site>/orvale/connect?code=<code>", the code percent-encoded so that it can only ever be the
// value of that one query key.
std::string sign_in_page_url(std::string_view site_url, std::string_view code);

// The device name sent with every poll: COMPUTERNAME when set (even empty), else HOSTNAME, else
// "linux"; a value that is not UTF-8 counts as unset.
std::string device_name(const EnvLookup& env);

}  // namespace orvale
