// Preparing a project's local-state folder on real folders: the starter
// files appear once and are never overwritten, legacy folders are renamed,
// and workspace-ui.json entries stay inside the workspace.
#include "workspace/local_state.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "support/files.hpp"
#include "support/shell_output.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"
#include "support/unprivileged_user.hpp"

namespace vessarin::workspace {
namespace {

using vessarin::testing::read_text;
using vessarin::testing::TempDir;
using vessarin::testing::write_text;

// The order matters: the first test compares this list with seeded_skills() position by position,
// and later uses index 5 for review-pr.
const std::vector<std::string> kSkills = {"self-improvement-cycle", "install-skill", "start-feature", "finish-pr",
                                          "fix-test", "review-pr", "generate-report", "author-extension"};

// Returns the raw status from std::system, so compare it with 0 only; on POSIX a failing command's
// exit code is encoded in the value.
int run(const std::string& command) { return std::system(command.c_str()); }

TEST(LocalState, AFreshOpenWritesTheFoldersAndEveryStarterFileOnce) {
  TempDir dir("local-state");
  const stdfs::path ws = dir.path() / "ws";
  prepare_local_state(ws, std::string("http://127.0.0.1:7700/mcp"));
  for (const char* sub : {"memory", "wiki", "skills"}) EXPECT_TRUE(stdfs::is_directory(ws / ".vessarin" / sub)) << sub;
  // cmp checks the file byte for byte against the golden copy, so a change to the seeded
  // .gitignore needs the golden file and the size below changed with it.
  const stdfs::path golden = vessarin::testing::source_dir() / "core/tests/workspace/golden/local_state.gitignore";
  EXPECT_EQ(run("cmp -s '" + golden.string() + "' '" + (ws / ".vessarin/.gitignore").string() + "'"), 0);
  EXPECT_EQ(stdfs::file_size(ws / ".vessarin/.gitignore"), 375u);
  EXPECT_EQ(run("python3 -m json.tool '" + (ws / ".mcp.json").string() + "' >/dev/null"), 0);
  const std::string mcp = read_text(ws / ".mcp.json");
  // The token appears as the literal text ${VESSARIN_MCP_TOKEN}. The seeded file holds the
  // variable's name and never its value.
  EXPECT_EQ(mcp, "{\n  \"mcpServers\": {\n    \"vessarin\": {\n      \"type\": \"http\",\n      \"url\": "
                 "\"http://127.0.0.1:7700/mcp\",\n      \"headers\": {\n        \"Authorization\": "
                 "\"Bearer ${VESSARIN_MCP_TOKEN}\"\n      }\n    }\n  }\n}\n");
  // Must be an ASSERT: the loop indexes both lists by the same i and would run past the end if
  // seeded_skills() were shorter.
  ASSERT_EQ(seeded_skills().size(), kSkills.size());
  for (std::size_t i = 0; i < kSkills.size(); ++i) {
    EXPECT_EQ(seeded_skills()[i].name, kSkills[i]);
    const std::string text = read_text(ws / ".vessarin/skills" / kSkills[i] / "SKILL.md");
    // rfind with position 0 tests for a prefix. The expected text has CRLF line ends, which the
    // loop below then checks over the whole file.
    EXPECT_EQ(text.rfind("---\r\nname: " + kSkills[i] + "\r\ndescription: ", 0), 0u) << kSkills[i];
    EXPECT_NE(text.find("\r\n---\r\n\r\n# "), std::string::npos) << kSkills[i];
    // Every line feed is part of a CRLF.
    for (std::size_t p = text.find('\n'); p != std::string::npos; p = text.find('\n', p + 1)) {
      ASSERT_TRUE(p > 0 && text[p - 1] == '\r') << kSkills[i];
    }
  }

  // An edited skill, an invalid .mcp.json and an empty .gitignore survive;
  // a deleted skill comes back alone.
  write_text(ws / ".vessarin/skills/fix-test/SKILL.md", "mine");
  write_text(ws / ".mcp.json", "{ not json");
  // An empty file still counts as present. Seeding depends on whether the file exists, not on what
  // is in it.
  write_text(ws / ".vessarin/.gitignore", "");
  stdfs::remove_all(ws / ".vessarin/skills/review-pr");
  // Uses a different address from the first call, so a rewritten .mcp.json would show.
  prepare_local_state(ws, std::string("http://127.0.0.1:9999/mcp"));
  EXPECT_EQ(read_text(ws / ".vessarin/skills/fix-test/SKILL.md"), "mine");
  EXPECT_EQ(read_text(ws / ".mcp.json"), "{ not json");
  EXPECT_EQ(read_text(ws / ".vessarin/.gitignore"), "");
  EXPECT_EQ(read_text(ws / ".vessarin/skills/review-pr/SKILL.md"), seeded_skills()[5].text);
}

TEST(LocalState, TheServerAddressGoesIntoANewMcpFile) {
  TempDir dir("local-state-mcp");
  prepare_local_state(dir.path(), std::string("http://127.0.0.1:4321/mcp"));
  EXPECT_NE(read_text(dir.path() / ".mcp.json").find("\"url\": \"http://127.0.0.1:4321/mcp\",\n"), std::string::npos);
}

TEST(LocalState, WithoutAServerAddressNoMcpFileIsWritten) {
  TempDir dir("local-state-no-mcp");
  // With no address there is nothing to put in .mcp.json, so only that file is left out; the
  // folders are still made.
  prepare_local_state(dir.path(), std::nullopt);
  EXPECT_TRUE(stdfs::is_directory(dir.path() / ".vessarin/memory"));
  EXPECT_FALSE(stdfs::exists(dir.path() / ".mcp.json"));
}

TEST(LocalState, AnEarlierSeededMcpFileGainsTheHeaderAndNoOtherChanges) {
  const std::string now = "http://127.0.0.1:7703/mcp";
  struct Case {
    std::string before;
    bool rewritten;
  };
  // Only an exact copy of the earlier seeded text is replaced, and the port is part of the match:
  // 7700 and 7719 qualify, 7720 does not. One added newline marks the file as edited, and a file
  // that already has the header stays as it is.
  const std::vector<Case> cases = {
      {project_mcp_json_without_token("http://127.0.0.1:7700/mcp"), true},
      {project_mcp_json_without_token("http://127.0.0.1:7719/mcp"), true},
      {project_mcp_json_without_token("http://127.0.0.1:7720/mcp"), false},
      {project_mcp_json_without_token("http://127.0.0.1:7700/mcp") + "\n", false},
      {project_mcp_json("http://127.0.0.1:7701/mcp"), false},
      {"{\"mcpServers\":{}}", false},
  };
  for (const Case& c : cases) {
    TempDir dir("local-state-reseed");
    write_text(dir.path() / ".mcp.json", c.before);
    prepare_local_state(dir.path(), now);
    // A rewritten file gets the current address, port 7703, not the port it had before.
    EXPECT_EQ(read_text(dir.path() / ".mcp.json"), c.rewritten ? project_mcp_json(now) : c.before) << c.before;
    // Once: the rewritten file is the operator's from now on.
    prepare_local_state(dir.path(), std::string("http://127.0.0.1:7705/mcp"));
    // The second call offers port 7705 and must change nothing, because the rewritten file now has
    // the header and no longer matches the earlier text.
    EXPECT_EQ(read_text(dir.path() / ".mcp.json"), c.rewritten ? project_mcp_json(now) : c.before) << c.before;
  }
}

TEST(LocalState, AFolderWhereAFileShouldBeAndAReadOnlyWorkspaceAreLeftAlone) {
  // Root ignores permission bits, so as root the 0555 folder below would still be writable and the
  // check would mean nothing.
  RUN_AS_UNPRIVILEGED_USER();
  TempDir dir("local-state-bad");
  const stdfs::path ws = dir.path() / "ws";
  // Puts a folder where the .gitignore file belongs. That one step must give way while the rest
  // goes on, which the finish-pr skill shows.
  stdfs::create_directories(ws / ".vessarin/.gitignore");
  prepare_local_state(ws, std::nullopt);
  EXPECT_TRUE(stdfs::is_directory(ws / ".vessarin/.gitignore"));
  EXPECT_TRUE(stdfs::exists(ws / ".vessarin/skills/finish-pr/SKILL.md"));

  const stdfs::path ro = dir.path() / "ro";
  stdfs::create_directories(ro);
  ::chmod(ro.c_str(), 0555);
  prepare_local_state(ro, std::nullopt);  // nothing thrown, nothing written
  EXPECT_FALSE(stdfs::exists(ro / ".vessarin"));
  ::chmod(ro.c_str(), 0755);
}

TEST(LocalState, InAGitRepositoryOnlyTheMcpFileShowsAsNew) {
  TempDir dir("local-state-git");
  const stdfs::path ws = dir.path();
  ASSERT_EQ(run("git -C '" + ws.string() + "' init -q"), 0);
  prepare_local_state(ws, std::string("http://127.0.0.1:7700/mcp"));
  // With --untracked-files=all git lists single files instead of folding a folder into one line,
  // so a file in .vessarin that the seeded .gitignore missed would appear here.
  EXPECT_EQ(vessarin::testing::shell_output("git -C '" + ws.string() + "' status --porcelain --untracked-files=all"),
            "?? .mcp.json\n");
}

TEST(LocalState, LegacyFoldersAreRenamedOnlyWhenTheNewNameIsFree) {
  TempDir dir("legacy");
  struct Row {
    const char* what;
    bool legacy_dir, legacy_file, new_exists;
    bool renamed;
  };
  // A rename needs a legacy folder and a free new name. If both exist nothing is merged, and a
  // plain file with the legacy name is not taken for a folder.
  const Row rows[] = {
      {"a legacy folder alone", true, false, false, true},
      {"both folders exist", true, false, true, false},
      {"a legacy name that is a file", false, true, false, false},
      {"nothing", false, false, false, false},
  };
  int n = 0;
  for (const Row& row : rows) {
    // A numbered folder per row keeps one row's leftovers from deciding the next.
    const stdfs::path ws = dir.path() / std::to_string(n++);
    stdfs::create_directories(ws);
    if (row.legacy_dir) write_text(ws / ".halvicor/brain/x", "old");
    if (row.legacy_file) write_text(ws / ".halvicor", "file");
    if (row.new_exists) stdfs::create_directories(ws / ".vessarin");
    std::ostringstream err;
    const auto moved = migrate_legacy_folders(ws, err);
    EXPECT_EQ(!moved.empty(), row.renamed) << row.what;
    if (row.renamed) {
      EXPECT_EQ(read_text(ws / ".vessarin/brain/x"), "old");
      EXPECT_EQ(err.str(), "[vessarin] migrated workspace directory to " + (ws / ".vessarin").string() + "\n");
    } else {
      EXPECT_EQ(err.str(), "") << row.what;
      // When nothing is renamed the legacy entry must remain in place, and no message is printed.
      EXPECT_EQ(stdfs::exists(ws / ".halvicor"), row.legacy_dir || row.legacy_file) << row.what;
    }
  }
  // Both rows, in order.
  const stdfs::path ws = dir.path() / "both";
  // Both legacy names in one workspace: one run moves the two of them and reports .vessarin before
  // .vessarin-team.
  stdfs::create_directories(ws / ".halvicor");
  stdfs::create_directories(ws / ".halvicor-team");
  std::ostringstream err;
  EXPECT_EQ(migrate_legacy_folders(ws, err).size(), 2u);
  EXPECT_EQ(err.str(), "[vessarin] migrated workspace directory to " + (ws / ".vessarin").string() +
                           "\n[vessarin] migrated workspace directory to " + (ws / ".vessarin-team").string() + "\n");
}

TEST(PathRules, NestingNamesAndEquality) {
  EXPECT_TRUE(paths_equal("/a/b/", "/a/b"));
  EXPECT_TRUE(paths_equal("/a/./b", "/a/b"));
  // Paths are compared by whole components, so a shared text prefix is not enough: /a/bc differs
  // from /a/b, and below /p/apple is not inside /p/app.
  EXPECT_FALSE(paths_equal("/a/bc", "/a/b"));
  EXPECT_TRUE(is_nested_in("/p/app/frontend", "/p/app"));
  EXPECT_TRUE(is_nested_in("/p/app/frontend/", "/p/app/"));
  // Nesting is strict: a project is not inside itself, even when one side has a trailing slash.
  EXPECT_FALSE(is_nested_in("/p/app", "/p/app/"));
  EXPECT_FALSE(is_nested_in("/p/apple", "/p/app"));
  EXPECT_FALSE(is_nested_in("/p/app", "/p/app/frontend"));
  EXPECT_EQ(project_display_name("/p/app/"), "app");
  // The root has no last component to use as a name, so the path itself is shown.
  EXPECT_EQ(project_display_name("/"), "/");
  EXPECT_EQ(nested_project_message("/p/app/frontend", "/p/app"),
            "\u201c" "frontend\u201d is inside the project \u201c" "app\u201d. They keep separate .vessarin brains and "
            "chats, so this opens as its own project \u2014 if you meant the outer one, switch to it.");
}

TEST(WorkspaceUi, EntriesOutsideTheWorkspaceAreSkipped) {
  TempDir dir("ws-ui");
  const stdfs::path ws = dir.path() / "ws";
  write_text(ws / "src/a.cpp", "a");
  write_text(ws / "docs/readme.md", "r");
  write_text(ws / "notes.txt", "n");
  write_text(dir.path() / "secret.txt", "s");
  // The link lies inside the workspace but points outside it, so checking the written path alone
  // would let it through.
  stdfs::create_symlink(dir.path() / "secret.txt", ws / "link.txt");
  write_text(ws / ".vessarin/workspace-ui.json", R"({
    "files": ["src/a.cpp", "/etc/passwd", "../secret.txt", "src/../notes.txt", "link.txt", "missing.cpp",
              "src/a.cpp", "notes.txt"],
    "pinned": ["src/a.cpp", "../secret.txt"],
    "active": "notes.txt",
    "preview_windows": ["docs/readme.md", "notes.txt", "/tmp/x.md"]
  })");
  const WorkspaceUiRead read = read_workspace_ui(ws);
  ASSERT_TRUE(read.state);
  EXPECT_FALSE(read.warning);
  // Eight entries shrink to two. The absolute path, "../secret.txt" and the link lead outside, and
  // missing.cpp doesn't exist. "src/../notes.txt" normalises to notes.txt and is kept, which makes
  // the later notes.txt a duplicate, like the second src/a.cpp.
  EXPECT_EQ(read.state->files, (std::vector<stdfs::path>{ws / "src/a.cpp", ws / "notes.txt"}));
  EXPECT_EQ(read.state->pinned, (std::vector<stdfs::path>{ws / "src/a.cpp"}));
  EXPECT_EQ(read.state->active, std::make_optional(ws / "notes.txt"));
  // notes.txt is accepted under "files" but dropped here, so previews follow a narrower rule than
  // merely being inside the workspace.
  EXPECT_EQ(read.state->preview_windows, (std::vector<stdfs::path>{ws / "docs/readme.md"}));

  write_text(ws / ".vessarin/workspace-ui.json", "{ \"files\": ");
  const WorkspaceUiRead bad = read_workspace_ui(ws);
  EXPECT_FALSE(bad.state);
  ASSERT_TRUE(bad.warning);
  // Damaged JSON gives no state and a warning that names the file; only the fixed start of the
  // warning is compared.
  EXPECT_EQ(bad.warning->rfind("[editor] ignoring " + (ws / ".vessarin/workspace-ui.json").string() + ": ", 0), 0u);
  stdfs::remove(ws / ".vessarin/workspace-ui.json");
  // A missing file is normal: there is no state, but no warning either, unlike the damaged file
  // above.
  EXPECT_FALSE(read_workspace_ui(ws).state);
  EXPECT_FALSE(read_workspace_ui(ws).warning);
}

}  // namespace
}  // namespace vessarin::workspace
