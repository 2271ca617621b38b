/*
 * Finds the skills installed under a workspace's two skills folders and reads single files from
 * them. Listing walks each folder, loads every candidate's SKILL.md through `read_inside`, turns
 * its text into an InstalledSkill and then merges the two lists by slug. The `team` flag set
 * during that walk later tells the file reader which folder to open, so it has to travel with the
 * skill. Nothing is cached: each call goes back to disk.
 */
#include "brain/skills_folder.hpp"

#include <algorithm>
#include <system_error>

#include "brain/confine.hpp"
#include "util/text.hpp"

namespace vessarin::brain {

namespace {

namespace stdfs = std::filesystem;

constexpr std::string_view kRefused = "Refused: skill path is outside .vessarin/skills/ or .vessarin-team/skills/.";

stdfs::path project_skills(const stdfs::path& workspace) { return workspace / ".vessarin" / "skills"; }
stdfs::path team_skills(const stdfs::path& workspace) { return workspace / ".vessarin-team" / "skills"; }

void list_folder(const stdfs::path& workspace, const stdfs::path& folder, bool team,
                 std::vector<InstalledSkill>& out) {
  std::error_code ec;
  // A failed open or step sets `ec` and ends the walk, keeping what was already appended. A
  // missing folder therefore adds nothing and is no error.
  for (stdfs::directory_iterator it(folder, ec); !ec && it != stdfs::directory_iterator(); it.increment(ec)) {
    const std::string slug = it->path().filename().string();
    if (slug.empty() || slug.front() == '.' || slug.front() == '_') continue;
    // An entry without a readable SKILL.md, such as a stray file, is passed over, so one bad entry
    // does not hide the others.
    auto text = read_inside(workspace, folder, stdfs::path(slug) / "SKILL.md");
    if (!text) continue;
    InstalledSkill skill = parse_skill_front_matter(slug, *text);
    // The parser sees only text and cannot know the origin. Left unset here, a team skill would
    // later be looked up in the project's folder.
    skill.team = team;
    out.push_back(std::move(skill));
  }
}

// The patterns of a "paths" value: split at commas, each trimmed of blanks,
// brackets and quotes; empty ones dropped.
void add_path_patterns(std::string_view value, std::vector<std::string>& out) {
  std::size_t start = 0;
  // `<=` lets an empty last piece through: for "a," the second round starts at 2, the size, finds
  // no comma, drops the empty item and stops.
  while (start <= value.size()) {
    const std::size_t comma = value.find(',', start);
    std::string_view item = value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    item = text::trim(item);
    while (!item.empty() && (item.front() == '[' || item.front() == '"' || item.front() == '\'')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ']' || item.back() == '"' || item.back() == '\'')) item.remove_suffix(1);
    item = text::trim(item);
    if (!item.empty()) out.emplace_back(item);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
}

}  // namespace

InstalledSkill parse_skill_front_matter(std::string_view slug, std::string_view text) {
  InstalledSkill skill;
  skill.slug = std::string(slug);
  // The slug stands in as the name from the start, so the early return below and an empty "name:"
  // both leave a usable one.
  skill.name = std::string(slug);
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (lines.empty() || text::trim(lines.front()) != "---") return skill;
  bool in_paths = false;  // the lines under "paths:" are its list items
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    // Has to come before the list test, because "---" also starts with '-' and would be taken as a
    // pattern.
    if (text::trim(line) == "---") break;
    const std::string_view trimmed = text::trim(line);
    // List items are handled before the colon search, so "- a:b" stays a pattern and is not split
    // into key and value.
    if (in_paths && trimmed.starts_with('-')) {
      add_path_patterns(trimmed.substr(1), skill.paths);
      continue;
    }
    in_paths = false;
    // Only the first colon splits: "description: Use when: testing" gives the value "Use when:
    // testing". A repeated name or description overwrites the earlier one, while repeated "paths"
    // entries add up.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = text::trim(line.substr(0, colon));
    const std::string_view value = text::trim(line.substr(colon + 1));
    if (key == "name" && !value.empty()) skill.name = std::string(value);
    if (key == "description") skill.description = std::string(value);
    if (key == "paths") {
      add_path_patterns(value, skill.paths);
      in_paths = value.empty();
    }
  }
  return skill;
}

std::vector<InstalledSkill> list_folder_skills(const stdfs::path& workspace) {
  std::vector<InstalledSkill> project;
  list_folder(workspace, project_skills(workspace), false, project);
  std::vector<InstalledSkill> team;
  list_folder(workspace, team_skills(workspace), true, team);
  // With project slugs a and b and team slugs b and c, the result is a, the project's b, and c.
  for (InstalledSkill& skill : team) {
    const bool hidden = std::any_of(project.begin(), project.end(),
                                    [&](const InstalledSkill& p) { return p.slug == skill.slug; });
    if (!hidden) project.push_back(std::move(skill));
  }
  // Directory order is unspecified. Slugs are unique after the merge, so sorting by slug alone
  // gives one fixed order.
  std::sort(project.begin(), project.end(),
            [](const InstalledSkill& a, const InstalledSkill& b) { return a.slug < b.slug; });
  return project;
}

Result<std::string> read_folder_skill_file(const stdfs::path& workspace, const InstalledSkill& skill,
                                           std::string_view file_name) {
  const stdfs::path relative = stdfs::path(skill.slug) / std::string(file_name);
  // A slug or file name that climbs out (or is absolute) never reaches the
  // reader: the store answers it as outside, like a link that leads out.
  for (const stdfs::path& part : relative) {
    // Whole components are compared, so "a..b" passes as a plain name while "a/../b" is refused.
    // An absolute file name replaces the slug when joined, and its root part is caught here.
    if (part == ".." || part.is_absolute() || part == "/") return Error(ErrorKind::InvalidInput, std::string(kRefused));
  }
  // With an empty slug the joined path would name a file directly in the skills folder, outside
  // any skill.
  if (relative.is_absolute() || skill.slug.empty()) return Error(ErrorKind::InvalidInput, std::string(kRefused));
  auto text = read_inside(workspace, skill.team ? team_skills(workspace) : project_skills(workspace), relative);
  // Only InvalidInput is reworded to the fixed refusal. Other errors, such as a failed read, reach
  // the caller unchanged.
  if (!text && text.error().kind == ErrorKind::InvalidInput) return Error(ErrorKind::InvalidInput, std::string(kRefused));
  return text;
}

}  // namespace vessarin::brain
