// Reads and writes of repository-shipped brain content stay inside the
// trusted root and the brain folder, whatever links the repository holds.
#include "brain/base/confine.hpp"

#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::brain {
namespace confine_test {

namespace stdfs = std::filesystem;
using testing::read_text;
using testing::write_text;

// Sets up three places with a file in each: the brain folder, the workspace around it, which is
// the trusted root, and a separate directory outside both. Tests can then tell a path that leaves
// only the folder from one that leaves the root as well.
class Confined : public ::testing::Test {
 protected:
  void SetUp() override {
    write_text(folder() / "memories.json", "inside");
    write_text(outside / "secret", "secret");
    write_text(ws / "src/a.c", "code");
  }
  stdfs::path root() const { return ws.path(); }
  stdfs::path folder() const { return ws / ".vessarin/brain"; }
  testing::TempDir ws;
  testing::TempDir outside;
};

TEST_F(Confined, ReadsRefuseEveryWayOut) {
  stdfs::create_symlink(outside / "secret", folder() / "ssh-key");
  // A link may be created before its target exists, which lets these two point at each other.
  // Resolving either one never reaches a file.
  stdfs::create_symlink(folder() / "loop-b", folder() / "loop-a");
  stdfs::create_symlink(folder() / "loop-a", folder() / "loop-b");
  stdfs::create_symlink(ws / "src/a.c", folder() / "to-source");
  stdfs::create_symlink(folder() / "memories.json", folder() / "alias.json");
  struct Case {
    const char* path;
    std::optional<std::string> content;  // nullopt: refused
  };
  // The folder is the limit, not just the root: src/a.c lies inside the workspace but is refused
  // both by a dotted path and through a link. alias.json is also a link, yet it reads, because its
  // target stays in the folder.
  const Case cases[] = {
      {"memories.json", "inside"},
      {"alias.json", "inside"},
      {"ssh-key", std::nullopt},
      {"../../src/a.c", std::nullopt},
      {"to-source", std::nullopt},
      {"loop-a", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = read_inside(root(), folder(), c.path);
    if (c.content) {
      ASSERT_TRUE(got) << c.path << ": " << got.error().message;
      EXPECT_EQ(*got, *c.content);
    } else {
      ASSERT_FALSE(got) << c.path;
      EXPECT_EQ(got.error().kind, ErrorKind::InvalidInput) << c.path << ": " << got.error().message;
    }
  }
  // An absent file has its own error kind, so a caller can tell it from a refused path.
  EXPECT_EQ(read_inside(root(), folder(), "missing.json").error().kind, ErrorKind::NotFound);
  // The workspace itself as the folder: a link from one of its files to another stays inside.
  EXPECT_EQ(*read_inside(root(), root(), ".vessarin/brain/to-source"), "code");
}

TEST_F(Confined, ALinkedFolderPointingOutIsRefused) {
  stdfs::create_directories(ws / ".vessarin");
  stdfs::create_symlink(outside.path(), ws / ".vessarin/linked");
  // Here the folder argument itself is the link. The path "secret" is harmless on its own, so the
  // refusal has to come from checking where the folder resolves against the root.
  auto got = read_inside(root(), ws / ".vessarin/linked", "secret");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, ErrorKind::InvalidInput);
  EXPECT_FALSE(write_inside(root(), ws / ".vessarin/linked", "new", "x"));
  EXPECT_FALSE(stdfs::exists(outside / "new"));
}

TEST_F(Confined, WritesRefuseALinkBelowTheFolder) {
  // The folders skills/new do not exist yet; the write creates them.
  ASSERT_TRUE(write_inside(root(), folder(), "skills/new/SKILL.md", "body"));
  EXPECT_EQ(read_text(folder() / "skills/new/SKILL.md"), "body");
  ASSERT_TRUE(write_inside(root(), folder(), "memories.json", "replaced"));
  EXPECT_EQ(read_text(folder() / "memories.json"), "replaced");

  stdfs::create_directories(folder() / "real");
  // Writes are stricter than reads. Both links stay inside the folder, and alias.json would be
  // readable, but a write through either is refused.
  stdfs::create_symlink(folder() / "real", folder() / "via");
  stdfs::create_symlink(folder() / "memories.json", folder() / "alias.json");
  for (const char* path : {"via/x.md", "alias.json", "../escape.md", "../../src/a.c"}) {
    auto st = write_inside(root(), folder(), path, "x");
    ASSERT_FALSE(st) << path;
    EXPECT_EQ(st.error().kind, ErrorKind::InvalidInput) << path;
  }
  // The refusal must come before any change, so neither the link's target folder nor the source
  // file may be touched.
  EXPECT_FALSE(stdfs::exists(folder() / "real/x.md"));
  EXPECT_EQ(read_text(ws / "src/a.c"), "code");
}

}  // namespace confine_test
}  // namespace vessarin::brain
