// A workspace's team brain: the folder ".vessarin-team" in its root, one
// memory record per "<id>.json" and shared skills in "skills/<slug>/SKILL.md".
// The folder comes with the repository, so nothing here writes through a
// link: the team folder itself, its "skills" folder, a skill folder and the
// file written may not be symbolic links (a clone shipping
// ".vessarin-team -> ~/x" cannot redirect a promotion or a capture), and an
// id or slug that could name anything but one file of the folder is refused.
#pragma once

#include <filesystem>
#include <string_view>

#include "memory/record.hpp"
#include "util/result.hpp"

namespace vessarin::memory {

namespace stdfs = std::filesystem;

// "<workspace>/.vessarin-team"; whether it exists is not checked.
stdfs::path team_dir(const stdfs::path& workspace);

// True for "mem_" followed by one or more ASCII letters, digits, "_" or "-".
bool is_team_record_id(std::string_view id);
// True for a non-empty slug of ASCII letters, digits, "_", "-" and "." that
// does not start with ".".
bool is_team_skill_slug(std::string_view slug);

// "<team folder>/<id>.json"; InvalidInput for an id outside the rule above.
Result<stdfs::path> team_record_path(const stdfs::path& workspace, std::string_view id);
// "<team folder>/skills/<slug>/SKILL.md"; InvalidInput for a bad slug.
Result<stdfs::path> team_skill_path(const stdfs::path& workspace, std::string_view slug);

// Writes the record as "<id>.json" (two-space JSON and a line feed)
// atomically, creating the folders, refusing any link on the way.
Status write_team_record(const stdfs::path& workspace, const MemoryRecord& record);
// Writes a shared skill's SKILL.md the same way.
Status write_team_skill(const stdfs::path& workspace, std::string_view slug, std::string_view bytes);

}  // namespace vessarin::memory
