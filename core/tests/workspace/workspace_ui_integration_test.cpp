// The editor's workspace-ui.json: the bytes written for a record (golden
// files), relative paths, the array form read back, and a write that fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"
#include "workspace/local_state.hpp"

namespace vessarin::workspace {
namespace {

using vessarin::testing::read_text;
using vessarin::testing::TempDir;
using vessarin::testing::write_text;

// Compares the JSON text made for a record with golden files, then writes and reads the real file
// in temporary workspaces. A record holds paths relative to the workspace, and reading joins them
// to it again, so the checks on a read state expect full paths. Write errors do not come back as a
// result: they go as text to the stream the caller passes in, and an empty stream means success.
std::string golden(const std::string& name) {
  return read_text(vessarin::testing::source_dir() / "core/tests/workspace/golden" / name);
}

TEST(WorkspaceUi, TheRecordIsWrittenPrettyWithoutATrailingNewline) {
  struct Case {
    WorkspaceUiRecord record;
    std::string golden;
  };
  const Case cases[] = {
      {{{"src/main.rs", "README.md"}, "README.md", {"README.md"}, {}}, "workspace-ui-example.json"},
      {{}, "workspace-ui-empty.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    // The whole text is compared, so an editor that adds a final line break to a golden file
    // breaks this check.
    EXPECT_EQ(workspace_ui_json(c.record), golden(c.golden));
  }
}

TEST(WorkspaceUi, RelativePathsStripTheRootAsWholeComponents) {
  const stdfs::path root = "/w/proj";
  struct Case {
    stdfs::path path;
    std::optional<std::string> rel;
  };
  const Case cases[] = {
      {"/w/proj/src/main.rs", "src/main.rs"},
      {"/w/proj/README.md", "README.md"},
      {"/w/project/a.rs", std::nullopt},  // a longer name is not under the root
      {"/elsewhere/a.rs", std::nullopt},
      {"/w/proj", std::nullopt},
      {"/w/proj/dir\\name.rs", "dir/name.rs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(workspace_ui_relative(root, c.path), c.rel);
  }
  // A trailing slash on the root makes no difference to the result.
  EXPECT_EQ(workspace_ui_relative("/w/proj/", "/w/proj/a/b.md"), std::optional<std::string>("a/b.md"));
}

TEST(WorkspaceUi, AWrittenRecordReadsBackAndTheArrayFormIsAccepted) {
  TempDir dir("workspace-ui");
  const stdfs::path ws = dir.path();
  write_text(ws / "src/main.rs", "fn main() {}\n");
  write_text(ws / "README.md", "# r\n");
  std::ostringstream err;
  write_workspace_ui(ws, {{"src/main.rs", "README.md"}, "README.md", {"README.md"}, {"README.md"}}, err);
  EXPECT_EQ(err.str(), "");
  WorkspaceUiRead read = read_workspace_ui(ws);
  // The state is an optional that the next lines dereference, so the test has to stop here if it
  // is empty.
  ASSERT_TRUE(read.state);
  EXPECT_EQ(read.state->files, (std::vector<stdfs::path>{ws / "src/main.rs", ws / "README.md"}));
  EXPECT_EQ(read.state->active, std::make_optional(ws / "README.md"));
  EXPECT_EQ(read.state->preview_windows, (std::vector<stdfs::path>{ws / "README.md"}));

  // The array has no keys, so position decides: files, then the active file, then the pinned ones.
  write_text(ws / ".vessarin/workspace-ui.json", R"([["src/main.rs", "README.md"], "src/main.rs", ["README.md"]])");
  read = read_workspace_ui(ws);
  ASSERT_TRUE(read.state);
  EXPECT_FALSE(read.warning);
  EXPECT_EQ(read.state->files.size(), 2u);
  EXPECT_EQ(read.state->active, std::make_optional(ws / "src/main.rs"));
  EXPECT_EQ(read.state->pinned, (std::vector<stdfs::path>{ws / "README.md"}));
  // The array form has no place for preview windows, so they come back empty, even though the
  // record written before had one.
  EXPECT_TRUE(read.state->preview_windows.empty());

  // Missing keys are accepted: no active file and no pinned ones, while the files still load.
  write_text(ws / ".vessarin/workspace-ui.json", R"({"files": ["a.rs"]})");
  write_text(ws / "a.rs", "");
  read = read_workspace_ui(ws);
  ASSERT_TRUE(read.state);
  EXPECT_EQ(read.state->files, (std::vector<stdfs::path>{ws / "a.rs"}));
  EXPECT_FALSE(read.state->active);
  EXPECT_TRUE(read.state->pinned.empty());
}

TEST(WorkspaceUi, AFailedWriteGivesOneLine) {
  // A folder where the file should be: the write cannot replace it.
  TempDir dir("workspace-ui-ro");
  const stdfs::path ws = dir.path();
  // Writing a file below that path turns workspace-ui.json into a folder that is not empty.
  write_text(ws / ".vessarin/workspace-ui.json/keep", "x");
  std::ostringstream err;
  write_workspace_ui(ws, {}, err);
  const std::string line = err.str();
  // rfind with position 0 looks only at the start, so this is a prefix test. The reason after the
  // colon comes from the system and is left unchecked.
  EXPECT_EQ(line.rfind("[editor] cannot write " + (ws / ".vessarin/workspace-ui.json").string() + ": ", 0), 0u);
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);

  // A file where the folder should be: the folder cannot be created.
  TempDir other("workspace-ui-file");
  // With a plain file in the folder's place the attempt ends one step earlier, so the message says
  // "create" instead of "write".
  write_text(other.path() / ".vessarin", "x");
  std::ostringstream err2;
  write_workspace_ui(other.path(), {}, err2);
  EXPECT_EQ(err2.str().rfind("[editor] cannot create " + (other.path() / ".vessarin").string() + ": ", 0), 0u);
}

}  // namespace
}  // namespace vessarin::workspace
