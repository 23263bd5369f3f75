#pragma once
// Daemons that a private session starts (D-Bus activated services, a keyring that detaches) can
// outlive it, holding the test runner's output open until its time limit. The test that starts a
// session adopts them and ends them when the session is over.

#include <sys/types.h>

namespace orvale::testing {

// Makes this process the parent of every orphan among its descendants (instead of init), so
// wait_then_end_leftovers() can find them. False when the system refuses.
bool adopt_orphans();

// Waits for the child `pid`, then kills and reaps every other child this process still has,
// adopted orphans included, until none is left. The status waitpid gave for `pid`, or -1.
int wait_then_end_leftovers(pid_t pid);

}  // namespace orvale::testing
