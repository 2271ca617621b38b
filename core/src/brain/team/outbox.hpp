// The team outbox: every file of a workspace's team folder that is to reach
// teammates is first staged here as a proposal that pins its exact bytes by
// their SHA-256 ("team-outbox.json" in the brain folder). Publication later
// commits those bytes and nothing else, so a file edited after staging is
// refused until it is staged again. The reader is strict (a repeated key or a
// proposal missing a field makes the file unreadable): a half-understood
// outbox must never decide what gets published.
//
// What the area holds (core/ARCHITECTURE.md points here):
// Team brain sharing: this outbox with its strict reader, staging, the team folder's strict listing and the
// verification of proposals; the exact-content publication through a private index under the held `index.lock`, its
// ref transaction and the refresh of the operator's index entries of the published paths (`publish.hpp`:
// `publish_to_team`); the guarded push from a temporary bare repository (`deliver.hpp`: `deliver_team_commit`). The
// mission board carries it as its team-publication part.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "memory/record.hpp"
#include "relaunch/mission_board.hpp"
#include "util/result.hpp"

namespace vessarin::team {

namespace stdfs = std::filesystem;

using relaunch::TeamPublicationProposal;

inline constexpr std::string_view kTeamFolderName = ".vessarin-team";

struct TeamOutbox {
  std::uint32_t version = 1;
  std::vector<TeamPublicationProposal> proposals;  // oldest first, one per id
};

// "<workspace>/.vessarin/brain/team-outbox.json".
stdfs::path team_outbox_path(const stdfs::path& workspace);

// The outbox's text: two-space JSON, keys in their fixed order, one final
// line feed.
std::string team_outbox_text(const TeamOutbox& outbox);
// The outbox from its text; an error text for anything it cannot trust.
Result<TeamOutbox> parse_team_outbox(std::string_view text);

// A missing file is an empty outbox of version 1; any other failure is
// "Team outbox is unreadable: {}".
Result<TeamOutbox> load_team_outbox(const stdfs::path& workspace);
// Creates the brain folder when missing and replaces the file atomically.
Status save_team_outbox(const stdfs::path& workspace, const TeamOutbox& outbox);

// The canonical form of a path inside the team folder (forward slashes, no
// leading "./", letter case kept), or "Team publication path `{}` is outside
// .vessarin-team/." for anything else (any ".." included).
Result<std::string> normalize_team_path(std::string_view path);

// SHA-256 of the bytes as 64 lowercase hexadecimal digits.
std::string content_revision(std::string_view bytes);

// Reads the file, then under the brain write lock replaces any proposal of
// the same id by a new one at the end of the outbox.
Result<TeamPublicationProposal> stage_team_proposal(const stdfs::path& workspace, std::string_view id,
                                                    std::string_view path, std::string_view kind);
// Stages "<team folder>/<memory id>.json" when `team_folder` is a workspace's
// team folder; any other folder is left alone.
Status stage_team_memory(const stdfs::path& team_folder, std::string_view memory_id);

// The records of the "*.json" files directly in the team folder, in listing
// order; a missing folder has none, and the first unreadable or unparsable
// file fails the whole listing.
Result<std::vector<memory::MemoryRecord>> list_team_records(const stdfs::path& team_folder);

// The proposals to publish (`ids` in the given order, or the whole outbox),
// each checked against its file's current bytes. Changes nothing on disk.
Result<std::vector<TeamPublicationProposal>> select_verified_proposals(
    const stdfs::path& workspace, const std::optional<std::vector<std::string>>& ids);

}  // namespace vessarin::team
