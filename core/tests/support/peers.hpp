// Outside programs a test talks to (node, rg, curl, git, bwrap, Xvfb,
// secret-tool, clangd ...). A developer's machine may lack one: the test is
// then skipped with the reason. Under VESSARIN_REQUIRE_PEERS=1 (CI sets it) a
// missing program is a failure instead, so a broken set-up cannot pass by
// skipping its peer tests.
//
//   TEST(Grep, MatchesRipgrep) {
//     REQUIRE_PEER("rg");
//     ...
//   }
//
// Both macros return from the calling function (a test body or a fixture's
// SetUp), like GTEST_SKIP and FAIL.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vessarin::testing {

// Whether this run demands every peer program (VESSARIN_REQUIRE_PEERS).
bool peers_required();

// The program's path when `name` is found on PATH (or is a path to an
// executable file).
std::optional<std::filesystem::path> find_program(std::string_view name);

// Why `name` cannot be used ("<name> is not installed ..."), or nullopt when
// it is on PATH.
std::optional<std::string> missing_peer(std::string_view name);

}  // namespace vessarin::testing

// The test cannot go on because a peer is unusable: `why` says what is missing.
#define PEER_UNAVAILABLE(why)                                                      \
  do {                                                                             \
    const std::string peer_why_ = (why);                                           \
    if (::vessarin::testing::peers_required()) {                                   \
      FAIL() << "required peer unavailable (VESSARIN_REQUIRE_PEERS=1): " << peer_why_; \
    } else {                                                                       \
      GTEST_SKIP() << peer_why_;                                                   \
    }                                                                              \
  } while (0)

// Skips the test (or fails it, when peers are required) unless `program` is
// on PATH.
#define REQUIRE_PEER(program)                                                       \
  do {                                                                              \
    if (auto peer_missing_ = ::vessarin::testing::missing_peer(program)) {          \
      PEER_UNAVAILABLE(*peer_missing_);                                             \
    }                                                                               \
  } while (0)
