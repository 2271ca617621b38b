// The skills store over the skills folders: a project's ".vessarin/skills"
// (seeded by the local state with the starter skills) and its team's
// ".vessarin-team/skills", one folder per skill holding its SKILL.md. This is
// what SkillsList, SkillRead and the briefing's skills read. Every file is
// read through the confined reader, so a skill folder that is a link out of
// the project is refused rather than followed.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "brain/progression_services.hpp"
#include "util/result.hpp"

namespace vessarin::brain {

// The name, description and path patterns of a SKILL.md's front matter (a
// block between "---" lines at the top; CRLF or LF); the slug, "" and no
// patterns when it has none. The patterns are the "paths" entry, written
// inline ("paths: src/**/*.rs, docs/*.md", brackets and quotes allowed) or as
// a list of "- pattern" lines under it.
InstalledSkill parse_skill_front_matter(std::string_view slug, std::string_view text);

// The skills of the project's and the team's folders that hold a SKILL.md
// (not "_archived"), a project skill hiding a team skill of the same slug,
// sorted by slug. Folders that are missing or unreadable give none.
std::vector<InstalledSkill> list_folder_skills(const std::filesystem::path& workspace);

// A file of an installed skill ("SKILL.md" or one beside it), read only when
// it lies inside its skills folder; "Refused: skill path is outside
// .vessarin/skills/ or .vessarin-team/skills/." otherwise.
Result<std::string> read_folder_skill_file(const std::filesystem::path& workspace, const InstalledSkill& skill,
                                           std::string_view file_name);

// The skills store reading the skills folders.
class FolderSkillsStore final : public SkillsStore {
 public:
  std::vector<InstalledSkill> list_skills(const std::filesystem::path& workspace) override {
    return list_folder_skills(workspace);
  }
  Result<std::string> read_skill_file(const std::filesystem::path& workspace, const InstalledSkill& skill,
                                      std::string_view file_name) override {
    return read_folder_skill_file(workspace, skill, file_name);
  }
};

}  // namespace vessarin::brain
