// The git_status tool against real git: the snapshot the source-control panel
// reads, formatted for outside agents, through the server's request handler.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "git/base/git_test_repo.hpp"
#include "mcp_server/mcp_server.hpp"
#include "support/files.hpp"
#include "util/json.hpp"

namespace vessarin::mcp_server {
namespace {

namespace stdfs = std::filesystem;

using git::testing::commit_file;
using git::testing::git_ok;
using vessarin::testing::write_text;

// The text of one git_status call on `workspace`; the call never fails.
std::string git_status_of(const stdfs::path& workspace) {
  // Nothing is registered here: the reply comes from handle_mcp_request with a registry just as it
  // is constructed and otherwise empty services, so the text depends only on the workspace.
  tools::ToolRegistry registry;
  const McpServerServices services{registry, {}};
  const Json reply = handle_mcp_request(
      services, workspace, Json{{"id", 1}, {"method", "tools/call"}, {"params", {{"name", "git_status"}}}});
  EXPECT_TRUE(reply.contains("result")) << reply.dump();
  // EXPECT_TRUE lets the test go on after a failure, so this return keeps at() from throwing on a
  // reply without a result. The caller then compares an empty string and fails as well.
  if (!reply.contains("result")) return {};
  return reply.at("result").at("content").at(0).at("text").get<std::string>();
}

class GitStatusTool : public git::testing::RepoTest {};

TEST_F(GitStatusTool, OutsideARepository) {
  const stdfs::path plain = tmp.path() / "plain";
  stdfs::create_directories(plain);
  EXPECT_EQ(git_status_of(plain), "Not a git repository.");
}

TEST_F(GitStatusTool, GitMissingAnswersItsGuidanceWithoutAnError) {
  // Has to be a named object: it stays in force until the end of the test, and so through the call
  // below.
  const git::testing::WithoutGitOnPath no_git(tmp.path() / "empty-bin");
  const std::string text = git_status_of(repo);
  EXPECT_FALSE(text.empty());
  // The wording of the guidance is left open; the missing "branch:" line shows that no snapshot
  // was formatted in its place.
  EXPECT_EQ(text.find("branch:"), std::string::npos) << text;
}

TEST_F(GitStatusTool, CleanDetachedHeadWithoutUpstream) {
  commit_file(repo, "a.txt", "one\n", "first");
  commit_file(repo, "a.txt", "two\n", "second");
  // HEAD~1 exists only because two commits were made. A detached HEAD has no branch and so no
  // upstream, which gives "(detached)", "-" and two zero counts.
  git_ok(repo, {"checkout", "-q", "--detach", "HEAD~1"});
  EXPECT_EQ(git_status_of(repo), "branch: (detached)\nupstream: -\nahead: 0  behind: 0\nclean\n");
}

TEST_F(GitStatusTool, StagedAndChangedAgainRenameAndOddNames) {
  commit_file(repo, "a.txt", "one\n", "first");
  commit_file(repo, "old.txt", "keep these words in the renamed file\n", "second");
  // The order matters: "two" is staged and "three" is then written over it, so the index differs
  // from HEAD and the working file from the index. That puts a.txt under both staged and unstaged.
  write_text(repo / "a.txt", "two\n");
  git_ok(repo, {"add", "a.txt"});
  write_text(repo / "a.txt", "three\n");
  // git mv stages the move by itself. The content is unchanged, so git pairs the two names as a
  // rename, and the text lists the new name alone.
  git_ok(repo, {"mv", "old.txt", "new.txt"});
  // A leading dash and an inner space must come out as they are, without quotes or escapes.
  write_text(repo / "-x", "dash\n");
  write_text(repo / "a b", "space\n");
  EXPECT_EQ(git_status_of(repo),
            "branch: main\nupstream: -\nahead: 0  behind: 0\nstaged:\n  a.txt\n  new.txt\nunstaged:\n  a.txt\n"
            "untracked:\n  -x\n  a b\n");
}

TEST_F(GitStatusTool, AMergeConflict) {
  commit_file(repo, "c.txt", "base\n", "base");
  git_ok(repo, {"checkout", "-q", "-b", "side"});
  commit_file(repo, "c.txt", "side\n", "side");
  git_ok(repo, {"checkout", "-q", "main"});
  // Both branches now change the same line of the same base, so git cannot merge them on its own.
  commit_file(repo, "c.txt", "main\n", "main");
  platform::ProcessSpec merge;
  merge.argv = {"git", "-c", "user.name=Test", "-c", "user.email=test@example.invalid", "merge", "-q", "side"};
  merge.cwd = repo;
  // Here a failing exit is the wanted outcome. The first assertion checks that git could be run,
  // the second that the merge stopped; without the second, a clean merge would show up only as a
  // puzzling text mismatch.
  auto ran = platform::run_process(merge);
  ASSERT_TRUE(ran);
  ASSERT_FALSE(ran->success());
  EXPECT_EQ(git_status_of(repo), "branch: main\nupstream: -\nahead: 0  behind: 0\nconflicted:\n  c.txt\n");
}

TEST(GitStatusToolRemote, AheadTwoBehindOneAgainstALocalBareRemote) {
  REQUIRE_PEER("git");
  git::testing::isolate_git_config();
  git::testing::RemoteAndClones r;
  commit_file(r.b, "theirs.txt", "b\n", "theirs");
  git_ok(r.b, {"push", "-q", "origin", "HEAD:main"});
  commit_file(r.a, "mine1.txt", "1\n", "mine 1");
  commit_file(r.a, "mine2.txt", "2\n", "mine 2");
  // The fetch moves origin/main in this clone without merging it. Two commits exist only here and
  // one only there, hence 2 and 1; without the fetch, git would still compare with the old
  // origin/main.
  git_ok(r.a, {"fetch", "-q", "origin"});
  EXPECT_EQ(git_status_of(r.a), "branch: main\nupstream: origin/main\nahead: 2  behind: 1\nclean\n");
}

}  // namespace
}  // namespace vessarin::mcp_server
