// The skills library on real folders: what the project and team folders
// list, in which order, and which skill files are read, links included.
#include "skills/skills_library.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::skills {
namespace {

namespace stdfs = std::filesystem;
using vessarin::testing::TempDir;
using vessarin::testing::write_text;

struct Listed {
  std::string slug;
  std::string name;
  bool team = false;
  bool operator==(const Listed&) const = default;
};

std::vector<Listed> listed(const stdfs::path& workspace) {
  std::vector<Listed> out;
  for (const brain::InstalledSkill& s : list_skills(workspace)) out.push_back({s.slug, s.name, s.team});
  return out;
}

void skill(const stdfs::path& folder, const std::string& slug, const std::string& text) {
  write_text(folder / slug / "SKILL.md", text);
}

TEST(SkillsLibrary, ListsProjectAndTeamSkillsByNameBytes) {
  TempDir dir;
  const stdfs::path ws = dir.path();
  const stdfs::path project = project_skills_dir(ws);
  const stdfs::path team = team_skills_dir(ws);
  EXPECT_EQ(project, ws / ".vessarin" / "skills");
  EXPECT_EQ(team, ws / ".vessarin-team" / "skills");

  skill(project, "review", "---\nname: review\n---\n");
  skill(project, "zeta", "# Zeta\n");
  skill(project, "lower", "---\nname: alpha\n---\n");
  skill(project, "upper", "---\nname: Zulu\n---\n");
  skill(project, "_archived/old", "---\nname: Old\n---\n");
  skill(project, "_draft", "---\nname: Draft\n---\n");
  write_text(project / "empty" / "notes.md", "no SKILL.md here");
  stdfs::create_directories(project / "folder-file" / "SKILL.md");  // a folder named SKILL.md
  write_text(project / "binary" / "SKILL.md", "# Bad \xff bytes");
  write_text(project / "loose.md", "a file, not a folder");
  skill(team, "review", "---\nname: Team review\n---\n");
  skill(team, "shared", "---\nname: Shared\ndescription: from the team\n---\n");
  skill(team, "twin", "---\nname: alpha\n---\n");

  // Upper case sorts before lower case; equal names keep project before team.
  const std::vector<Listed> want = {{"shared", "Shared", true},
                                    {"zeta", "Zeta", false},
                                    {"upper", "Zulu", false},
                                    {"lower", "alpha", false},
                                    {"twin", "alpha", true},
                                    {"review", "review", false}};
  EXPECT_EQ(listed(ws), want);
  const std::vector<brain::InstalledSkill> all = list_skills(ws);
  EXPECT_EQ(all[0].path, team / "shared" / "SKILL.md");
  EXPECT_EQ(all[0].description, "from the team");
  EXPECT_TRUE(list_skills(ws / "missing").empty());
}

TEST(SkillsLibrary, ReadsTheHeadingAsNameAndTheTrimmedBody) {
  TempDir dir;
  const stdfs::path ws = dir.path();
  const stdfs::path project = project_skills_dir(ws);
  skill(project, "review-pr", "---\nname: 'Review PRs'\ndescription: \"How\"\n---\n\n# Review pull requests\nRead.\n\n");
  skill(project, "plain", "---\nname: Plain\n---\n  Just text.  ");

  const std::vector<brain::InstalledSkill> all = list_skills(ws);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].name, "Review PRs");
  EXPECT_EQ(all[1].description, "How");
  auto read = read_skill_file(ws, all[1].path);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, (brain::SkillText{"Review pull requests", "# Review pull requests\nRead."}));
  // Without a heading the folder names it.
  read = read_skill_file(ws, all[0].path);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, (brain::SkillText{"plain", "Just text."}));
  // "." components inside the folder are fine.
  read = read_skill_file(ws, project / "." / "plain" / "." / "SKILL.md");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->name, "plain");
}

// A workspace given relative to the current folder lists and reads the same.
TEST(SkillsLibrary, ARelativeWorkspaceReadsItsListedSkills) {
  TempDir dir;
  skill(project_skills_dir(dir.path()), "plain", "# Plain\nText.");
  const stdfs::path relative = dir.path().lexically_relative(stdfs::current_path());
  ASSERT_TRUE(relative.is_relative());
  const std::vector<brain::InstalledSkill> all = list_skills(relative);
  ASSERT_EQ(all.size(), 1u);
  auto read = read_skill_file(relative, all[0].path);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, (brain::SkillText{"Plain", "# Plain\nText."}));
  EXPECT_TRUE(read_skill_file(dir.path(), all[0].path));
}

TEST(SkillsLibrary, ReadsStayInsideTheSkillsFolders) {
  TempDir dir;
  const stdfs::path ws = dir.path() / "project";
  const stdfs::path project = project_skills_dir(ws);
  write_text(ws / "README.md", "# Readme\n");
  skill(project, "real", "# Real\n");
  stdfs::create_directories(project / "folder-file" / "SKILL.md");
  const std::vector<stdfs::path> refused = {
      ws / "README.md",
      project / ".." / ".." / "README.md",
      project / "real" / ".." / ".." / ".." / "README.md",
      (ws / ".vessarin/skills/../../README.md").lexically_relative(stdfs::current_path()),
      ws / ".vessarin" / "skillsX" / "real" / "SKILL.md",
  };
  for (const stdfs::path& path : refused) {
    auto read = read_skill_file(ws, path);
    ASSERT_FALSE(read) << path;
    EXPECT_EQ(read.error().message, kSkillPathRefused) << path;
  }
  // Inside but unreadable: the system's error text, not the refusal.
  for (const stdfs::path& path : {project / "missing" / "SKILL.md", project / "folder-file" / "SKILL.md"}) {
    auto read = read_skill_file(ws, path);
    ASSERT_FALSE(read) << path;
    EXPECT_NE(read.error().message, kSkillPathRefused) << path;
    EXPECT_FALSE(read.error().message.empty()) << path;
  }
}

TEST(SkillsLibrary, ALinkOutOfItsSkillFolderIsNeitherListedNorRead) {
  TempDir dir;
  const stdfs::path ws = dir.path() / "project";
  const stdfs::path team = team_skills_dir(ws);
  write_text(dir.path() / "home" / ".ssh" / "id_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----");
  // A team skill shipped as a link to a private key.
  stdfs::create_directories(team / "leak");
  stdfs::create_symlink(dir.path() / "home" / ".ssh" / "id_ed25519", team / "leak" / "SKILL.md");
  // A team skill whose SKILL.md links to the file beside it.
  write_text(team / "inside" / "notes.md", "---\nname: Inside\n---\n# Inside notes\n");
  stdfs::create_symlink("notes.md", team / "inside" / "SKILL.md");
  // A SKILL.md that links to another skill's file leaves its folder too.
  skill(team, "other", "# Other\n");
  stdfs::create_directories(team / "sideways");
  stdfs::create_symlink(team / "other" / "SKILL.md", team / "sideways" / "SKILL.md");
  // A skill folder that is itself a link (here out of the project) is not a skill.
  stdfs::create_directory_symlink(dir.path() / "home", team / "linked-folder");
  write_text(dir.path() / "home" / "SKILL.md", "# Home\n");

  EXPECT_EQ(listed(ws), (std::vector<Listed>{{"inside", "Inside", true}, {"other", "Other", true}}));
  for (const char* slug : {"leak", "sideways", "linked-folder"}) {
    auto read = read_skill_file(ws, team / slug / "SKILL.md");
    ASSERT_FALSE(read) << slug;
    EXPECT_EQ(read.error().message, kSkillPathRefused) << slug;
  }
  auto inside = read_skill_file(ws, team / "inside" / "SKILL.md");
  ASSERT_TRUE(inside) << inside.error().message;
  EXPECT_EQ(*inside, (brain::SkillText{"Inside notes", "# Inside notes"}));
}

TEST(SkillsLibrary, AProjectSkillsFolderLinkedOutOfTheWorkspaceIsRefused) {
  TempDir dir;
  const stdfs::path ws = dir.path() / "project";
  skill(dir.path() / "elsewhere", "away", "# Away\n");
  stdfs::create_directories(ws / ".vessarin");
  stdfs::create_directory_symlink(dir.path() / "elsewhere", project_skills_dir(ws));
  EXPECT_TRUE(list_skills(ws).empty());
  auto read = read_skill_file(ws, project_skills_dir(ws) / "away" / "SKILL.md");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message, kSkillPathRefused);
}

}  // namespace
}  // namespace vessarin::skills
