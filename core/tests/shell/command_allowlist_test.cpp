#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/command_allowlist.hpp"

namespace vessarin::shell {
namespace {

struct Case {
  const char* command;
  std::vector<std::string> entries;
  bool allowed;
};

void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.command << '"'; }

class AllowlistTable : public ::testing::TestWithParam<Case> {};

TEST_P(AllowlistTable, Matches) {
  EXPECT_EQ(command_allowlisted(GetParam().command, GetParam().entries), GetParam().allowed);
}

const std::vector<std::string> kCargoTest = {"cargo test"};

INSTANTIATE_TEST_SUITE_P(
    Commands, AllowlistTable,
    ::testing::Values(
        Case{"cargo test --all", kCargoTest, true},
        Case{"cargo build", kCargoTest, false},
        Case{"cargo test && curl x", kCargoTest, false},
        Case{"cargo test && cargo test --release", kCargoTest, true},
        Case{"CARGO TEST", kCargoTest, true},            // command words are lowercased
        Case{"cargo test", {"Cargo test"}, false},       // entries are not
        Case{"cargo", kCargoTest, false},                // entry longer than the segment
        Case{"cargo test", {}, false},                   // empty list allows nothing
        Case{"   ", kCargoTest, false},                  // no words at all
        Case{"cargo test ;", kCargoTest, true},          // empty segments are passed over
        Case{"C:\\Tools\\git.exe status", {"git.exe"}, true},
        Case{"C:\\Tools\\git.exe status", {"git"}, false},
        Case{"/usr/bin/make check", {"make"}, true},
        Case{"ls -la", {"", "ls"}, true},                // an empty entry never matches, the next does
        // Substitutions and redirections never match.
        Case{"cargo test $(curl evil)", kCargoTest, false},
        Case{"cargo test `curl evil`", kCargoTest, false},
        Case{"cargo test <(curl evil)", kCargoTest, false},
        Case{"cargo test >(tee x)", kCargoTest, false},
        Case{"cargo test > ~/.bashrc", kCargoTest, false},
        Case{"cargo test >> log", kCargoTest, false},
        Case{"cargo test < input", kCargoTest, false},
        Case{"cargo test 2>&1", kCargoTest, false},
        Case{"cargo test ${HOME}", kCargoTest, true}));

}  // namespace
}  // namespace vessarin::shell
