// The manager's rules on real folders: which folders an uninstall may
// delete, deleting links as links (a folder that is a link, links inside
// one), the switch rules on the saved list and the share pack's proposed
// name.
#include "extension_dockable/extensions_manager.hpp"

#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::app::extension_dockable {
namespace {

using vessarin::testing::read_text;
using vessarin::testing::write_text;

// Builds real folders under a temporary directory and compares what the manager's functions return
// with what is left on disk. The two folder tests each make their own fixture: two extension
// roots, handed over by roots(), and a folder outside both whose files must keep reading "mine".
// The path members are built from dir, so dir has to be declared before them. The last two tests
// need no fixture and check the saved list and the proposed names alone.
struct Roots {
  vessarin::testing::TempDir dir{"ext-manager-rules"};
  stdfs::path user = dir.path() / "user" / "extensions";
  stdfs::path project = dir.path() / "ws" / ".vessarin" / "extensions";
  stdfs::path own = dir.path() / "own";
  std::vector<stdfs::path> roots() const { return {user, project}; }
  Roots() {
    stdfs::create_directories(user);
    stdfs::create_directories(project);
    write_text(own / "keep.txt", "mine");
    write_text(own / "sub" / "deep.txt", "mine");
  }
};

TEST(ExtensionsManagerRules, OnlyFoldersDirectlyInAnExtensionsFolderMayBeUninstalled) {
  Roots r;
  write_text(r.user / "a" / "extension.json", "{}");
  write_text(r.project / "b" / "extension.json", "{}");
  // A manifest alone does not qualify a folder: this one has extension.json but sits two levels
  // below the root, so it is refused.
  write_text(r.user / "a" / "nested" / "extension.json", "{}");
  // The per-user root reached through a link still counts.
  stdfs::create_directory_symlink(r.user, r.dir.path() / "user-link");
  // Paths are judged by where they lead, not by their spelling: user-link/a leads to user/a and
  // passes, while a/.. leads to the root itself and is refused.
  const std::pair<stdfs::path, bool> cases[] = {
      {r.user / "a", true},
      {r.project / "b", true},
      {r.dir.path() / "user-link" / "a", true},
      {r.user / "a" / "nested", false},
      {r.own, false},
      {r.own / "sub", false},
      {r.user, false},
      {r.user / "a" / "..", false},
      {r.user / "..", false},
      {stdfs::path("/"), false},
  };
  for (const auto& [folder, allowed] : cases) {
    EXPECT_EQ(uninstallable_extension_folder(folder, r.roots()), allowed) << folder;
  }
  EXPECT_FALSE(remove_extension_folder(r.own, r.roots()));
  EXPECT_FALSE(remove_extension_folder(r.user / "a" / "nested", r.roots()));
  // A false return must also mean that nothing was deleted.
  EXPECT_TRUE(stdfs::exists(r.own / "sub" / "deep.txt"));
  EXPECT_TRUE(stdfs::exists(r.user / "a" / "nested" / "extension.json"));
}

TEST(ExtensionsManagerRules, LinksAreRemovedAsLinksNeverFollowed) {
  Roots r;
  // An extension holding links out, at its top and deeper down.
  write_text(r.project / "held" / "extension.json", "{}");
  write_text(r.project / "held" / "data" / "own.txt", "x");
  stdfs::create_directory_symlink(r.own, r.project / "held" / "outside");
  stdfs::create_directory_symlink(r.own / "sub", r.project / "held" / "data" / "deeper");
  stdfs::create_symlink(r.own / "keep.txt", r.project / "held" / "file-link");
  // The target is never created. A check that follows links would call this entry absent, and
  // leaving it behind would keep held from being emptied.
  stdfs::create_symlink(r.dir.path() / "missing", r.project / "held" / "dangling");
  ASSERT_TRUE(remove_extension_folder(r.project / "held", r.roots()));
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(r.project / "held")));
  EXPECT_EQ(read_text(r.own / "keep.txt"), "mine");
  EXPECT_EQ(read_text(r.own / "sub" / "deep.txt"), "mine");

  // An extension folder that is itself a link: the link goes, its target stays.
  stdfs::create_directory_symlink(r.own, r.user / "linked");
  ASSERT_TRUE(remove_extension_folder(r.user / "linked", r.roots()));
  // symlink_status looks at the link itself; plain exists(path) would follow it and report false
  // even for a leftover link if its target were gone.
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(r.user / "linked")));
  EXPECT_EQ(read_text(r.own / "keep.txt"), "mine");
  EXPECT_EQ(read_text(r.own / "sub" / "deep.txt"), "mine");
  EXPECT_TRUE(stdfs::exists(r.user));
  EXPECT_TRUE(stdfs::exists(r.project));
}

TEST(ExtensionsManagerRules, SwitchesKeepAnIdAtMostOnce) {
  std::vector<std::string> disabled{"x", "a", "x"};
  // False means switched off. The id a is already listed, so nothing is added, and the doubled x
  // is left alone as well.
  apply_extension_toggle(disabled, {"a", false});
  EXPECT_EQ(disabled, (std::vector<std::string>{"x", "a", "x"}));
  // Switching on drops every copy of the id, so {x, a, x} becomes {a}.
  apply_extension_toggle(disabled, {"x", true});
  EXPECT_EQ(disabled, (std::vector<std::string>{"a"}));
  apply_extension_toggle(disabled, {"b", false});
  apply_extension_toggle(disabled, {"b", false});
  EXPECT_EQ(disabled, (std::vector<std::string>{"a", "b"}));
  forget_disabled_extension(disabled, "a");
  EXPECT_EQ(disabled, (std::vector<std::string>{"b"}));
}

TEST(ExtensionsManagerRules, TheShareDialogProposesTheSlugOrExtension) {
  // Capitals, a space or a doubled hyphen make the name fall back to extension.zip. The trailing
  // slash in /x/pulse/ is a case of its own because path::filename() is empty there.
  const std::pair<const char*, const char*> cases[] = {
      {"/x/ship-check", "ship-check.zip"}, {"/x/My Tool", "extension.zip"}, {"/x/Caps", "extension.zip"},
      {"/x/pulse/", "pulse.zip"},          {"/x/a--b", "extension.zip"}};
  for (const auto& [folder, name] : cases) EXPECT_EQ(proposed_share_pack_name(folder), name) << folder;
}

}  // namespace
}  // namespace vessarin::app::extension_dockable
