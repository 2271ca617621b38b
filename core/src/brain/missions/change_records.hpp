// The brain's change log (changes.jsonl: one record per completed mission,
// what kind of change it was, appended whole lines only and never
// rewritten) and the small helpers a completion uses: whether a mission's
// text describes code work, committing a folder's work, the short head id,
// the next memory id among evidence, and an artifact saved under the lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brain/rpg/quest_records.hpp"
#include "recall/artifacts.hpp"
#include "util/result.hpp"

namespace vessarin {
class Clock;
class NoticeSink;
}  // namespace vessarin

namespace vessarin::brain::missions {

namespace stdfs = std::filesystem;

inline constexpr std::string_view kChangesFile = "changes.jsonl";

enum class ChangeType : std::uint8_t { Feat, Fix, Chore, Refactor, Docs, Spike };

std::string_view change_type_name(ChangeType type);
std::optional<ChangeType> parse_change_type(std::string_view text);

struct ChangeRecord {
  std::string id;
  ChangeType type = ChangeType::Chore;
  std::string summary;
  std::vector<std::string> files;
  std::string outcome;
  std::string agent;
  bool on_board = false;
  std::string at;
  bool operator==(const ChangeRecord&) const = default;
};

std::string encode_change_record(const ChangeRecord& record);
// None for a line that is not a record (a required key missing, a wrong
// type, an unknown change type).
std::optional<ChangeRecord> decode_change_record(std::string_view line);

// The first word list the lower-cased name contains a word of decides; none
// gives chore.
ChangeType classify_change_type(std::string_view mission_name);

// Appends the completed mission's record to the log; a folder or file that
// cannot be written leaves the log without it (never stops a completion).
void append_change_record(const stdfs::path& workspace, const rpg::Quest& quest, const Clock& clock);

// Every readable record, oldest first; a missing file has none.
std::vector<ChangeRecord> read_change_records(const stdfs::path& workspace);

// The name and description mention code, tests, builds or source files.
bool looks_like_code_work(std::string_view name, std::string_view description);

// Commits everything in the folder: none when nothing was staged, else the
// short commit id and the message.
Result<std::optional<std::pair<std::string, std::string>>> commit_mission_changes(const stdfs::path& folder,
                                                                                 std::string_view message,
                                                                                 const Clock& clock);

// `git rev-parse --short HEAD`'s output trimmed (whatever it printed, even
// when git failed).
std::string short_head_commit(const stdfs::path& folder, const Clock& clock);

// The next text from `*pos` on that starts with "mem_" and is longer than
// that prefix; `*pos` moves past it.
std::optional<std::string> next_memory_id(std::span<const std::string> texts, std::size_t* pos);

// An artifact with no source and the default provenance, stored under the
// brain write lock (for writers that do not hold it yet).
Result<recall::Artifact> save_artifact_locked(const stdfs::path& workspace, std::string_view title,
                                              recall::ArtifactKind kind, std::string_view body,
                                              const std::vector<std::string>& tags, const Clock& clock,
                                              const NoticeSink& notices);

}  // namespace vessarin::brain::missions
