#pragma once
// The failure of one call to the maker's server, and the result type of server calls.

#include <cstdint>
#include <string>
#include <utility>

#include "core/util/result.h"

namespace orvale {

struct ApiError {
  std::string code;      // "network" for a transport failure, else the reply's string `code` or ""
  std::string message;   // shown to the user unchanged
  std::uint16_t status = 0;  // HTTP status; 0 for a transport failure

  bool operator==(const ApiError&) const = default;
};

// Status 0 (no connection) or 500 and above: the server cannot be reached. Callers queue work
// or report offline.
inline bool is_unreachable(const ApiError& e) { return e.status == 0 || e.status >= 500; }

// A refusal (status 1 to 499) with the code "signed_out": the device token is no longer valid.
inline bool is_signed_out(const ApiError& e) {
  return e.status >= 1 && e.status <= 499 && e.code == "signed_out";
}

// Either the value of a successful call or its ApiError.
template <class T>
using ApiResult = Result<T, ApiError>;

}  // namespace orvale
