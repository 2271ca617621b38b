// Tests of unreadable files, closed folders and read-only folders: root reads
// and writes through any permission, so under root (as CI runs) such a test
// would check nothing. RUN_AS_UNPRIVILEGED_USER() at the top of the test makes
// it run as an ordinary user either way:
//
//   TEST(Settings, ReadOnlyFolderLosesNothing) {
//     RUN_AS_UNPRIVILEGED_USER();
//     ...  // the check, unchanged
//   }
//
// Not root: nothing happens and the test goes on here. Root: the test program
// runs again in a child process that has switched to an unprivileged user and
// group (VESSARIN_TEST_USER, else "vessarin-test", which scripts/deps creates)
// and runs only this test (--gtest_filter), fixture and all; this test then
// passes, fails or skips as the child's run did, with the child's output.
// The child's HOME and TMPDIR are fresh folders that user owns, removed after.
// When the switch cannot be made (no such user, no permission to change user)
// the test goes through PEER_UNAVAILABLE: a clear failure under
// VESSARIN_REQUIRE_PEERS=1, a skip otherwise.
//
// The child execs the test program before anything else, so nothing of this
// process (its threads, locks, heap) is used after the fork. What the check
// reads besides its temporary folders (the source tree's golden files, say)
// must be readable by that user.
#pragma once

#include <string>

#include "support/peers.hpp"

namespace vessarin::testing {

enum class UserRunOutcome {
  kRunHere,      // not root (or already the child): the test goes on in this process
  kPassed,       // the child ran the test and it passed
  kFailed,       // the child ran the test and it failed (or ran none, or crashed)
  kSkipped,      // the child ran the test and it skipped itself
  kUnavailable,  // no child could run as the unprivileged user
};

struct UserRun {
  UserRunOutcome outcome = UserRunOutcome::kRunHere;
  std::string report;  // what to print: the child's output, or why there was no child
};

// The user the checks run as under root: VESSARIN_TEST_USER, else "vessarin-test".
std::string unprivileged_test_user();

// Runs the current test (the one gtest is in now) as the unprivileged user
// when this process is root; see the macro.
UserRun run_current_test_as_unprivileged_user();

}  // namespace vessarin::testing

// Returns from the test with the child's result when it ran the test as the
// unprivileged user; falls through when the test is to run here.
#define RUN_AS_UNPRIVILEGED_USER()                                                               \
  do {                                                                                           \
    const ::vessarin::testing::UserRun user_run_ = ::vessarin::testing::run_current_test_as_unprivileged_user(); \
    switch (user_run_.outcome) {                                                                 \
      case ::vessarin::testing::UserRunOutcome::kRunHere:                                        \
        break;                                                                                   \
      case ::vessarin::testing::UserRunOutcome::kPassed:                                         \
        return;                                                                                  \
      case ::vessarin::testing::UserRunOutcome::kFailed:                                         \
        FAIL() << user_run_.report;                                                              \
      case ::vessarin::testing::UserRunOutcome::kSkipped:                                        \
        GTEST_SKIP() << user_run_.report;                                                        \
      case ::vessarin::testing::UserRunOutcome::kUnavailable:                                    \
        PEER_UNAVAILABLE(user_run_.report);                                                      \
        return;                                                                                  \
    }                                                                                            \
  } while (0)
