/*
 * Runs one table of command lines through three classifiers, then checks the functions that split
 * a command into segments, words and a program name. Each table row goes through the same
 * parameterised test, which compares the catastrophic reason, the network reason and the risk
 * class with the strings stored in the row. The reasons are compared as whole strings, so a change
 * of wording in the classifiers has to be repeated here. The splitting tests at the end call their
 * functions directly and share nothing with the table.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shell/command_risk.hpp"
#include "shell/command_words.hpp"

namespace vessarin::shell {
namespace {

const std::string kRootOrHome = "recursively force-deletes the filesystem root or home directory";

// An empty optional means that the classifier must return no reason at all. The three answers are
// independent: `dd if=x of=/dev/sda` has a catastrophic reason but no risk class, while `rm -r ~`
// has a risk class but no catastrophic reason.
struct Case {
  const char* command;
  std::optional<std::string> catastrophic;
  std::optional<std::string> network;
  std::optional<std::string> risk;
};

// GoogleTest finds this overload through the namespace of Case and uses it to print the parameter,
// so a failing row shows its command instead of a dump of the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.command << '"'; }

class RiskTable : public ::testing::TestWithParam<Case> {};

TEST_P(RiskTable, ClassifiesAsExpected) {
  const Case& c = GetParam();
  EXPECT_EQ(catastrophic_reason(c.command), c.catastrophic);
  EXPECT_EQ(detect_network_command(c.command), c.network);
  EXPECT_EQ(classify_command_risk(c.command), c.risk);
}

const std::string kNet = "reaches the network";
const std::string kFetch = "performs network access (fetch/install/clone)";
const std::string kDel = "deletes files";
const std::string kPriv = "escalates privileges";
const std::string kGit = "destroys git state";

// Rows with two possible classes fix the precedence: `sudo env curl x` is classed as network, and
// `sudo rm --recursive --force /` as privilege rather than deletion. The root-or-home guard looks
// across the whole line, so `rm -rf build && ls ~` matches although `~` belongs to the second
// command. It also needs the force flag, which `rm -r ~` lacks. For `git push` the two reasons
// differ: the network check names fetch/install/clone, the risk class gives the general text.
INSTANTIATE_TEST_SUITE_P(
    Commands, RiskTable,
    ::testing::Values(
        // Catastrophic guards.
        Case{"rm -rf /", kRootOrHome, std::nullopt, kDel},
        Case{"rm -fr ~", kRootOrHome, std::nullopt, kDel},
        Case{"rm -rf ./build", std::nullopt, std::nullopt, kDel},
        Case{"rm -rf build && ls ~", kRootOrHome, std::nullopt, kDel},
        Case{"sudo rm --recursive --force /", kRootOrHome, std::nullopt, kPriv},
        Case{"rm -Rf $HOME", kRootOrHome, std::nullopt, kDel},
        Case{"rm -rf /home/", kRootOrHome, std::nullopt, kDel},
        Case{"rm -rf /home/me/project/build", std::nullopt, std::nullopt, kDel},
        Case{"rm -r ~", std::nullopt, std::nullopt, kDel},
        Case{"dd if=x of=/dev/sda", "writes directly to a raw disk device (dd of=/dev/\u2026)", std::nullopt,
             std::nullopt},
        Case{"dd if=x of=out.img", std::nullopt, std::nullopt, std::nullopt},
        Case{"mkfs.ext4 /dev/sdb1", "formats a disk device (mkfs)", std::nullopt, std::nullopt},
        Case{"cat img > /dev/nvme0n1", "overwrites a raw disk device", std::nullopt, std::nullopt},
        Case{"rm -r --no-preserve-root x", "disables rm's root guard (--no-preserve-root)", std::nullopt, kDel},
        Case{":(){ :|:& };:", "fork bomb", std::nullopt, std::nullopt},
        Case{": ( ) { : | : & } ; :", "fork bomb", std::nullopt, std::nullopt},
        Case{":\u00a0(){\t:|:&\u3000};:", "fork bomb", std::nullopt, std::nullopt},
        // Network detection.
        Case{"FOO=1 curl x", std::nullopt, kNet, kNet},
        Case{"sudo env curl x", std::nullopt, kNet, kNet},
        Case{"nice -n 10 curl x", std::nullopt, std::nullopt, std::nullopt},
        Case{"curl.exe x", std::nullopt, std::nullopt, std::nullopt},
        Case{"/usr/bin/CURL x", std::nullopt, kNet, kNet},
        Case{"git push", std::nullopt, kFetch, kNet},
        Case{"npm ci", std::nullopt, kFetch, kNet},
        Case{"cargo build", std::nullopt, std::nullopt, std::nullopt},
        Case{"ls | ssh host", std::nullopt, kNet, kNet},
        // Risk classes.
        Case{"git branch -D topic", std::nullopt, std::nullopt, kGit},
        Case{"git branch topic", std::nullopt, std::nullopt, std::nullopt},
        Case{"git reset --hard HEAD~1", std::nullopt, std::nullopt, kGit},
        Case{"git clean -fdx", std::nullopt, std::nullopt, kGit},
        Case{"git stash drop", std::nullopt, std::nullopt, kGit},
        Case{"git stash", std::nullopt, std::nullopt, std::nullopt},
        Case{"cmd1; sudo x", std::nullopt, std::nullopt, kPriv},
        Case{"A=1 rm x", std::nullopt, std::nullopt, kDel},
        Case{"echo rm", std::nullopt, std::nullopt, std::nullopt},
        Case{"shutdown -h now", std::nullopt, std::nullopt, "changes system configuration"},
        Case{"taskkill /PID 4", std::nullopt, std::nullopt, "kills processes"},
        Case{"ls\n\nrmdir x", std::nullopt, std::nullopt, kDel},
        Case{"", std::nullopt, std::nullopt, std::nullopt}));

// The no-break space followed by a plain space separates b from c only once. A splitter that kept
// empty words would return seven here instead of six.
TEST(CommandWords, SplitsAtUnicodeWhiteSpace) {
  const auto words = command_words("a\u2003b\u00a0 c\u205fd\u3000e\u0085f\u200bg");
  ASSERT_EQ(words.size(), 6u);
  EXPECT_EQ(words[0], "a");
  EXPECT_EQ(words[4], "e");
  EXPECT_EQ(words[5], "f\u200bg");  // a zero-width space is not white space
}

// Each separator character cuts by itself, so `&&` and `||` both leave an empty piece between
// their two characters: a, empty, b, empty, c, d, e, f make eight. Code that walks the segments
// must accept empty ones.
TEST(CommandWords, DoubledSeparatorsLeaveEmptySegments) {
  const auto segments = command_segments("a && b || c;d\ne|f");
  ASSERT_EQ(segments.size(), 8u);
  EXPECT_EQ(segments[1], "");
  EXPECT_EQ(segments[3], "");
}

// Both slash kinds end a folder part and the rest is lower-cased. A path that ends in a slash has
// nothing after it and gives an empty program word.
TEST(CommandWords, ProgramWordKeepsExtensionAndDropsFolders) {
  EXPECT_EQ(program_word("C:\\Tools\\Git.EXE"), "git.exe");
  EXPECT_EQ(program_word("/usr/bin/Curl"), "curl");
  EXPECT_EQ(program_word("dir/"), "");
}

}  // namespace
}  // namespace vessarin::shell
