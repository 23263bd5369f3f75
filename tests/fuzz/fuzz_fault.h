#pragma once
// Ends a fuzz run at a broken promise, saying which: libFuzzer keeps the input that got here.

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace orvale::fuzzing {

[[noreturn]] inline void fault(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

}  // namespace orvale::fuzzing
