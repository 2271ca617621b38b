// The program search, the status of a file type and the workspace-program
// rule, on real folders with a PATH and HOME of the test's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "lsp/servers.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::lsp {
namespace {

namespace stdfs = std::filesystem;

using vessarin::testing::ScopedEnv;

// Exercises the search for language-server programs on folders built fresh for each test, with
// small shell scripts standing in for the servers. The fixture points HOME and PATH at a temporary
// folder with no programs in it. A test then adds files, folders or links and, where needed, lays
// a second ScopedEnv over the fixture's before it asks. The same files feed the plain search, the
// per-language rows and status, and the answers cached by ServerAvailability. The last two tests
// take no fixture: they hand paths straight to the workspace rule.
stdfs::path make_file(const stdfs::path& path, bool executable) {
  stdfs::create_directories(path.parent_path());
  std::ofstream(path) << "#!/bin/sh\nexit 0\n";
  stdfs::permissions(path, executable ? stdfs::perms(0755) : stdfs::perms(0644));
  return path;
}

// Member order matters: `home` is built from `tmp`, and both ScopedEnv members from those two, so
// `tmp` must stay first. Destruction runs the other way round, the environment members before the
// folder.
class Discovery : public ::testing::Test {
 protected:
  vessarin::testing::TempDir tmp{"lsp-discovery"};
  stdfs::path home = tmp / "home";
  // An empty home and a PATH of one empty folder: nothing of this machine's
  // own programs is found unless a test puts it there.
  ScopedEnv home_env{"HOME", home.string()};
  ScopedEnv path_env{"PATH", (tmp / "empty").string()};

  // Only the PATH folder is made here. `home` does not exist until make_file creates a folder
  // below it, so the search must also cope with a missing home.
  void SetUp() override { stdfs::create_directories(tmp / "empty"); }
};

constexpr std::string_view kGopls[] = {"gopls"};

TEST_F(Discovery, PassesOverFilesThatCannotRunAndFolders) {
  // Three wrong matches come before the right one: a file without execute permission in a, a
  // folder named gopls in b, and a link to a folder in c. Taking a name for a program without
  // checking what it is would stop at one of them.
  make_file(tmp / "a" / "gopls", false);
  stdfs::create_directories(tmp / "b" / "gopls");
  stdfs::create_directories(tmp / "real-folder");
  stdfs::create_directories(tmp / "c");
  stdfs::create_directory_symlink(tmp / "real-folder", tmp / "c" / "gopls");
  const stdfs::path found = make_file(tmp / "d" / "gopls", true);
  // A second good match, later in PATH: the expected answer is still the one in d, so the first
  // usable entry wins.
  make_file(tmp / "e" / "gopls", true);
  ScopedEnv path("PATH", (tmp / "a").string() + ":" + (tmp / "b").string() + ":" + (tmp / "c").string() + ":" +
                             (tmp / "d").string() + ":" + (tmp / "e").string());
  EXPECT_EQ(find_executable(kGopls), found);
  EXPECT_TRUE(language_server_installed("go"));
  // False for two different reasons: "rs" has a server whose program is nowhere to be found, "txt"
  // has no server at all.
  EXPECT_FALSE(language_server_installed("rs"));
  EXPECT_FALSE(language_server_installed("txt"));
}

TEST_F(Discovery, FollowsLinksToPrograms) {
  const stdfs::path program = make_file(tmp / "store" / "gopls-1.2", true);
  stdfs::create_directories(tmp / "bin");
  stdfs::create_symlink(program, tmp / "bin" / "gopls");
  stdfs::create_symlink(tmp / "nowhere", tmp / "bin" / "clangd");
  ScopedEnv path("PATH", (tmp / "bin").string());
  // The path comes back as found in PATH, not resolved to store/gopls-1.2. The workspace rule
  // relies on this difference, since it looks at both the link and its target.
  EXPECT_EQ(find_executable(kGopls), tmp / "bin" / "gopls");
  EXPECT_FALSE(language_server_installed("cpp")) << "a dangling link is no program";
}

TEST_F(Discovery, SearchesPathBeforeTheHomeFoldersInOrder) {
  make_file(home / ".cargo" / "bin" / "rust-analyzer", true);
  make_file(home / "go" / "bin" / "gopls", true);
  const stdfs::path local = make_file(home / ".local" / "bin" / "pyright-langserver", true);
  // gopls now lies in two home folders. The search has to return the one in go/bin, which fixes
  // go/bin ahead of .local/bin.
  make_file(home / ".local" / "bin" / "gopls", true);
  EXPECT_TRUE(language_server_installed("rs"));
  EXPECT_EQ(find_executable(kGopls), home / "go" / "bin" / "gopls");
  constexpr std::string_view kPyright[] = {"pyright-langserver"};
  EXPECT_EQ(find_executable(kPyright), local);

  const stdfs::path on_path = make_file(tmp / "bin" / "gopls", true);
  ScopedEnv path("PATH", (tmp / "bin").string());
  EXPECT_EQ(find_executable(kGopls), on_path);

  // Names are the outer loop: the first name found anywhere wins over a
  // later name found earlier in the folders.
  constexpr std::string_view kTwoNames[] = {"pyright-langserver", "gopls"};
  // gopls is on PATH in bin, while pyright-langserver is only under .local/bin. Going folder by
  // folder would return gopls; going name by name returns pyright-langserver.
  EXPECT_EQ(find_executable(kTwoNames), local);
}

TEST_F(Discovery, WithoutHomeOnlyPathIsSearched) {
  make_file(home / "go" / "bin" / "gopls", true);
  {
    // The braces end each HOME override before the next step. The last check needs that, as it
    // expects the fixture's home to be in force again.
    ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_FALSE(find_executable(kGopls));
  }
  {
    ScopedEnv empty_home("HOME", std::string());
    EXPECT_FALSE(find_executable(kGopls));
  }
  // The reverse case: with PATH unset, the home folders are still searched.
  ScopedEnv no_path("PATH", std::nullopt);
  EXPECT_EQ(find_executable(kGopls), home / "go" / "bin" / "gopls");
}

TEST_F(Discovery, NeverLooksInTheCurrentFolder) {
  const stdfs::path here = tmp / "project";
  make_file(here / "gopls", true);
  const stdfs::path before = stdfs::current_path();
  stdfs::current_path(here);
  // Gives one empty entry in front of the real folder and two behind it. Shells by custom read an
  // empty entry as the current folder, which holds a runnable gopls at this moment.
  ScopedEnv path("PATH", ":" + (tmp / "empty").string() + "::");
  // The answer is stored first so that the current folder, which belongs to the whole process, is
  // put back before anything is reported.
  const bool found = find_executable(kGopls).has_value();
  stdfs::current_path(before);
  EXPECT_FALSE(found) << "an empty PATH entry is not the current folder here";
}

TEST_F(Discovery, RowsAndStatusSearchOnEveryCall) {
  // Asks for the rows anew on each call, so a program added between two calls must show up in the
  // second.
  auto names = [] {
    std::vector<std::string> out;
    for (const LanguageServerRow& row : language_server_rows()) {
      out.push_back(std::string(row.id) + "|" + std::string(row.display_name) + "|" +
                    std::string(row.sample_extension) + "|" + (row.installed ? "yes" : "no"));
    }
    return out;
  };
  // Fixes the order of the rows too; the checks below pick TypeScript as row 1 and Python as row
  // 2.
  EXPECT_EQ(names(), (std::vector<std::string>{"rust|Rust|rs|no", "typescript|TypeScript / JavaScript|ts|no",
                                               "python|Python|py|no", "go|Go|go|no", "clangd|C / C++|cpp|no"}));
  EXPECT_EQ(language_server_rows()[1].install_hint, "npm i -g typescript-language-server typescript");

  settings::EditorLspSettings settings;
  auto missing = lsp_status_summary("py", settings);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->summary, "Missing");
  EXPECT_EQ(missing->hint, "Python not on PATH. Install: npm i -g pyright");
  EXPECT_TRUE(missing->enabled);
  EXPECT_FALSE(missing->installed);

  make_file(home / ".local" / "bin" / "pyright-langserver", true);
  EXPECT_EQ(names()[2], "python|Python|py|yes");
  // The extension is matched without regard to case: "PY" finds the Python row.
  auto ready = lsp_status_summary("PY", settings);
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->summary, "Completions, diagnostics, navigation, format");
  EXPECT_TRUE(ready->installed);
  // Checks the length of the hint, not its words, so a rewording that changes the byte count fails
  // here.
  EXPECT_EQ(ready->hint.size(), 353u);

  // The program is still installed at this point, so `installed` stays true while `enabled` turns
  // false: the two are reported separately, and "Off" takes precedence in the summary.
  settings.python = false;
  auto off = lsp_status_summary("python", settings);
  ASSERT_TRUE(off);
  EXPECT_EQ(off->summary, "Off");
  EXPECT_EQ(off->hint, "Python disabled in Settings \u2192 Editor.");
  EXPECT_TRUE(off->installed);
  EXPECT_FALSE(off->enabled);
  stdfs::remove(home / ".local" / "bin" / "pyright-langserver");
  EXPECT_EQ(lsp_status_summary("py", settings)->summary, "Off") << "off whether or not it is installed";

  // Without a matching row there is no status at all, as opposed to a status that says "Missing".
  EXPECT_FALSE(lsp_status_summary("txt", settings));
  EXPECT_FALSE(lsp_status_summary("", settings));
}

TEST_F(Discovery, AvailabilityIsSearchedOncePerExtension) {
  ServerAvailability client;
  EXPECT_FALSE(client.server_available("go", false));
  make_file(home / "go" / "bin" / "gopls", true);
  EXPECT_FALSE(client.server_available("go", false)) << "the first answer holds for the client's life";
  // "GO" has not been asked before, so it gets a search of its own and finds the program added
  // since. The stored "no" for "go" is left alone.
  EXPECT_TRUE(client.server_available("GO", false)) << "the cache keys the extension as asked";

  ServerAvailability fresh;
  EXPECT_TRUE(fresh.server_available("go", false));
  stdfs::remove(home / "go" / "bin" / "gopls");
  // A "yes" is kept just as a "no" is: the program is gone, but this client goes on answering
  // true.
  EXPECT_TRUE(fresh.server_available("go", false));

  ServerAvailability overridden;
  EXPECT_TRUE(overridden.server_available("rs", true)) << "an operator's own program needs no search";
  // Asked after the overridden question for the same extension, to show that its "yes" is not
  // reused for a plain search.
  EXPECT_FALSE(overridden.server_available("rs", false));
  EXPECT_FALSE(overridden.server_available("txt", true)) << "no row, no server";
}

TEST(ServerProgramRule, RefusesProgramsInsideTheWorkspaceByWholeComponents) {
  struct Case {
    const char* program;
    const char* folder;
    bool allowed;
  };
  // The test creates none of these paths. "/wsx/ls" begins with the same letters as "/ws" but
  // differs in its first component, so it is allowed; "/ws/../other/ls" comes down to "/other/ls"
  // and is allowed as well. A trailing slash on the folder changes nothing, and the folder itself
  // counts as inside.
  const Case cases[] = {
      {"/ws/tools/ls", "/ws", false},
      {"/ws/ls", "/ws/", false},
      {"/ws", "/ws", false},
      {"/wsx/ls", "/ws", true},
      {"/w/ls", "/ws", true},
      {"/usr/bin/clangd", "/ws", true},
      {"/ws/../other/ls", "/ws", true},
      {"relative/ls", "/ws", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(server_program_allowed(c.program, c.folder, false), c.allowed) << c.program << " in " << c.folder;
    // A true third argument lifts the rule, so even the refused cases pass.
    EXPECT_TRUE(server_program_allowed(c.program, c.folder, true)) << c.program;
  }
}

// A program is refused when either its path as found or the file it resolves to lies in the
// workspace. Each half has a link here that the other half alone would let through.
TEST(ServerProgramRule, JudgesLinksByTheirTargetsAndByThePathAsFound) {
  vessarin::testing::TempDir tmp("lsp-program-rule");
  const stdfs::path ws = tmp / "ws";
  const stdfs::path inside = make_file(ws / "tools" / "clangd", true);
  const stdfs::path outside = make_file(tmp / "system" / "clangd", true);

  EXPECT_FALSE(server_program_allowed(inside, ws, false));
  EXPECT_TRUE(server_program_allowed(inside, ws, true));
  EXPECT_TRUE(server_program_allowed(outside, ws, false));

  // A link outside the workspace to a program inside it runs the program
  // inside: refused.
  stdfs::create_directories(tmp / "bin");
  stdfs::create_symlink(inside, tmp / "bin" / "clangd");
  EXPECT_FALSE(server_program_allowed(tmp / "bin" / "clangd", ws, false));
  EXPECT_TRUE(server_program_allowed(tmp / "bin" / "clangd", ws, true));

  // The workspace reached through a link of its own resolves to the same folder.
  stdfs::create_directory_symlink(ws, tmp / "ws-link");
  // Once the workspace and once the program is named through the link, so both sides have to be
  // resolved before they are compared.
  EXPECT_FALSE(server_program_allowed(inside, tmp / "ws-link", false));
  EXPECT_FALSE(server_program_allowed(tmp / "ws-link" / "tools" / "clangd", ws, false));

  // A link inside the workspace to a program outside it: the workspace still
  // chose which program runs, and the path as found lies inside it.
  stdfs::create_symlink(outside, ws / "tools" / "clangd-out");
  EXPECT_FALSE(server_program_allowed(ws / "tools" / "clangd-out", ws, false));
  EXPECT_TRUE(server_program_allowed(ws / "tools" / "clangd-out", ws, true));
}

}  // namespace
}  // namespace vessarin::lsp
