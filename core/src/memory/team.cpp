/*
 * Maps a record id or skill slug to its file in the team folder and writes the file there. The
 * name checks run first, inside the two path functions, and the writers take their path only from
 * those. A refused name therefore returns InvalidInput before the write is attempted.
 */
#include "memory/team.hpp"

#include "brain/base/confine.hpp"
#include "platform/paths.hpp"

namespace vessarin::memory {

namespace team_detail {

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace team_detail

stdfs::path team_dir(const stdfs::path& workspace) { return platform::WorkspacePaths{workspace}.team_brain(); }

bool is_team_record_id(std::string_view id) {
  constexpr std::string_view kPrefix = "mem_";
  // The bare prefix is refused too: "mem_a1" passes, while "mem_" and "mem_a/b" fail. With no dot
  // or separator allowed, the id stays one path component.
  if (!id.starts_with(kPrefix) || id.size() == kPrefix.size()) return false;
  for (const char c : id.substr(kPrefix.size())) {
    if (!team_detail::is_name_char(c)) return false;
  }
  return true;
}

bool is_team_skill_slug(std::string_view slug) {
  // Dots are allowed further on, so this test is what keeps out "..", which would climb out of the
  // skills folder; "v1.2" passes.
  if (slug.empty() || slug.front() == '.') return false;
  for (const char c : slug) {
    if (!team_detail::is_name_char(c) && c != '.') return false;
  }
  return true;
}

Result<stdfs::path> team_record_path(const stdfs::path& workspace, std::string_view id) {
  if (!is_team_record_id(id)) {
    return Error(ErrorKind::InvalidInput, "`" + std::string(id) + "` is not a memory id that can name a team file");
  }
  return team_dir(workspace) / (std::string(id) + ".json");
}

Result<stdfs::path> team_skill_path(const stdfs::path& workspace, std::string_view slug) {
  if (!is_team_skill_slug(slug)) {
    return Error(ErrorKind::InvalidInput, "`" + std::string(slug) + "` is not a skill slug that can name a team folder");
  }
  return team_dir(workspace) / "skills" / std::string(slug) / "SKILL.md";
}

// The checks run from the workspace root down, so the team folder itself is
// one of the components that may not be a link.
Status write_team_record(const stdfs::path& workspace, const MemoryRecord& record) {
  // The file name comes from the record's own id.
  auto path = team_record_path(workspace, record.id);
  if (!path) return path.error();
  return brain::write_inside(workspace, workspace, *path, memory_record_pretty(record));
}

Status write_team_skill(const stdfs::path& workspace, std::string_view slug, std::string_view bytes) {
  auto path = team_skill_path(workspace, slug);
  if (!path) return path.error();
  return brain::write_inside(workspace, workspace, *path, bytes);
}

}  // namespace vessarin::memory
