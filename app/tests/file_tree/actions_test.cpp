// The tree's actions without a window: the naming rules in their order, when
// the name field commits, making items on real folders (exclusive files, the
// system's error texts), the menu's entries per file name, the reveal's URI
// and its fallback from the file manager call to the folder opener.
#include "file_tree/actions.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "file_tree/file_tree.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged_user.hpp"

namespace vessarin::app::file_tree {
namespace {

using ::vessarin::testing::read_text;
using ::vessarin::testing::TempDir;
using ::vessarin::testing::write_text;

const std::string kSlashes = "Names cannot contain slashes.";
const std::string kWindowsChar = "That name contains a character Windows does not allow.";

TEST(TreeActions, NameRulesInTheirOrder) {
  struct Case {
    std::string name;
    std::optional<std::string> problem;
  };
  const std::vector<Case> cases = {
      {"", "Name cannot be empty."},
      {".", "Choose a real name, not \".\" or \"..\"."},
      {"..", "Choose a real name, not \".\" or \"..\"."},
      {"a/b", kSlashes},
      {"a\\b", kSlashes},
      {std::string("x\0", 2), kSlashes},
      {"a/b?", kSlashes},  // slashes are told before the Windows characters
      {"a:b", kWindowsChar},
      {"what?", kWindowsChar},
      {"say \"hi\"", kWindowsChar},
      {"a*b", kWindowsChar},
      {"a<b", kWindowsChar},
      {"a>b", kWindowsChar},
      {"a|b", kWindowsChar},
      {"con.txt", "\"con.txt\" is a reserved Windows name."},
      {"LPT1", "\"LPT1\" is a reserved Windows name."},
      {"Nul.md", "\"Nul.md\" is a reserved Windows name."},
      {"com9.tar.gz", "\"com9.tar.gz\" is a reserved Windows name."},
      {"aux", "\"aux\" is a reserved Windows name."},
      {"console.txt", std::nullopt},
      {"COM0", std::nullopt},
      {"LPT10", std::nullopt},
      {"nul_file", std::nullopt},
      {".hidden", std::nullopt},
      {"...", std::nullopt},
      {"notes #1.md", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(new_name_problem(c.name), c.problem) << c.name;
}

TEST(TreeActions, TrimsSurroundingWhiteSpace) {
  EXPECT_EQ(trim_new_name("  spaced  "), "spaced");
  EXPECT_EQ(trim_new_name("\t a b \n"), "a b");
  EXPECT_EQ(trim_new_name("   "), "");
  // A reserved name behind spaces is still reserved, named without them.
  EXPECT_EQ(new_name_problem(trim_new_name(" con ")), "\"con\" is a reserved Windows name.");
}

TEST(TreeActions, WhenTheNameFieldCommits) {
  struct Case {
    bool lost_focus, enter, escape;
    std::string name;
    NameFieldStep step;
  };
  const std::vector<Case> cases = {
      {false, false, false, "a", NameFieldStep::Keep},
      {false, false, false, "", NameFieldStep::Keep},
      {true, true, false, "a.txt", NameFieldStep::Commit},
      {true, true, false, "", NameFieldStep::Commit},  // Enter on a blank name tells why
      {true, false, false, "  ", NameFieldStep::Cancel},
      {true, false, false, "", NameFieldStep::Cancel},
      {true, false, false, "b", NameFieldStep::Commit},
      {true, false, true, "b", NameFieldStep::Cancel},
      {false, false, true, "b", NameFieldStep::Cancel},
      {true, true, true, "b", NameFieldStep::Cancel},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(name_field_step(c.lost_focus, c.enter, c.escape, c.name), c.step)
        << c.lost_focus << c.enter << c.escape << " '" << c.name << "'";
  }
}

TEST(TreeActions, MakesAnEmptyFileAndAFolder) {
  TempDir dir;
  const NewItemResult file = make_new_item(dir.path(), "  spaced  ", false);
  ASSERT_EQ(file.made, std::optional(dir.path() / "spaced"));
  EXPECT_TRUE(stdfs::is_regular_file(*file.made));
  EXPECT_EQ(stdfs::file_size(*file.made), 0u);
  const NewItemResult folder = make_new_item(dir.path(), "sub", true);
  ASSERT_EQ(folder.made, std::optional(dir.path() / "sub"));
  EXPECT_TRUE(stdfs::is_directory(*folder.made));
  EXPECT_TRUE(stdfs::is_empty(*folder.made));
}

TEST(TreeActions, AnExistingNameKeepsItsBytes) {
  TempDir dir;
  write_text(dir.path() / "taken.txt", "agent's work\n");
  stdfs::create_directory(dir.path() / "taken");
  for (bool folder : {false, true}) {
    for (const std::string name : {"taken.txt", "taken"}) {
      const NewItemResult r = make_new_item(dir.path(), name, folder);
      EXPECT_FALSE(r.made) << name;
      EXPECT_EQ(r.notice, "\"" + name + "\" already exists here.") << name;
    }
  }
  EXPECT_EQ(read_text(dir.path() / "taken.txt"), "agent's work\n");
  // A dangling link is something there too.
  stdfs::create_symlink(dir.path() / "gone", dir.path() / "link");
  EXPECT_EQ(make_new_item(dir.path(), "link", false).notice, "\"link\" already exists here.");
}

TEST(TreeActions, FailuresCarryTheSystemsText) {
  TempDir dir;
  const std::string long_name(300, 'n');
  EXPECT_EQ(make_new_item(dir.path(), long_name, false).notice, "Could not create " + long_name + ": File name too long");
  EXPECT_EQ(make_new_item(dir.path(), long_name, true).notice, "Could not create " + long_name + ": File name too long");
  EXPECT_EQ(make_new_item(dir.path() / "removed", "a.txt", false).notice,
            "Could not create a.txt: No such file or directory");
  EXPECT_EQ(make_new_item(dir.path() / "removed", "d", true).notice, "Could not create d: No such file or directory");
}

TEST(TreeActions, AReadOnlyFolderRefusesWithTheSystemsText) {
  RUN_AS_UNPRIVILEGED_USER();
  TempDir dir;
  const stdfs::path ro = dir.path() / "ro";
  stdfs::create_directory(ro);
  ::chmod(ro.c_str(), 0555);
  EXPECT_EQ(make_new_item(ro, "a.txt", false).notice, "Could not create a.txt: Permission denied");
  EXPECT_EQ(make_new_item(ro, "d", true).notice, "Could not create d: Permission denied");
  EXPECT_TRUE(stdfs::is_empty(ro));
  ::chmod(ro.c_str(), 0755);
}

TEST(TreeActions, CommittingSelectsOpensAndRereads) {
  TempDir dir;
  FileTree tree;
  tree.open_workspace(dir.path());
  std::optional<std::string> notice;
  ASSERT_FALSE(tree.begin_create(dir.path(), false));
  tree.creating()->name = "con.txt";
  EXPECT_FALSE(tree.commit_create(notice));
  EXPECT_EQ(notice, "\"con.txt\" is a reserved Windows name.");
  EXPECT_TRUE(tree.creating());

  (void)list_dir_cached(tree.dir_cache(), dir.path());
  ASSERT_TRUE(tree.dir_cache().contains(dir.path()));
  tree.creating()->name = "notes.md";
  const std::uint64_t before = tree.revision();
  EXPECT_EQ(tree.commit_create(notice), std::optional(dir.path() / "notes.md"));
  EXPECT_FALSE(tree.creating());
  EXPECT_EQ(tree.selected(), std::optional(dir.path() / "notes.md"));
  EXPECT_EQ(tree.reveal(), tree.selected());
  EXPECT_FALSE(tree.dir_cache().contains(dir.path()));
  EXPECT_GT(tree.revision(), before);

  ASSERT_FALSE(tree.begin_create(dir.path(), true));
  tree.creating()->name = "docs";
  EXPECT_FALSE(tree.commit_create(notice));  // a folder opens nothing
  EXPECT_EQ(tree.selected(), std::optional(dir.path() / "docs"));
  EXPECT_TRUE(tree.expanded().contains(dir.path() / "docs"));
  EXPECT_TRUE(stdfs::is_directory(dir.path() / "docs"));
}

TEST(TreeActions, ExtensionsOfNames) {
  EXPECT_EQ(name_extension("page.HTML"), "HTML");
  EXPECT_EQ(name_extension("a.tar.gz"), "gz");
  EXPECT_EQ(name_extension(".html"), std::nullopt);
  EXPECT_EQ(name_extension("Makefile"), std::nullopt);
  EXPECT_EQ(name_extension("x."), "");
}

std::vector<std::string> entry_words(const stdfs::path& path, bool is_dir, const RefusesOpener& refuses = {}) {
  std::vector<std::string> out;
  for (MenuEntry e : tree_menu_entries(path, is_dir, refuses)) {
    const std::string label = menu_entry_label(e);
    out.push_back(label.substr(label.find("  ") + 2));
  }
  return out;
}

TEST(TreeActions, MenuEntriesByName) {
  TempDir dir;
  for (const char* name : {"page.HTML", "notes.MD", ".html", "plain.txt", "index.htm", "a.markdown"}) {
    write_text(dir.path() / name, "x");
  }
  using V = std::vector<std::string>;
  const V folder{"New File", "New Folder", "Reveal in File Manager"};
  EXPECT_EQ(entry_words(dir.path(), true), folder);
  EXPECT_EQ(entry_words(dir.path() / "page.HTML", false), (V{"New File", "New Folder", "Open in browser", "Reveal in File Manager"}));
  EXPECT_EQ(entry_words(dir.path() / "index.htm", false), (V{"New File", "New Folder", "Open in browser", "Reveal in File Manager"}));
  EXPECT_EQ(entry_words(dir.path() / "notes.MD", false),
            (V{"New File", "New Folder", "Open preview", "Open in default app", "Reveal in File Manager"}));
  EXPECT_EQ(entry_words(dir.path() / "a.markdown", false),
            (V{"New File", "New Folder", "Open preview", "Open in default app", "Reveal in File Manager"}));
  EXPECT_EQ(entry_words(dir.path() / ".html", false), (V{"New File", "New Folder", "Open in default app", "Reveal in File Manager"}));
  // Only a regular file goes to the default app.
  EXPECT_EQ(entry_words(dir.path() / "missing.txt", false), folder);
}

TEST(TreeActions, NoDefaultAppForAProgram) {
  TempDir dir;
  write_text(dir.path() / "run.sh", "#!/bin/sh\necho hi\n");
  write_text(dir.path() / "notes.txt", "x");
  ::chmod((dir.path() / "run.sh").c_str(), 0755);
  const RefusesOpener exec_bit = [](const stdfs::path& p) { return ::access(p.c_str(), X_OK) == 0; };
  using V = std::vector<std::string>;
  EXPECT_EQ(entry_words(dir.path() / "run.sh", false, exec_bit), (V{"New File", "New Folder", "Reveal in File Manager"}));
  EXPECT_EQ(entry_words(dir.path() / "notes.txt", false, exec_bit),
            (V{"New File", "New Folder", "Open in default app", "Reveal in File Manager"}));
}

TEST(TreeActions, HoverTextsAndTheFolderAnEntryActsOn) {
  const stdfs::path p = "/w/sub/page.html";
  EXPECT_EQ(menu_entry_hover(MenuEntry::NewFile, p), "Create a new file in this folder");
  EXPECT_EQ(menu_entry_hover(MenuEntry::NewFolder, p), "Create a new folder in this folder");
  EXPECT_EQ(menu_entry_hover(MenuEntry::OpenPreview, p), "Open rendered markdown in a floating window");
  EXPECT_EQ(menu_entry_hover(MenuEntry::OpenInDefaultApp, p), "Open with the app your OS uses for this file");
  EXPECT_EQ(menu_entry_hover(MenuEntry::OpenInBrowser, p), p.string());
  EXPECT_EQ(menu_entry_hover(MenuEntry::Reveal, p), p.string());
  EXPECT_EQ(menu_entry_label(MenuEntry::NewFile), "\xee\x88\xb6  New File");
  EXPECT_EQ(menu_folder(p, false), stdfs::path("/w/sub"));
  EXPECT_EQ(menu_folder("/w/sub", true), stdfs::path("/w/sub"));
  EXPECT_EQ(menu_folder("alone.txt", false), stdfs::path("alone.txt"));
}

TEST(TreeActions, FileUrisArePercentEncoded) {
  EXPECT_EQ(file_uri("/w/a b/#1.md"), "file:///w/a%20b/%231.md");
  EXPECT_EQ(file_uri("/w/it's"), "file:///w/it%27s");
  EXPECT_EQ(file_uri("/w/\xc3\xa9t\xc3\xa9"), "file:///w/%C3%A9t%C3%A9");
  const std::vector<std::string> argv = show_items_argv("file:///w/x");
  ASSERT_GE(argv.size(), 3u);
  EXPECT_EQ(argv[0], "gdbus");
  EXPECT_NE(std::find(argv.begin(), argv.end(), "org.freedesktop.FileManager1.ShowItems"), argv.end());
  EXPECT_NE(std::find(argv.begin(), argv.end(), "['file:///w/x']"), argv.end());
}

TEST(TreeActions, RevealFallsBackToTheFolderOpener) {
  struct Case {
    std::optional<std::string> call_fails;
    std::optional<std::string> open_fails;
    bool opener_started;
    std::optional<std::string> notice;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, false, std::nullopt},
      {"no gdbus", std::nullopt, true, std::nullopt},
      {"no gdbus", "no xdg-open", true, "Could not reveal /w/sub/a.md: no xdg-open"},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<std::string>> started;
    RevealRunner runner;
    runner.run = [&](const std::vector<std::string>&) { return c.call_fails; };
    runner.start = [&](const std::vector<std::string>& argv) {
      started.push_back(argv);
      return c.open_fails;
    };
    EXPECT_EQ(reveal_in_file_manager("/w/sub/a.md", runner), c.notice);
    EXPECT_EQ(!started.empty(), c.opener_started);
    if (!started.empty()) {
      EXPECT_EQ(started[0], (std::vector<std::string>{"xdg-open", "/w/sub"}));
    }
  }
}

}  // namespace
}  // namespace vessarin::app::file_tree
