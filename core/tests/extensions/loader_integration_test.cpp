// Loading extensions from real folders: one root's order and problems, the
// merge of the per-user and project roots, the agent tools and their names.
#include "extensions/loader.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.hpp"
#include "support/unprivileged_user.hpp"

namespace vessarin::extensions {
namespace {

namespace stdfs = std::filesystem;

// Creates the parent folders and writes in binary mode, so the manifest on disk has exactly the
// given bytes.
void put(const stdfs::path& file, const std::string& text) {
  stdfs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// Builds a manifest from raw text. extra is placed just before the closing brace, so it must be
// empty or start with a comma. Nothing is escaped, so id and name must not contain quotes or
// backslashes.
std::string manifest(const std::string& id, const std::string& name, const std::string& extra = "") {
  return R"({"id":")" + id + R"(","name":")" + name + "\"" + extra + "}";
}

// Shortens each extension to its name and origin, "@p" for the project and "@g" for the per-user
// root, so one comparison covers order, names and origin.
std::vector<std::string> names(const std::vector<InstalledExtension>& list) {
  std::vector<std::string> out;
  for (const InstalledExtension& e : list) out.push_back(e.manifest.name + "@" + (e.in_project ? "p" : "g"));
  return out;
}

TEST(ExtensionLoader, OneRootSortsByNameAndReportsProblemsBySubject) {
  vessarin::testing::TempDir dir;
  const stdfs::path root = dir.path() / "ext";
  put(root / "b" / "extension.json", manifest("x.b", "beta"));
  put(root / "a" / "extension.json", manifest("x.a", "Alpha"));
  // Cut off in the middle, so the JSON parser rejects it.
  put(root / "bad" / "extension.json", "{\"id\":");
  // A name made only of spaces counts as missing.
  put(root / "blank" / "extension.json", manifest("x.blank", "  "));
  // A folder without a manifest is passed over without a problem, and so is the loose JSON file
  // lying directly in the root.
  put(root / "none" / "readme.md", "no manifest");
  put(root / "loose.json", manifest("x.loose", "Loose"));
  // Here extension.json is itself a folder: it exists but cannot be read as a file, which gives a
  // different message from bad JSON.
  stdfs::create_directories(root / "folder-manifest" / "extension.json");
  const LoadedExtensions loaded = load_extensions_in(root, true);
  EXPECT_EQ(names(loaded.extensions), (std::vector<std::string>{"Alpha@p", "beta@p"}));
  ASSERT_EQ(loaded.problems.size(), 3u);
  // Looked up by subject, so the test does not depend on the order in which problems are reported.
  std::map<std::string, std::string> by_subject;
  for (const ExtensionLoadError& p : loaded.problems) by_subject[p.subject] = p.message;
  EXPECT_EQ(by_subject["blank"], "extension.json is missing required id or name");
  EXPECT_EQ(by_subject["bad"].rfind("invalid extension.json: ", 0), 0u) << by_subject["bad"];
  EXPECT_EQ(by_subject["folder-manifest"].rfind("cannot read extension.json: ", 0), 0u)
      << by_subject["folder-manifest"];
  EXPECT_EQ(loaded.extensions[0].dir, root / "a");
}

TEST(ExtensionLoader, MissingRootIsEmptyAndUnreadableRootIsAProblem) {
  // Permission bits do not stop root, who could read the locked folder and make the test fail.
  RUN_AS_UNPRIVILEGED_USER();
  vessarin::testing::TempDir dir;
  // A root that does not exist is an ordinary case and gives no problem, unlike one that exists
  // but cannot be opened.
  EXPECT_TRUE(load_extensions_in(dir.path() / "missing", false).problems.empty());
  const stdfs::path root = dir.path() / "locked";
  stdfs::create_directories(root);
  stdfs::permissions(root, stdfs::perms::none);
  const LoadedExtensions loaded = load_extensions_in(root, false);
  // Given back before the checks, because a failing ASSERT returns at once and would leave a
  // folder that cannot be opened for cleaning up.
  stdfs::permissions(root, stdfs::perms::owner_all);
  ASSERT_EQ(loaded.problems.size(), 1u);
  // When the root itself fails, the subject is its full path. For a single extension it is the
  // folder's name.
  EXPECT_EQ(loaded.problems[0].subject, root.string());
  EXPECT_EQ(loaded.problems[0].message.rfind("cannot read extensions folder: ", 0), 0u);
}

TEST(ExtensionLoader, ScanMergesByIdWithTheProjectWinning) {
  vessarin::testing::TempDir dir;
  const stdfs::path global = dir.path() / "user" / "extensions";
  const stdfs::path workspace = dir.path() / "ws";
  // The same id is used again in the project below, under another name. Only "Aardvark project"
  // may remain, since extensions are matched by id and not by name.
  put(global / "one" / "extension.json", manifest("same.id", "Zed user"));
  put(global / "two" / "extension.json", manifest("only.user", "middle"));
  // A broken manifest in the per-user root must still be reported after the merge.
  put(global / "broken" / "extension.json", "[");
  put(extensions_dir(workspace) / "one" / "extension.json", manifest("same.id", "Aardvark project"));
  put(extensions_dir(workspace) / "dup" / "extension.json", manifest("b.id", "Same"));
  put(extensions_dir(workspace) / "dup2" / "extension.json", manifest("a.id", "same"));
  const LoadedExtensions merged = scan_extension_roots(global, workspace);
  // The merged list is sorted by name without regard to case, which puts "middle" before "Same".
  // The two names that then tie come out in id order, a.id before b.id, and not in the order of
  // their folders dup and dup2.
  EXPECT_EQ(names(merged.extensions),
            (std::vector<std::string>{"Aardvark project@p", "middle@g", "same@p", "Same@p"}));
  ASSERT_EQ(merged.problems.size(), 1u);
  EXPECT_EQ(merged.problems[0].subject, "broken");

  // The per-user root is made when missing; the project root never is.
  const stdfs::path fresh = dir.path() / "fresh" / "extensions";
  // A workspace that exists but has no extensions folder, so the last check can tell whether the
  // scan made one.
  const stdfs::path bare = dir.path() / "bare";
  stdfs::create_directories(bare);
  EXPECT_TRUE(scan_extension_roots(fresh, bare).extensions.empty());
  EXPECT_TRUE(stdfs::is_directory(fresh));
  EXPECT_FALSE(stdfs::exists(extensions_dir(bare)));
}

// Ids are neither trimmed nor folded to one case before comparing, so "A.B" and " a.b" do not
// disable "a.b".
TEST(ExtensionLoader, EnabledIsAnExactMatchAgainstTheDisabledList) {
  EXPECT_TRUE(extension_enabled("a.b", {}));
  EXPECT_FALSE(extension_enabled("a.b", {"x", "a.b"}));
  EXPECT_TRUE(extension_enabled("a.b", {"A.B", " a.b"}));
}

TEST(ExtensionLoader, ToolNameSegmentsAndMcpNames) {
  // Each run of characters other than ASCII letters and digits becomes one underscore, and those
  // at either end are dropped. In the last case the two bytes of the accented letter and the space
  // form one run, giving "caf_bar". "---" leaves nothing, so there is no segment.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {" My tool: beta!", "My_tool_beta"}, {"---", std::nullopt}, {"dev.local.ci", "dev_local_ci"},
      {"run tests", "run_tests"},         {"_x__y_", "x_y"},      {"caf\xC3\xA9 bar", "caf_bar"}};
  for (const auto& [in, want] : cases) EXPECT_EQ(tool_name_segment(in), want) << in;
  // Both parts are trimmed and joined with double underscores. If a part is blank there is no name
  // at all.
  EXPECT_EQ(mcp_tool_name(" gh ", " list "), "mcp__gh__list");
  EXPECT_EQ(mcp_tool_name("gh", "  "), std::nullopt);
}

TEST(ExtensionLoader, AgentToolsComeFromTheProjectOnlyFirstNameWins) {
  vessarin::testing::TempDir dir;
  const stdfs::path workspace = dir.path() / "ws";
  // Of these six tools two survive. "run-tests" yields the same segment as "run tests" and comes
  // second, "blank mcp" has a blank server, "quiet" has a blank description, and an open-url
  // action is not offered to the agent.
  const std::string tools = R"(,"tools":[
    {"name":"run tests","description":" Runs the tests ","action":{"type":"run-command","command":"make test"}},
    {"name":"run-tests","description":"twin","action":{"type":"run-command","command":"make other"}},
    {"name":"issues","description":"Lists issues","action":{"type":"invoke-mcp","server":"gh","tool":"list"}},
    {"name":"blank mcp","description":"x","action":{"type":"invoke-mcp","server":" ","tool":"list"}},
    {"name":"quiet","description":"  ","action":{"type":"run-command","command":"true"}},
    {"name":"web","description":"opens","action":{"type":"open-url","url":"https://example.org"}}])";
  put(extensions_dir(workspace) / "ci" / "extension.json", manifest("dev.local.ci", "CI", tools));
  // Holds the same tools but lies outside the workspace, so none of its names may turn up below.
  put(dir.path() / "user" / "u" / "extension.json", manifest("user.only", "User", tools));
  const std::vector<ExtensionAgentTool> found = load_extension_agent_tools(workspace);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].tool_name, "ext__dev_local_ci__run_tests");
  EXPECT_EQ(found[0].description, "Runs the tests");
  // Shows that the first of the two clashing tools was kept. std::get throws if the action is of
  // another kind, so the kind is checked as well.
  EXPECT_EQ(std::get<ExtAction::RunCommand>(found[0].action.kind).command, "make test");
  EXPECT_EQ(found[1].tool_name, "ext__dev_local_ci__issues");
  EXPECT_EQ(found[1].extension_id, "dev.local.ci");
}

TEST(ExtensionLoader, ViewCollectorsAndTheRememberedSelection) {
  vessarin::testing::TempDir dir;
  const stdfs::path workspace = dir.path() / "ws";
  // View "a" gives no placement and is treated as a panel, "b" is a dockable, and the third has a
  // blank id.
  put(extensions_dir(workspace) / "v" / "extension.json",
      manifest("v.x", "Views", R"(,"views":[{"id":"a","title":"A"},{"id":"b","title":"B","placement":"dock"},
        {"id":" ","title":"blank"}])"));
  const LoadedExtensions loaded = scan_extension_roots(std::nullopt, workspace);
  // Each collector returns one entry for these three views, so panels and dockables are kept apart
  // and the view with the blank id adds nothing.
  ASSERT_EQ(collect_extension_contributions(loaded.extensions, {}).size(), 1u);
  ASSERT_EQ(collect_dockable_extension_views(loaded.extensions, {}).size(), 1u);
  EXPECT_TRUE(collect_extension_contributions(loaded.extensions, {"v.x"}).empty());
  std::optional<ExtensionViewSelection> keep = ExtensionViewSelection{"v.x", "a"};
  forget_missing_extension_view(keep, loaded.extensions, {});
  EXPECT_TRUE(keep.has_value());
  // View "b" exists and is enabled, but a remembered selection must point to a panel view, so one
  // that names a dockable is cleared.
  std::optional<ExtensionViewSelection> dock = ExtensionViewSelection{"v.x", "b"};
  forget_missing_extension_view(dock, loaded.extensions, {});
  EXPECT_FALSE(dock.has_value());
  // The same selection survived above. Disabling its extension is enough to clear it, although the
  // extension is still in the loaded list.
  forget_missing_extension_view(keep, loaded.extensions, {"v.x"});
  EXPECT_FALSE(keep.has_value());
}

}  // namespace
}  // namespace vessarin::extensions
