// The entry against a real workspace folder: large results through the
// overflow store, and the docs-only posture deciding on resolved paths.
#include <gtest/gtest.h>

#include <fstream>

#include "tools/base/docs_path.hpp"
#include "tools/base/execute_tool.hpp"
#include "tools/base/overflow_store.hpp"
#include "tools_test_support.hpp"
#include "util/fs.hpp"

namespace vessarin::tools {
namespace {

namespace stdfs = std::filesystem;
using testing::FakeTools;
using testing::TempDir;

// Runs the entry with fake handlers but a real temporary folder, so stored results and resolved
// links can be checked on disk.
class EntryWithWorkspace : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = agent::make_attended_run_context();
    ctx.workspace_root = ws.path();
    ctx.project_root = ws.path();
  }
  TempDir ws;
  FakeTools fakes;
  agent::RunContext ctx;
};

// The result is 70005 bytes, over the budget that a 60000-byte result still meets. The tool is
// called as "Run_Bash", but the handle and the file name use the canonical Bash.
TEST_F(EntryWithWorkspace, LargeBashResultBecomesTheNoticeAndAResolvableHandle) {
  const std::string big = "line\n" + std::string(70000, 'o');
  fakes.replies["Bash"] = ToolOutput::success(big);
  const ToolOutput out = execute_tool("Run_Bash", Json{{"command", "cat big"}}, ctx, fakes.registry);
  ASSERT_TRUE(out.ok);
  ASSERT_TRUE(out.text.starts_with(kOverflowNoticePrefix)) << out.text.substr(0, 200);
  // The returned text stays small however long the result is; the full text is in the file, which
  // the last check reads back through the handle.
  EXPECT_LT(out.text.size(), 8600u);

  const auto index = load_tool_result_index(ws.path() / ".vessarin" / "cache" / "tool-results");
  ASSERT_EQ(index.size(), 1u);
  const ToolResultHandle& h = index[0];
  EXPECT_TRUE(h.id.starts_with("trh_"));
  EXPECT_EQ(h.tool, "Bash");
  EXPECT_TRUE(h.path.starts_with(".vessarin/cache/tool-results/bash-")) << h.path;
  EXPECT_NE(out.text.find("(handle: " + h.id + ";"), std::string::npos);

  auto file = resolve_tool_result_handle(ws.path(), "handle:" + h.id);
  ASSERT_TRUE(file) << file.error().message;
  EXPECT_EQ(*fs::read_file(*file), big);
}

// A 60000-byte success is returned whole. An error of 70000 bytes is too, since errors skip the
// store, and the .vessarin folder is not even created.
TEST_F(EntryWithWorkspace, ResultsWithinTheBudgetAndErrorsAreNotStored) {
  fakes.replies["Read"] = ToolOutput::success(std::string(60000, 'r'));
  EXPECT_EQ(execute_tool("Read", Json::object(), ctx, fakes.registry).text, std::string(60000, 'r'));
  fakes.replies["Read"] = ToolOutput::error(std::string(70000, 'e'));
  EXPECT_EQ(execute_tool("Read", Json::object(), ctx, fakes.registry).text, std::string(70000, 'e'));
  EXPECT_FALSE(stdfs::exists(ws.path() / ".vessarin"));
}

// The reminder is added after the long result was replaced by the notice; added earlier, it would
// have gone into the stored file instead of standing at the end.
TEST_F(EntryWithWorkspace, ReminderComesAfterTheNotice) {
  ctx.session_id = "s";
  fakes.registry.set_mission_claims(std::make_shared<testing::ClaimsFrom>(
      [](const stdfs::path&, std::string_view) { return std::optional<std::string>(); }));
  fakes.replies["Write"] = ToolOutput::success(std::string(70000, 'w'));
  const std::string out = execute_tool("Write", Json::object(), ctx, fakes.registry).text;
  EXPECT_TRUE(out.starts_with(kOverflowNoticePrefix));
  EXPECT_TRUE(out.ends_with("\n\n" + std::string(kMissionClaimReminder)));
}

class DocsOnlyResolved : public EntryWithWorkspace {
 protected:
  void SetUp() override {
    // Must come first: the base assigns a whole new context, which would wipe a posture set before
    // it.
    EntryWithWorkspace::SetUp();
    ctx.tool_posture = agent::ToolPosture::DocsOnly;
    stdfs::create_directories(ws.path() / "src");
    stdfs::create_directories(ws.path() / "docs");
  }
  ToolOutput write(const std::string& path) {
    return execute_tool("Write", Json{{"file_path", path}, {"content", "x"}}, ctx, fakes.registry);
  }
};

// docs/code is a link to src, so docs/code/main.rs is really src/main.rs and is refused. The
// message still shows the path as it was given.
TEST_F(DocsOnlyResolved, LinksAreResolvedBeforeDeciding) {
  stdfs::create_directory_symlink(ws.path() / "src", ws.path() / "docs" / "code");
  EXPECT_EQ(write("docs/code/main.rs"),
            ToolOutput::error("Refused: this agent's tool posture (docs-only) may only write docs or artifact files, "
                              "not docs/code/main.rs."));
  // The extension rule still applies to the resolved name.
  EXPECT_EQ(write("docs/code/notes.md"), ToolOutput::success("Write ok"));
  EXPECT_EQ(write("docs/guide.md"), ToolOutput::success("Write ok"));
  // The folders new/deeper do not exist yet; the path still resolves to a place under docs, where
  // an .rs file is accepted.
  EXPECT_EQ(write("docs/new/deeper/file.rs"), ToolOutput::success("Write ok"));
}

// Both the docs folder and the .md extension would permit this path, but the link leads out of the
// workspace, and that decides before the handler is called.
TEST_F(DocsOnlyResolved, LinksOutOfTheWorkspaceAreRefused) {
  TempDir outside;
  stdfs::create_directory_symlink(outside.path(), ws.path() / "docs" / "out");
  const ToolOutput out = write("docs/out/guide.md");
  EXPECT_FALSE(out.ok);
  EXPECT_TRUE(out.text.starts_with("Refused: docs/out/guide.md resolves through a link outside the workspace ("))
      << out.text;
  EXPECT_TRUE(fakes.calls().empty());
}

// An absolute path is judged by its place below the workspace: docs/a.rs passes and src/a.rs does
// not. For /etc/motd.txt the .txt extension does not help.
TEST_F(DocsOnlyResolved, AbsolutePathsInsideTheWorkspaceCount) {
  EXPECT_EQ(write((ws.path() / "docs" / "a.rs").string()), ToolOutput::success("Write ok"));
  EXPECT_FALSE(write((ws.path() / "src" / "a.rs").string()).ok);
  const ToolOutput out = write("/etc/motd.txt");
  EXPECT_TRUE(out.text.starts_with("Refused: /etc/motd.txt resolves outside the workspace (")) << out.text;
}

// A path passes through its leading folder or its last extension, both without regard to case. A
// bare ".md" has no name before the dot, "docs" names the folder and not something in it, and
// "a.md.rs" ends in .rs.
TEST(DocsPath, RelativeRule) {
  EXPECT_TRUE(is_docs_relative_path("docs/guide.MD"));
  EXPECT_TRUE(is_docs_relative_path("DOCS/x.rs"));
  EXPECT_TRUE(is_docs_relative_path("./reports/r.json"));
  EXPECT_TRUE(is_docs_relative_path("artifacts/a.bin"));
  EXPECT_TRUE(is_docs_relative_path(".vessarin/wiki/page"));
  EXPECT_TRUE(is_docs_relative_path(".vessarin/brain/artifacts/x"));
  EXPECT_TRUE(is_docs_relative_path("deep/notes.txt"));
  EXPECT_TRUE(is_docs_relative_path("a.adoc"));
  EXPECT_FALSE(is_docs_relative_path("src/main.rs"));
  EXPECT_FALSE(is_docs_relative_path(".md"));
  EXPECT_FALSE(is_docs_relative_path("docs"));
  EXPECT_FALSE(is_docs_relative_path(".vessarin/hooks.json"));
  EXPECT_FALSE(is_docs_relative_path("md"));
  EXPECT_FALSE(is_docs_relative_path("a.md.rs"));
}

// The workspace must exist to be resolved. If it does not, the result is an error and not a plain
// false, so the caller can tell "undecidable" from "not a docs path".
TEST(DocsPath, MissingWorkspaceIsAnError) {
  auto r = is_docs_or_artifact_path("/nonexistent-vessarin-ws", "docs/a.md");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("Refused: cannot establish the workspace boundary at /nonexistent-vessarin-ws: "))
      << r.error().message;
}

}  // namespace
}  // namespace vessarin::tools
