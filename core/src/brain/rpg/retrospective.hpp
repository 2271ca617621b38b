// A completed mission's two lasting traces besides XP and credit: the
// retrospective (a Markdown artifact of what was done, how it was verified,
// the skills it exercised and the memories it relied on, linked to those
// memories in the graph) and the completion episode, an event memory that
// points at the retrospective. Also the general artifact writer.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brain/base/maintenance_services.hpp"
#include "brain/rpg/quest_records.hpp"
#include "recall/artifacts.hpp"
#include "util/result.hpp"

namespace vessarin {
class Clock;
class NoticeSink;
}  // namespace vessarin

namespace vessarin::brain::rpg {

namespace stdfs = std::filesystem;

// A workspace path with a short alphanumeric extension, no space, not a
// link or a memory id.
bool looks_like_file_path(std::string_view text);

// The retrospective's Markdown.
std::string compose_retrospective(const Quest& quest, const std::vector<XpAward>& awards);

// The artifact's slug from its title: lower-case ASCII letters and digits,
// other runs one "-", "artifact" when nothing is left; "-2", "-3" ... when
// taken.
std::string artifact_slug(std::string_view title, const std::vector<recall::Artifact>& existing);

// Stores a new artifact: its body file first, then its index entry (the
// file is removed again when the index cannot be saved).
Result<recall::Artifact> create_artifact(const stdfs::path& workspace, std::string_view title,
                                         recall::ArtifactKind kind, std::string_view body,
                                         const std::vector<std::string>& tags,
                                         std::optional<recall::ArtifactSource> source,
                                         recall::ArtifactProvenance provenance, const Clock& clock,
                                         const NoticeSink& notices);

// The retrospective (reused when the mission has one), its memory links and
// the completion episode; the retrospective's id, or none. A retrospective
// that cannot be created is recorded in the mission's events (`quest`) and
// in `log`; an episode that cannot be stored is the error.
Result<std::optional<std::string>> record_mission_retrospective(const stdfs::path& workspace, Quest& quest,
                                                                const std::vector<XpAward>& awards,
                                                                std::vector<AdventureEvent>& log, const Clock& clock,
                                                                const NoticeSink& notices,
                                                                const MaintenanceServices* maintenance = nullptr);

}  // namespace vessarin::brain::rpg
