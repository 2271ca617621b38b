// The tracked-file listing against real git in temporary repositories, with
// "git ls-files -z --cached --full-name" run by the test as the oracle: the
// 20,000 cap, a folder below the repository's top, a repository without
// commits, odd and long names, a held index lock, and the errors of a folder
// outside any repository, of a git that fails silently and of no git at all.
#include "git/base/file_index.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "git_test_repo.hpp"
#include "platform/process.hpp"
#include "support/peers.hpp"
#include "util/text.hpp"

namespace vessarin::git {
namespace {

using namespace vessarin::git::testing;
using vessarin::testing::read_text;

// PATH replaced for the test's life.
struct ScopedPath {
  // Kept so that the destructor can put PATH back however the scope ends, including a failed
  // ASSERT, which returns early. The variable belongs to the whole process, so a leftover value
  // would reach later tests.
  std::string old;
  explicit ScopedPath(const std::string& value) {
    const char* p = std::getenv("PATH");
    old = p ? p : "";
    ::setenv("PATH", value.c_str(), 1);
  }
  ~ScopedPath() { ::setenv("PATH", old.c_str(), 1); }
};

// Runs whichever git PATH finds at the time of the call, so a test can swap in a script. The retry
// on an index lock happens in this runner, not in the listing.
GitRunner standard_runner() {
  return [](const stdfs::path& folder, const std::vector<std::string>& args) {
    return run_git_retrying_on_index_lock(folder, args);
  };
}

// What git itself lists in `folder`, split at NULs, in its order.
std::vector<std::string> oracle(const stdfs::path& folder) {
  const std::string out = git_ok(folder, {"ls-files", "-z", "--cached", "--full-name"});
  std::vector<std::string> pieces;
  std::size_t start = 0;
  // Each piece ends at a NUL, as -z prints them, so the loop stops when no further NUL is found
  // and empty output gives no pieces.
  for (std::size_t nul; (nul = out.find('\0', start)) != std::string::npos; start = nul + 1) {
    pieces.push_back(out.substr(start, nul - start));
  }
  return pieces;
}

std::vector<std::string> rels(const std::vector<FileIndexEntry>& entries) {
  std::vector<std::string> out;
  for (const FileIndexEntry& e : entries) out.push_back(e.rel);
  return out;
}

// The execute bits matter: without them a PATH lookup would not run the file as git.
void write_script(const stdfs::path& file, const std::string& body) {
  write_text(file, "#!/bin/sh\n" + body);
  ::chmod(file.c_str(), 0755);
}

// Gives each test its own empty repository, since gtest builds a new fixture object per test.
class FileIndexGit : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PEER("git");
    isolate_git_config();
    // Run from the parent folder because the repository folder does not exist until init creates
    // it.
    git_ok(tmp.path(), {"init", "-q", repo.string()});
  }
  TempDir tmp{"vessarin-file-index", TempDir::memory_base()};
  // Has to stay below tmp: members are initialized in the order of declaration, and this one reads
  // tmp.path().
  stdfs::path repo = tmp.path() / "repo";
};

TEST_F(FileIndexGit, TwentyThousandAndOneTrackedFilesGiveGitsFirstTwentyThousandSorted) {
  // The bound is inclusive, giving 20,001 files, exactly one more than the cap.
  for (int i = 0; i <= 20'000; ++i) {
    // Folders of 1,000 so git's order (by path) is not the order of creation.
    const std::string name = std::to_string(20'000 - i);
    write_text(repo / ("d" + std::to_string(i % 21)) / (name + ".txt"), "");
  }
  git_ok(repo, {"add", "-A"});
  git_ok(repo, {"commit", "-q", "-m", "many"});
  std::vector<std::string> expected = oracle(repo);
  ASSERT_EQ(expected.size(), 20'001U);
  // Cut before sorting, because the cap applies to git's own order; the listing sorts only what it
  // kept.
  expected.resize(kFileIndexMaxEntries);
  std::sort(expected.begin(), expected.end());

  const TrackedFiles listed = list_tracked_files(repo, standard_runner());
  ASSERT_FALSE(listed.error) << *listed.error;
  EXPECT_EQ(rels(listed.entries), expected);
  EXPECT_EQ(listed.entries.front().abs, repo / expected.front());
}

TEST_F(FileIndexGit, AWorkspaceBelowTheTopGetsTopRelativePathsOfItsOwnFolder) {
  commit_file(repo, "top.txt", "t\n", "top");
  write_text(repo / "sub" / "a.txt", "a\n");
  write_text(repo / "sub" / "deeper" / "Main.rs", "fn main() {}\n");
  write_text(repo / "other" / "b.txt", "b\n");
  git_ok(repo, {"add", "-A"});
  git_ok(repo, {"commit", "-q", "-m", "more"});
  // Asked from sub, git leaves out top.txt and other/b.txt, yet --full-name still spells the paths
  // from the repository's top.
  const TrackedFiles listed = list_tracked_files(repo / "sub", standard_runner());
  ASSERT_FALSE(listed.error) << *listed.error;
  EXPECT_EQ(rels(listed.entries), oracle(repo / "sub"));
  EXPECT_EQ(rels(listed.entries), (std::vector<std::string>{"sub/a.txt", "sub/deeper/Main.rs"}));
  // The absolute path is built on the top folder, not on the folder asked about, which would give
  // sub/sub/deeper/Main.rs.
  EXPECT_EQ(listed.entries[1].abs, repo / "sub/deeper/Main.rs");
  // The key is lowercased for lookup while the path keeps its own case.
  EXPECT_EQ(unique_names(listed.entries).at("main.rs"), "sub/deeper/Main.rs");
}

TEST_F(FileIndexGit, ARepositoryWithoutCommitsListsWhatIsStaged) {
  // No commits and nothing staged is an empty listing, not an error.
  EXPECT_EQ(list_tracked_files(repo, standard_runner()).entries.size(), 0U);
  EXPECT_FALSE(list_tracked_files(repo, standard_runner()).error);
  write_text(repo / "staged.txt", "s\n");
  write_text(repo / "untracked.txt", "u\n");
  git_ok(repo, {"add", "--", "staged.txt"});
  const TrackedFiles listed = list_tracked_files(repo, standard_runner());
  EXPECT_FALSE(listed.error);
  // --cached reads the index, so staging is enough to be listed and a file merely lying in the
  // folder is not.
  EXPECT_EQ(rels(listed.entries), (std::vector<std::string>{"staged.txt"}));
}

TEST_F(FileIndexGit, OddAndLongNamesAreListedAsGitPrintsThem) {
  // Each round adds 201 bytes, so twenty rounds give 4,020 and the leaf makes 4,028. That leaves a
  // little room for the repository's own path below Linux's limit of 4,096, and each folder name
  // stays under the usual 255 bytes.
  std::string deep;
  while (deep.size() < 3900) deep += std::string(200, 'd') + "/";
  const std::string long_rel = deep + "leaf.txt";
  write_text(repo / long_rel, "l\n");
  write_text(repo / "caf\xff.txt", "c\n");        // not UTF-8
  write_text(repo / "line\nbreak.txt", "n\n");    // a newline: only -z keeps it whole
  write_text(repo / "spaced name.md", "s\n");
  git_ok(repo, {"add", "-A"});
  git_ok(repo, {"commit", "-q", "-m", "odd"});
  std::vector<std::string> expected;
  // The oracle returns raw bytes, while the listing holds valid UTF-8. Converting has to come
  // before sorting, since FF turns into EF BF BD and may sort elsewhere.
  for (const std::string& p : oracle(repo)) expected.push_back(text::lossy_utf8(p));
  std::sort(expected.begin(), expected.end());
  const TrackedFiles listed = list_tracked_files(repo, standard_runner());
  ASSERT_FALSE(listed.error) << *listed.error;
  EXPECT_EQ(rels(listed.entries), expected);
  // Guards the comparison itself: if the odd files had never been tracked, both lists would lack
  // them and still be equal.
  EXPECT_NE(std::find(expected.begin(), expected.end(), "caf\xEF\xBF\xBD.txt"), expected.end());
  EXPECT_NE(std::find(expected.begin(), expected.end(), long_rel), expected.end());
}

TEST_F(FileIndexGit, AHeldIndexLockDoesNotStopTheListing) {
  commit_file(repo, "a.txt", "a\n", "a");
  // The mere existence of this file makes git treat the index as locked. Listing only reads the
  // index and needs no lock, so it goes through.
  write_text(repo / ".git" / "index.lock", "");
  const TrackedFiles listed = list_tracked_files(repo, standard_runner());
  ASSERT_FALSE(listed.error) << *listed.error;
  EXPECT_EQ(rels(listed.entries), oracle(repo));
}

TEST_F(FileIndexGit, AGitThatReportsTheIndexLockIsAskedAgain) {
  commit_file(repo, "a.txt", "a\n", "a");
  platform::ProcessSpec which;
  // The real git has to be found before PATH changes; afterwards the name would lead to the
  // script, which would then run itself.
  which.argv = {"sh", "-c", "command -v git"};
  const auto found = platform::run_process(which);
  ASSERT_TRUE(found.ok());
  const std::string real_git(text::trim(found->stdout_text));
  const stdfs::path bin = tmp.path() / "bin";
  const stdfs::path count = tmp.path() / "count";
  // Each git call is a new process, so the count is kept in a file. Calls 1 and 2 print the lock
  // error and exit with 128; from call 3 on, the script replaces itself with the real git and
  // passes the arguments through.
  write_script(bin / "git", "n=$(cat '" + count.string() + "' 2>/dev/null || echo 0); n=$((n+1)); echo $n > '" +
                                count.string() +
                                "'\n"
                                "if [ $n -le 2 ]; then echo \"fatal: Unable to create '$PWD/.git/index.lock': File "
                                "exists.\" >&2; exit 128; fi\n"
                                "exec '" + real_git + "' \"$@\"\n");
  const char* path = std::getenv("PATH");
  // The old PATH stays behind the script's folder because the script needs cat.
  ScopedPath scoped(bin.string() + ":" + (path ? path : ""));
  const TrackedFiles listed = list_tracked_files(repo, standard_runner());
  ASSERT_FALSE(listed.error) << *listed.error;
  EXPECT_EQ(rels(listed.entries), (std::vector<std::string>{"a.txt"}));
  EXPECT_EQ(text::trim(read_text(count)), "4");  // two refused, then rev-parse and ls-files
}

TEST_F(FileIndexGit, FailuresGiveGitsTrimmedErrorOrTheFixedTexts) {
  // Outside any repository: what git itself says, trimmed.
  const stdfs::path plain = tmp.path() / "plain";
  stdfs::create_directories(plain);
  // Asks git for its own words with the same command the listing runs first, so the test does not
  // depend on one version's exact text.
  platform::ProcessSpec probe;
  probe.argv = {"git", "rev-parse", "--show-toplevel"};
  probe.cwd = plain;
  const auto said = platform::run_process(probe);
  // This only says that the process ran; git itself exits with an error here, and its text is what
  // the test wants.
  ASSERT_TRUE(said.ok());
  const TrackedFiles outside = list_tracked_files(plain, standard_runner());
  ASSERT_TRUE(outside.error);
  EXPECT_EQ(*outside.error, text::trim(said->stderr_text));
  EXPECT_NE(outside.error->find("not a git repository"), std::string::npos) << *outside.error;
  EXPECT_TRUE(outside.entries.empty());

  // A git that fails without a word.
  const stdfs::path silent = tmp.path() / "silent";
  write_script(silent / "git", "exit 1\n");
  {
    // PATH holds nothing but the script's folder, which works because both scripts use only what
    // the shell has built in.
    ScopedPath scoped(silent.string());
    EXPECT_EQ(list_tracked_files(repo, standard_runner()).error, std::string(kNotAGitRepository));
  }
  // One that passes rev-parse and fails ls-files silently.
  const stdfs::path half = tmp.path() / "half";
  // Answers rev-parse with a made-up top folder so that the listing goes on to ls-files, where the
  // silent exit 3 has to give the other fixed text.
  write_script(half / "git", "if [ \"$1\" = rev-parse ]; then echo /somewhere; exit 0; fi\nexit 3\n");
  {
    ScopedPath scoped(half.string());
    EXPECT_EQ(list_tracked_files(repo, standard_runner()).error, std::string(kLsFilesFailed));
  }
  // No git on PATH: the runner's guidance.
  const stdfs::path empty = tmp.path() / "empty";
  stdfs::create_directories(empty);
  {
    ScopedPath scoped(empty.string());
    const TrackedFiles missing = list_tracked_files(repo, standard_runner());
    // The text comes through the runner as git's error output, so it takes precedence over the
    // fixed text for a silent failure.
    EXPECT_EQ(missing.error, std::string(kGitMissingGuidance));
    EXPECT_TRUE(missing.entries.empty());
  }
}

}  // namespace
}  // namespace vessarin::git
