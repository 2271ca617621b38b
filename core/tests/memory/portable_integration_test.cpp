// Portable paths and project identity on real folders and real git clones.
#include "memory/portable.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/paths.hpp"
#include "support/files.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::memory {
namespace portable_test {

namespace stdfs = std::filesystem;
using testing::write_text;

// Runs git through the shell with its output thrown away, true only for exit status 0. The -c
// settings supply a name and mail address, so a commit works on a machine with no git settings.
// The arguments are pasted in unquoted, so a path passed here must hold no spaces or shell
// characters.
bool git(const std::string& args) {
  return std::system(("git -c user.name=t -c user.email=t@t -c init.defaultBranch=main " + args +
                      " >/dev/null 2>&1").c_str()) == 0;
}

// Climbs from the given folder to the root, looking for a .git entry of either sort, since a
// worktree has a file there and not a folder. The root is its own parent, so the test for a
// relative part is what ends the loop. An empty path ends it as well.
bool inside_a_clone(stdfs::path at) {
  for (;; at = at.parent_path()) {
    std::error_code ec;
    if (stdfs::exists(at / ".git", ec)) return true;
    if (!at.has_relative_path()) return false;
  }
}

TEST(PortablePath, TokensAndComponents) {
  // Spaces go first, then closing punctuation and the last slash; a token made of nothing else
  // becomes empty.
  EXPECT_EQ(trim_path_token("  /a/b/.),;  "), "/a/b");
  EXPECT_EQ(trim_path_token(" .,; "), "");
  // Both kinds of slash split. Empty and "." parts vanish, but ".." stays as a part and is not
  // resolved against "a".
  EXPECT_EQ(split_path_components("C:\\a\\.\\..\\b//c/"), (std::vector<std::string>{"C:", "a", "..", "b", "c"}));
}

// The teammates' forms keep mapping as they do on their machines.
TEST(PortablePath, DriveAndHomeTexts) {
  // The home is left empty, so the "~" results below come from the shape of the text alone.
  const PortableBase windows{"C:\\Work\\App", {}};
  struct Case {
    const char* in;
    const char* out;
  };
  // The workspace prefix matches whatever its letter case, yet the rest keeps its own:
  // c:\work\app\Src gives "Src". Whole components are compared, so AppOld is not inside App. A
  // bare user folder gets no "~", and blank or ".." texts come back with their spaces.
  const Case cases[] = {
      {"c:\\work\\app\\Src\\Main.rs", "Src/Main.rs"},
      {"C:\\Work\\App", "."},
      {"C:\\Work\\AppOld\\x.rs", "C:/Work/AppOld/x.rs"},
      {"C:\\Users\\Ann\\notes\\plan.md", "~/notes/plan.md"},
      {"C:\\Users\\Ann", "C:/Users/Ann"},
      {"/home/ann/x", "~/x"},
      {"/Volumes/Disk/x", "/Volumes/Disk/x"},
      {" .. ", " .. "},
      {"  ", "  "},
  };
  for (const auto& c : cases) EXPECT_EQ(portable_path(c.in, windows), c.out) << c.in;
}

TEST(PortablePath, RewritesTextsAroundPaths) {
  const PortableBase windows{"C:\\Work\\App", {}};
  // The comma and the quotes around a path survive, while the slash that ends a folder is dropped.
  EXPECT_EQ(rewrite_absolute_paths("see C:\\Work\\App\\src\\a.rs, then \"/home/ann/x\" and /home/ann/dir/ now",
                                   windows),
            "see src/a.rs, then \"~/x\" and ~/dir now");
  // A path must begin at a token boundary, so a drive letter or slash in mid-word, or inside a web
  // address, is left alone.
  EXPECT_EQ(rewrite_absolute_paths("xC:\\a\\b and a/home/x/y and https://host/a/b", windows),
            "xC:\\a\\b and a/home/x/y and https://host/a/b");
  EXPECT_EQ(rewrite_absolute_paths("(C:\\Users\\Ann\\notes\\plan.md)", windows), "(~/notes/plan.md)");
}

TEST(PortablePath, WorkspaceCloneAndHomeOnThisMachine) {
  REQUIRE_PEER("git");
  testing::TempDir tmp;
  const stdfs::path ws = tmp / "ws";
  const stdfs::path other = tmp / "Other";
  const stdfs::path home = tmp / "home";
  write_text(ws / "src/a.c", "x");
  write_text(other / "Src/Lib.rs", "x");
  write_text(home / "notes/x.md", "x");
  ASSERT_TRUE(git("init -q " + other.string()));
  // The second folder is a clone with no remote, so its folder name, Other, becomes the prefix.
  // The workspace itself is no clone.
  const PortableBase base{ws, home};

  EXPECT_EQ(portable_path((ws / "src/a.c").string(), base), "src/a.c");
  EXPECT_EQ(portable_path(ws.string() + "/", base), ".");
  EXPECT_EQ(portable_path((other / "Src/Lib.rs").string(), base), "Other:Src/Lib.rs");
  // This file does not exist; its clone must still be found from the folders above it.
  EXPECT_EQ(portable_path((other / "Src/New.rs").string(), base), "Other:Src/New.rs");
  EXPECT_EQ(portable_path(other.string(), base), "Other");
  EXPECT_EQ(portable_path((home / "notes/x.md").string(), base), "~/notes/x.md");
  EXPECT_EQ(rewrite_absolute_paths("see " + ws.string() + "/src/a.c.", base), "see src/a.c.");
  EXPECT_EQ(rewrite_absolute_paths("in " + (other / "Src/Lib.rs").string() + ", and " + home.string() +
                                       "/notes/x.md!",
                                   base),
            "in Other:Src/Lib.rs, and ~/notes/x.md!");
}

TEST(PortablePath, ThisUsersHomeBecomesTilde) {
  const stdfs::path home = platform::home_dir();
  // A clone around the home folder could claim the path and give it a repository prefix where "~"
  // is expected.
  if (home.empty() || inside_a_clone(home)) GTEST_SKIP() << "the home folder lies inside a git clone";
  testing::TempDir ws;
  EXPECT_EQ(portable_base(ws.path()).home, home);
  EXPECT_EQ(portable_path((home / "notes/x.md").string(), ws.path()), "~/notes/x.md");
}

TEST(ProjectIdentity, OriginForms) {
  struct Case {
    const char* url;
    const char* name;
  };
  // The name is the last part, less a closing slash and ".git". A plain "repo" counts as no name,
  // and ".git" leaves nothing over.
  const Case cases[] = {
      {"git@host:owner/widgets.git", "widgets"}, {"host:owner/widgets", "widgets"},
      {"https://h.example/o/widgets.git/", "widgets"}, {"https://h.example/o/repo.git", ""},
      {"https://h.example/o/repo", ""}, {".git", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(repo_name_from_url(c.url), c.name) << c.url;
}

TEST(ProjectIdentity, RealGitCloneAndWorktree) {
  REQUIRE_PEER("git");
  testing::TempDir tmp;
  const stdfs::path clone = tmp / "clone";
  ASSERT_TRUE(git("init -q " + clone.string()));
  ASSERT_TRUE(git("-C " + clone.string() + " remote add origin git@host:owner/widgets.git"));
  // A worktree needs a commit to check out, so an empty one is made before the next line.
  ASSERT_TRUE(git("-C " + clone.string() + " commit -q --allow-empty -m first"));
  ASSERT_TRUE(git("-C " + clone.string() + " worktree add -q " + (tmp / "wt").string()));
  for (const stdfs::path& at : {clone, tmp / "wt"}) {
    const ProjectIdentity id = project_identity(at);
    EXPECT_EQ(id.repo_name, "widgets") << at;
    EXPECT_EQ(id.origin_url, std::optional<std::string>("git@host:owner/widgets.git"));
  }
  // The worktree shares the repository's name but keeps its own folder name. The path below shows
  // that the prefix uses the repository's name, widgets and not wt.
  EXPECT_EQ(project_identity(tmp / "wt").clone_folder, "wt");
  write_text(tmp / "wt/src/x.rs", "x");
  EXPECT_EQ(portable_path((tmp / "wt/src/x.rs").string(), PortableBase{tmp / "elsewhere", {}}), "widgets:src/x.rs");
}

TEST(ProjectIdentity, HandWrittenConfigs) {
  testing::TempDir tmp;
  struct Case {
    const char* config;
    const char* name;
  };
  // Quotes, a carriage return, capitals and a doubled equals sign are all tolerated. An empty url
  // is passed over for the next one. With no origin, or one that ends in "repo", the folder name
  // proj is used.
  const Case cases[] = {
      {"[core]\n\tbare = false\n[remote \"origin\"]\n\turl = \"https://h/o/gadgets.git\"\r\n", "gadgets"},
      {"[REMOTE \"ORIGIN\"]\n url=='git@h:o/tools'\n", "tools"},
      {"[remote \"upstream\"]\n url = https://h/o/nope.git\n", "proj"},
      {"[remote \"origin\"]\n url = \"\"\n url = https://h/o/second.git\n", "second"},
      {"[remote \"origin\"]\n url = https://h/o/repo.git\n", "proj"},
  };
  for (const auto& c : cases) {
    // The same folder is rewritten for each case, so an identity remembered by path would fail
    // from the second case on.
    const stdfs::path proj = tmp / "proj";
    write_text(proj / ".git/config", c.config);
    EXPECT_EQ(project_identity(proj).repo_name, c.name) << c.config;
  }
  EXPECT_EQ(project_identity(tmp / "none").repo_name, "none");
}

}  // namespace portable_test
}  // namespace vessarin::memory
