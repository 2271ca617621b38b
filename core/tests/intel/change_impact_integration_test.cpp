// ChangeImpact on real git repositories: staged, unstaged and committed
// changes, deleted, renamed and quoted paths, and bases that try to be options.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "intel/change_impact.hpp"
#include "intel_fixture.hpp"

namespace vessarin::intel {
namespace {

using testing::TempWorkspace;

constexpr std::string_view kLib =
    "/// Adds one.\n"
    "pub fn add_one(x: u32) -> u32 {\n"
    "    x + 1\n"
    "}\n"
    "\n"
    "pub fn untouched() {}\n"
    "\n"
    "pub struct Config {\n"
    "    pub depth: u32,\n"
    "}\n";

constexpr std::string_view kNote =
    "\n(Counts are whole-word identifier matches (include the definition; may include unrelated same-named symbols) — "
    "not a real call graph.)\n";

std::string replace_once(std::string text, std::string_view from, std::string_view to) {
  std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

class ChangeImpact : public ::testing::Test {
 protected:
  void SetUp() override {
    ws.init_repo();
    ws.write("src/lib.rs", kLib);
    for (int i = 1; i <= 5; ++i) {
      ws.write("src/use" + std::to_string(i) + ".rs", "fn use_" + std::to_string(i) + "() { add_one(1); }\n");
    }
    ws.write("src/make.rs", "fn make() -> Config { todo!() }\n");
    ws.write("src/old.rs", "fn old_fn() {}\n");
    ws.write("README.md", "# readme\n");
    ws.commit_all("first");
  }

  std::string run(Json args = Json::object()) {
    tools::ToolOutput out = change_impact_tool(args, ws.root());
    EXPECT_TRUE(out.ok);
    return out.text;
  }

  TempWorkspace ws;
};

const std::string kExpectedBody =
    "1 high-risk symbol — re-check callers of add_one before you commit.\n"
    "\nSummary: 2 symbol(s) · 1 high · 0 medium · 1 low\n"
    "\nWhat to check:\n"
    "  [High] `add_one` in src/lib.rs:1\n"
    "    wide fan-out — ~5 matches across 5 other file(s)\n"
    "    → Open diff and re-check Callers of `add_one` (tree-sitter call edges) before commit\n"
    "  [Low] `Config` in src/lib.rs:8\n"
    "    ~1 other match(es) in 1 file(s)\n"
    "    → Safe to treat as local — no broad follow-up\n" +
    std::string(kNote);

TEST_F(ChangeImpact, StagedAndUnstagedChangesAgainstHead) {
  std::string lib(kLib);
  lib = replace_once(lib, "pub depth: u32", "pub depth: u64");
  ws.write("src/lib.rs", lib);
  ws.git({"add", "src/lib.rs"});                                 // staged
  ws.write("src/lib.rs", replace_once(lib, "x + 1", "x + 2"));  // unstaged on top
  ws.write("README.md", "# changed a lot\n\nmore\n");           // not Rust: ignored
  ws.git({"rm", "-q", "src/old.rs"});                            // deleted: nothing to read

  EXPECT_EQ(run(), "Change impact (uncommitted changes vs HEAD):\n" + kExpectedBody);

  std::vector<FileImpact> files = analyze_change_impact(ws.root(), std::nullopt);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].path, "src/lib.rs");
  EXPECT_EQ(files[0].symbols, (std::vector<SymbolImpact>{{"add_one", 1, 4, 6, 6}, {"Config", 8, 10, 2, 2}}));
}

TEST_F(ChangeImpact, WorkspaceInsideTheRepositoryReadsItsOwnChanges) {
  ws.write("src/lib.rs", replace_once(std::string(kLib), "x + 1", "x + 2"));
  ws.write("README.md", "# changed outside the workspace\n");
  std::vector<FileImpact> files = analyze_change_impact(ws.root() / "src", std::nullopt);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].path, "lib.rs");
  ASSERT_EQ(files[0].symbols.size(), 1u);
  EXPECT_EQ(files[0].symbols[0].name, "add_one");
}

TEST_F(ChangeImpact, CommittedChangesAgainstABase) {
  ws.write("src/lib.rs", replace_once(replace_once(std::string(kLib), "x + 1", "x + 2"), "u32,", "u64,"));
  ws.commit_all("second");
  EXPECT_EQ(run(), "Change impact (uncommitted changes vs HEAD):\nNo touched source symbols in this diff.\n");
  EXPECT_EQ(run(Json{{"base", " HEAD~1 "}}), "Change impact (vs HEAD~1):\n" + kExpectedBody);
  EXPECT_EQ(run(Json{{"base", "HEAD~1..HEAD"}}), "Change impact (vs HEAD~1..HEAD):\n" + kExpectedBody);
  EXPECT_EQ(run(Json{{"base", "no-such-revision"}}),
            "Change impact (vs no-such-revision):\nNo touched source symbols in this diff.\n");
  // An empty base is no base.
  EXPECT_EQ(run(Json{{"base", "  "}}), "Change impact (uncommitted changes vs HEAD):\nNo touched source symbols in this diff.\n");
  EXPECT_EQ(run(Json{{"base", 7}}), "Change impact (uncommitted changes vs HEAD):\nNo touched source symbols in this diff.\n");
}

TEST_F(ChangeImpact, BaseStartingWithADashNeverActsAsAnOption) {
  ws.write("src/lib.rs", replace_once(std::string(kLib), "x + 1", "x + 2"));
  const stdfs::path written = ws.root() / "diff-output.txt";
  for (const std::string& base : std::vector<std::string>{"--output=" + written.string(), "-R", "--no-index", "-p"}) {
    EXPECT_EQ(run(Json{{"base", base}}), "Change impact (vs " + base + "):\nNo touched source symbols in this diff.\n");
  }
  EXPECT_FALSE(stdfs::exists(written));
}

TEST_F(ChangeImpact, RenamedAndQuotedPathsAreRead) {
  std::string big;
  for (int i = 0; i < 12; ++i) big += "fn step_" + std::to_string(i) + "() {\n    add_one(" + std::to_string(i) + ");\n}\n";
  ws.write("src/steps.rs", big);
  ws.commit_all("steps");
  const std::string renamed = "src/sp\xC3\xA9 cial\"steps.rs";
  ws.git({"mv", "src/steps.rs", renamed});
  ws.write(renamed, replace_once(big, "add_one(4)", "add_one(40)"));
  std::string diff = ws.git({"diff", "-U0", "--no-color", "HEAD"});
  EXPECT_NE(diff.find("rename to"), std::string::npos) << diff;
  EXPECT_NE(diff.find("+++ \"b/src/sp\\303\\251 cial\\\"steps.rs\""), std::string::npos) << diff;

  std::vector<FileImpact> files = analyze_change_impact(ws.root(), std::nullopt);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].path, renamed);
  EXPECT_EQ(files[0].symbols, (std::vector<SymbolImpact>{{"step_4", 13, 15, 1, 1}}));
}

TEST_F(ChangeImpact, OnlyDeletionsAndUnreadableFilesTouchNothing) {
  ws.write("src/lib.rs", replace_once(std::string(kLib), "pub fn untouched() {}\n", ""));
  ws.write("src/make.rs", "fn make() -> Config { todo!() } // caf\xE9\n");  // not UTF-8: skipped
  EXPECT_EQ(run(), "Change impact (uncommitted changes vs HEAD):\nNo touched source symbols in this diff.\n");
}

TEST(ChangeImpactOutsideGit, NotARepositoryReadsAsNoChanges) {
  TempWorkspace ws;
  ws.write("src/lib.rs", kLib);
  EXPECT_EQ(change_impact_tool(Json::object(), ws.root()).text,
            "Change impact (uncommitted changes vs HEAD):\nNo touched source symbols in this diff.\n");
}

TEST_F(ChangeImpact, OutputIsRedacted) {
  const std::string secret_name = "src/ghp_abcdefghijklmnopqrstuvwxyz0123456789.rs";
  ws.write(secret_name, "fn leaky() {}\n");
  ws.commit_all("secret");
  ws.write(secret_name, "fn leaky() { let _ = 1; }\n");
  std::string text = run();
  EXPECT_NE(text.find("`leaky` in src/[REDACTED]"), std::string::npos) << text;
  EXPECT_EQ(text.find("ghp_abcdefghijklmnopqrstuvwxyz0123456789"), std::string::npos);
}

TEST_F(ChangeImpact, LinkedFileOutsideTheWorkspaceIsNotRead) {
  TempWorkspace outside;
  outside.write("far.rs", "fn far_away() {}\n");
  outside.write("other.rs", "fn other_place() {}\n");
  stdfs::create_symlink(outside.root() / "far.rs", ws.root() / "src" / "far.rs");
  ws.commit_all("link");
  stdfs::remove(ws.root() / "src" / "far.rs");
  stdfs::create_symlink(outside.root() / "other.rs", ws.root() / "src" / "far.rs");
  EXPECT_NE(ws.git({"diff", "-U0", "--no-color", "HEAD"}).find("+++ b/src/far.rs"), std::string::npos);
  EXPECT_EQ(run(), "Change impact (uncommitted changes vs HEAD):\nNo touched source symbols in this diff.\n");
}

}  // namespace
}  // namespace vessarin::intel
