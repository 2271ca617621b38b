// The skills library: where installed skills live, the SKILL.md format, the
// listing and the confined reading of a skill's text.
//
// A skill is a folder holding a SKILL.md; the folder's name is its slug.
// Project skills live in ".vessarin/skills/<slug>/", the team's in
// ".vessarin-team/skills/<slug>/"; folders whose name begins with "_"
// ("_archived") hold no skills. A SKILL.md may begin with a front matter
// block: the text starts with exactly "---" and the block runs to the first
// line feed followed by "---"; its keys "name", "description" and "globs"
// are read, everything else is ignored.
//
// Skill text reaches the model, and both folders may come with a
// repository, so every read goes through the confined reader with the
// skill's own folder as its bound: a SKILL.md that is a link to a file
// outside its folder (~/.ssh/id_ed25519) is refused, a link to a file
// beside it is read.
//
// What the area holds (core/ARCHITECTURE.md points here):
// The skills library (this file: the SKILL.md format, `frontmatter_value`, `skill_body`, `first_heading`,
// `skill_globs`, `list_skills`, `read_skill_file`, the engine's skills store `skills::SkillFolders`); the
// statistics kept in line with the installed skills (`skill_statistics.hpp`: `sync_skill_stats`,
// `skills::SkillStatsFiles`); the one download of a skill's text (`skill_download.hpp`: `fetch_skill_text`);
// authoring and installation (`skill_authoring.hpp`: `create_skill`, `clone_skill_repository`, `preview_skill`,
// `install_skill`, `archive_skill`, the engine's `skills::SkillWorkshop`); commit experience (`commit_xp.hpp`:
// `award_commit_xp`, the window's `skills::CommitXpWatch`).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brain/base/progression_services.hpp"
#include "util/result.hpp"

namespace vessarin::skills {

namespace stdfs = std::filesystem;

inline constexpr std::string_view kSkillPathRefused =
    "Refused: skill path is outside .vessarin/skills/ or .vessarin-team/skills/.";
// A description taken from the body is cut to this many characters.
inline constexpr std::size_t kBodyDescriptionChars = 200;

// "<workspace>/.vessarin/skills" and "<team folder>/skills".
stdfs::path project_skills_dir(const stdfs::path& workspace);
stdfs::path team_skills_dir(const stdfs::path& workspace);

// The value of `key` in the text's front matter: the first line of the block
// that begins with "<key>:" (case-sensitive); what follows the colon and any
// white space (which may run over line ends, so an empty "name:" takes the
// next non-blank line), to the end of that line, trimmed, with one leading
// and one trailing quote (" or ') removed. None without a block or a line.
std::optional<std::string> frontmatter_value(std::string_view text, std::string_view key);
// The text after the front matter's closing "---" (and one line feed right
// after it); the whole text without a block.
std::string skill_body(std::string_view text);
// The text of the first "# " heading line (not "##"), searched in the whole
// text, front matter included; trailing white space dropped.
std::optional<std::string> first_heading(std::string_view text);
// The patterns of a "globs" value: trimmed, "[" and "]" removed from the
// ends, split at commas, each piece trimmed, stripped of quotes and trimmed
// again; empty pieces dropped.
std::vector<std::string> skill_globs(std::string_view value);

// The entry of one skill from its file's text: the front matter's name (an
// empty one counts as none), else the first heading, else the slug; the
// front matter's description, else the body's first line that is not blank
// and begins with neither "#" nor "---", cut to 200 characters.
brain::InstalledSkill skill_entry(std::string_view slug, const stdfs::path& file, std::string_view text, bool team);

// The skills directly in `folder` (a skills folder of `workspace`), in the
// folder listing's order: each real directory (not a link) whose name does
// not begin with "_" and whose SKILL.md reads as UTF-8 text inside it. A
// folder that cannot be listed has none.
std::vector<brain::InstalledSkill> scan_skills_folder(const stdfs::path& workspace, const stdfs::path& folder,
                                                      bool team);
// The project's skills, then the team's whose slug no project skill has,
// sorted by name (UTF-8 bytes, stable: project before team, then listing
// order). Never fails.
std::vector<brain::InstalledSkill> list_skills(const stdfs::path& workspace);
// One skill file: `path` (a relative one from the current folder, as a
// relative workspace's listing gives it) is normalised lexically and must
// lie in one of the two skills folders
// (kSkillPathRefused otherwise); it is then read confined to its skill's
// folder (a link out is refused the same way). A read failure gives the
// system's error text. The name is the text's first heading, else the name
// of the folder holding the file; the body is the text after the front
// matter, trimmed.
Result<brain::SkillText> read_skill_file(const stdfs::path& workspace, const stdfs::path& path);

// The engine's skills store over the folders above.
class SkillFolders final : public brain::SkillsStore {
 public:
  std::vector<brain::InstalledSkill> list_skills(const stdfs::path& workspace) override;
  Result<brain::SkillText> read_skill_file(const stdfs::path& workspace, const stdfs::path& path) override;
};

}  // namespace vessarin::skills
