// The repo index cache against a real git repository.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include "search/repo_index.hpp"
#include "search/search_test_support.hpp"

namespace vessarin::search {
namespace {

using namespace testing;

RepoIndexSource load(const TempDir& ws, RepoIndex* out = nullptr, const std::string& scope = "") {
  RepoIndexSource source{};
  // An empty scope is handled apart because joining an empty path would add a trailing slash to
  // the root.
  RepoIndex idx = load_repo_index(scope.empty() ? ws.path() : ws.path() / scope, ws.path(), &source);
  if (out) *out = std::move(idx);
  return source;
}

void set_mtime(const stdfs::path& p, long seconds) {
  // Sets access and modification time to the same whole second; a negative value lies before 1970.
  struct timeval tv[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimes(p.c_str(), tv), 0);
}

class RepoIndexGit : public ::testing::Test {
 protected:
  void SetUp() override {
    write_text(ws / "src/main.rs", "fn main() {\n}\nstruct App {\n");
    write_text(ws / "tool.py", "class Tool:\n    def run(self):\n        pass\n");
    write_text(ws / "notes.txt", "not indexed\n");
    git(ws.path(), {"init", "-q"});
    git(ws.path(), {"add", "-A"});
    // The commit is needed for caching: without one the index is built each time and not stored,
    // as the last test shows.
    git(ws.path(), {"commit", "-q", "-m", "one"});
  }
  TempDir ws{"vessarin-repo-index"};
};

TEST_F(RepoIndexGit, BuildsCachesAndReuses) {
  RepoIndex idx;
  EXPECT_EQ(load(ws, &idx), RepoIndexSource::BuiltAndCached);
  // The two source files count; notes.txt is committed but not indexed.
  ASSERT_EQ(idx.files.size(), 2u);
  const auto cache = ws / ".vessarin/cache/repo-index/root.json";
  ASSERT_TRUE(stdfs::exists(cache));
  const std::string text = read_text(cache);
  EXPECT_TRUE(text.starts_with(R"({"version":1,"root":".","git_head":")")) << text;
  EXPECT_EQ(text.find('\n'), std::string::npos);
  RepoIndex again;
  EXPECT_EQ(load(ws, &again), RepoIndexSource::Reused);
  // The reused index was read back from JSON, so equality shows that nothing is lost on the way.
  EXPECT_EQ(again, idx);
  for (const auto& f : idx.files) {
    // Symbols are stored without indentation and without the colon or brace that ends the line.
    if (f.rel == "tool.py") { EXPECT_EQ(f.symbols, (std::vector<std::string>{"class Tool", "def run(self)"})); }
    if (f.rel == "src/main.rs") { EXPECT_EQ(f.symbols, (std::vector<std::string>{"fn main()", "struct App"})); }
  }
}

TEST_F(RepoIndexGit, InvalidatesOnEditStatusCommitButNotOwnState) {
  // The steps build on each other: each change is made against the cache that the load before it
  // left behind, so their order matters.
  ASSERT_EQ(load(ws), RepoIndexSource::BuiltAndCached);
  // Only .vessarin changed (and the cache itself): still reused.
  write_text(ws / ".vessarin/other/state.json", "{}");
  EXPECT_EQ(load(ws), RepoIndexSource::Reused);

  // Same size, other modification time.
  set_mtime(ws / "tool.py", 1'600'000'000);
  EXPECT_EQ(load(ws), RepoIndexSource::BuiltAndCached);
  EXPECT_EQ(load(ws), RepoIndexSource::Reused);

  // A new untracked file changes the status.
  write_text(ws / "new.go", "func New() {}\n");
  RepoIndex idx;
  EXPECT_EQ(load(ws, &idx), RepoIndexSource::BuiltAndCached);
  // The new file is not in the cached list, so no stored size or time could reveal it; the git
  // status does.
  EXPECT_EQ(idx.files.size(), 3u);

  // A commit moves HEAD.
  git(ws.path(), {"add", "-A"});
  git(ws.path(), {"commit", "-q", "-m", "two"});
  EXPECT_EQ(load(ws), RepoIndexSource::BuiltAndCached);
  EXPECT_EQ(load(ws), RepoIndexSource::Reused);

  // An ignored new file is not seen until something else invalidates.
  write_text(ws / ".gitignore", "ignored.rs\n");
  git(ws.path(), {"add", "-A"});
  git(ws.path(), {"commit", "-q", "-m", "three"});
  // The ignore rule is committed and cached first, so that the file written next alters neither
  // HEAD nor the status.
  EXPECT_EQ(load(ws), RepoIndexSource::BuiltAndCached);
  write_text(ws / "ignored.rs", "fn hidden() {}\n");
  EXPECT_EQ(load(ws, &idx), RepoIndexSource::Reused);
  for (const auto& f : idx.files) EXPECT_NE(f.rel, "ignored.rs");
}

TEST_F(RepoIndexGit, ScopesHaveTheirOwnFiles) {
  RepoIndex idx;
  EXPECT_EQ(load(ws, &idx, "src"), RepoIndexSource::BuiltAndCached);
  ASSERT_EQ(idx.files.size(), 1u);
  // Paths stay relative to the workspace, not to the scope.
  EXPECT_EQ(idx.files[0].rel, "src/main.rs");
  EXPECT_TRUE(read_text(ws / ".vessarin/cache/repo-index/src.json").find(R"("root":"src")") != std::string::npos);
  EXPECT_EQ(load(ws, &idx, "src/main.rs"), RepoIndexSource::BuiltAndCached);
  // In the cache name the slash and the dot of the scope both become underscores.
  EXPECT_TRUE(stdfs::exists(ws / ".vessarin/cache/repo-index/src_main_rs.json"));
}

TEST_F(RepoIndexGit, MalformedOrPartialCacheIsRebuilt) {
  ASSERT_EQ(load(ws), RepoIndexSource::BuiltAndCached);
  const auto cache = ws / ".vessarin/cache/repo-index/root.json";
  const std::string good = read_text(cache);
  std::string signed_mtime = good;
  const auto at = signed_mtime.find("\"mtime_ms\":");
  ASSERT_NE(at, std::string::npos);
  // The key with its quotes and colon is 11 characters long, so the minus sign lands right before
  // the number and makes it negative.
  signed_mtime.insert(at + 11, "-");
  std::string fraction = good;
  const auto len_at = fraction.find(",\"len\"");
  // Placed before the comma, the text turns the number that ends there into a fraction.
  fraction.insert(len_at, ".5");
  // The other cases are a file cut in half, text that is not JSON, extra data after a complete
  // object, and an empty file.
  for (const std::string& broken : {good.substr(0, good.size() / 2), std::string("not json"), signed_mtime, fraction,
                                    good + "{}", std::string("")}) {
    write_text(cache, broken);
    EXPECT_EQ(load(ws), RepoIndexSource::BuiltAndCached) << broken;
    // Nothing in the workspace changed, so the rebuilt cache must equal the first one byte for
    // byte.
    EXPECT_EQ(read_text(cache), good);
  }
  // An unknown extra key is still reused; a missing walk_capped is not.
  std::string extra = good;
  // Position 1 is just inside the opening brace, so the text stays valid JSON.
  extra.insert(1, R"("extra":[1,2],)");
  write_text(cache, extra);
  EXPECT_EQ(load(ws), RepoIndexSource::Reused);
  std::string no_capped = good;
  const auto c = no_capped.find(R"("walk_capped":false,)");
  no_capped.erase(c, std::string(R"("walk_capped":false,)").size());
  write_text(cache, no_capped);
  EXPECT_EQ(load(ws), RepoIndexSource::BuiltAndCached);
}

TEST_F(RepoIndexGit, SizeLimitAndTimesBeforeNineteenSeventy) {
  // The first line is 10 characters long, so the padding brings the files to exactly 512000 and
  // 512001 bytes: the limit itself is still indexed, one byte more is not.
  write_text(ws / "exact.rs", "fn a() {}\n" + std::string(512000 - 10, ' '));
  write_text(ws / "over.rs", "fn a() {}\n" + std::string(512001 - 10, ' '));
  write_text(ws / "old.rs", "fn old() {}\n");
  set_mtime(ws / "old.rs", -100);
  RepoIndex idx;
  EXPECT_EQ(load(ws, &idx), RepoIndexSource::BuiltAndCached);
  bool exact = false, over = false;
  for (const auto& f : idx.files) {
    exact |= f.rel == "exact.rs";
    over |= f.rel == "over.rs";
    // A time before 1970 is stored as 0.
    if (f.rel == "old.rs") { EXPECT_EQ(f.mtime_ms, 0u); }
  }
  EXPECT_TRUE(exact);
  EXPECT_FALSE(over);
  // A file from before 1970 never counts as fresh.
  EXPECT_EQ(load(ws), RepoIndexSource::BuiltAndCached);
}

TEST(RepoIndexNoGit, BuildsEveryTimeAndWritesNothing) {
  TempDir ws("vessarin-repo-index");
  write_text(ws / "a.rs", "fn a() {}\n");
  RepoIndex idx;
  // Built differs from BuiltAndCached: without a git commit nothing is stored, and not even the
  // .vessarin folder appears.
  EXPECT_EQ(load(ws, &idx), RepoIndexSource::Built);
  EXPECT_EQ(idx.files.size(), 1u);
  EXPECT_FALSE(stdfs::exists(ws / ".vessarin"));
  // A repository without a commit behaves the same.
  git(ws.path(), {"init", "-q"});
  EXPECT_EQ(load(ws), RepoIndexSource::Built);
  EXPECT_FALSE(stdfs::exists(ws / ".vessarin"));
}

}  // namespace
}  // namespace vessarin::search
