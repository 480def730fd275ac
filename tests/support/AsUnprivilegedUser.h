#pragma once

#include <QString>

// Root passes every permission check, so a test of what a user may not do proves nothing when it
// runs as root, as CI does. As root, runTestAsNobody() runs the current test once more, in a
// child process of a copy of this test program, as the user nobody (through `setpriv --reuid=nobody
// --regid=nogroup --clear-groups`), with a temporary folder of nobody's own, and expects it to
// pass there; the caller returns after it. A child that fails, skips, or cannot start fails the
// test with the child's output.
//
// if (::geteuid() == 0)
//     return runTestAsNobody();
void runTestAsNobody();
