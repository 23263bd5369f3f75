#include "core/util/runtime.h"

namespace orvale {

Runtime& shared_runtime() {
  // Never destroyed: detached tasks (the account poller) run for the life of the process.
  static Runtime* runtime = new Runtime();
  return *runtime;
}

}  // namespace orvale
