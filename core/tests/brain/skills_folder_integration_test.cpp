// The skills store over the skills folders, on real folders and links.
#include "brain/skills_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::brain {
namespace {

namespace stdfs = std::filesystem;
using vessarin::testing::TempDir;
using vessarin::testing::write_text;

// The first argument is the folder's slug, which also serves as the name when the text gives none.
TEST(SkillsFolder, FrontMatterGivesTheNameDescriptionAndPaths) {
  struct Case {
    std::string text;
    InstalledSkill want;
  };
  // A value runs from the first colon to the line end, so "Review a diff: carefully" keeps its
  // second colon. A block without a closing --- is still read. Paths may be a comma list, a
  // bracketed list whose trailing comma adds no entry, or indented dashes; a dash line after
  // another key is no longer a path.
  const Case cases[] = {
      {"---\r\nname: Code review\r\ndescription: Review a diff: carefully\r\n---\r\n\r\n# Body",
       {"code-review", "Code review", "Review a diff: carefully", false}},
      {"---\nname:   spaced  \n---\nbody", {"code-review", "spaced", "", false}},
      {"# No front matter\nname: ignored", {"code-review", "code-review", "", false}},
      {"---\ndescription: only this\n", {"code-review", "code-review", "only this", false}},
      {"", {"code-review", "code-review", "", false}},
      {"---\nname: Rust\npaths: src/**/*.rs, \"build.rs\"\n---\n",
       {"code-review", "Rust", "", false, {"src/**/*.rs", "build.rs"}}},
      {"---\npaths: ['docs/*.md', ]\n---\n", {"code-review", "code-review", "", false, {"docs/*.md"}}},
      {"---\r\npaths:\r\n  - src/**\r\n  - \"tests/*.cpp\"\r\ndescription: d\r\n- not a path\r\n---\r\n",
       {"code-review", "code-review", "d", false, {"src/**", "tests/*.cpp"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_skill_front_matter("code-review", c.text), c.want) << c.text;
}

TEST(SkillsFolder, ListsProjectAndTeamSkillsAProjectSkillHidingItsTeamTwin) {
  TempDir dir;
  const stdfs::path root = dir.path();
  // Written before alpha, yet expected last: the list is ordered by slug across both folders, so
  // the team's beta lands between the two project skills.
  write_text(root / ".vessarin/skills/zeta/SKILL.md", "---\nname: Zeta\ndescription: last\n---\n");
  write_text(root / ".vessarin/skills/alpha/SKILL.md", "---\nname: Alpha\ndescription: mine\n---\n");
  // Lies one level deeper than the other skills, under _archived, and must not be listed.
  write_text(root / ".vessarin/skills/_archived/old/SKILL.md", "---\nname: Old\n---\n");
  write_text(root / ".vessarin/skills/empty/notes.md", "no SKILL.md here");
  write_text(root / ".vessarin-team/skills/alpha/SKILL.md", "---\nname: Team alpha\n---\n");
  write_text(root / ".vessarin-team/skills/beta/SKILL.md", "---\nname: Beta\ndescription: shared\n---\n");
  const std::vector<InstalledSkill> want = {{"alpha", "Alpha", "mine", false},
                                            {"beta", "Beta", "shared", true},
                                            {"zeta", "Zeta", "last", false}};
  EXPECT_EQ(list_folder_skills(root), want);
  // A project without any skills folder gives an empty list, not an error.
  EXPECT_TRUE(list_folder_skills(root / "missing").empty());

  // The true in want[1] marks a team skill. beta exists only in the team folder, so the read has
  // to follow that mark.
  auto body = read_folder_skill_file(root, want[1], "SKILL.md");
  ASSERT_TRUE(body) << body.error().message;
  EXPECT_EQ(*body, "---\nname: Beta\ndescription: shared\n---\n");
  // A missing file inside a proper skill is NotFound, which differs from the refusal tested below.
  EXPECT_EQ(read_folder_skill_file(root, want[0], "missing.md").error().kind, ErrorKind::NotFound);
}

TEST(SkillsFolder, AFileOutsideTheSkillsFoldersIsRefused) {
  TempDir dir;
  // The project is a subfolder, so secret.txt lies in the temporary folder but outside the
  // project.
  const stdfs::path root = dir.path() / "project";
  write_text(dir.path() / "secret.txt", "private");
  write_text(root / ".vessarin/skills/real/SKILL.md", "---\nname: Real\n---\n");
  stdfs::create_directories(root / ".vessarin/skills/leak");
  stdfs::create_symlink(dir.path() / "secret.txt", root / ".vessarin/skills/leak/SKILL.md");
  stdfs::create_directory_symlink(dir.path(), root / ".vessarin/skills/outside");

  // Links out of the folder are neither listed nor read.
  const std::vector<InstalledSkill> listed = list_folder_skills(root);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].slug, "real");
  const std::string refused = "Refused: skill path is outside .vessarin/skills/ or .vessarin-team/skills/.";
  // The four ways out are a linked file, a linked folder, dots in the file name and dots as the
  // slug. From .vessarin/skills/real, four steps up pass skills, .vessarin and project and reach
  // the folder of secret.txt.
  for (const auto& [slug, file] : {std::pair{"leak", "SKILL.md"}, std::pair{"outside", "secret.txt"},
                                   std::pair{"real", "../../../../secret.txt"}, std::pair{"..", "secret.txt"}}) {
    // Made by hand instead of taken from the list, so the read has to check the path itself.
    auto read = read_folder_skill_file(root, InstalledSkill{slug, slug, "", false}, file);
    ASSERT_FALSE(read) << slug << "/" << file;
    EXPECT_EQ(read.error().message, refused) << slug << "/" << file;
  }
}

}  // namespace
}  // namespace vessarin::brain
