// The brain's JSON Lines files and the memory-use log
// (.vessarin/brain/memory-use-events.jsonl): the whole-file append every
// brain JSON Lines writer uses, the line of one memory-use event, its reader,
// and the engine's memory-use log service over them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brain/base/maintenance_services.hpp"
#include "util/result.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::brain::rpg {

namespace stdfs = std::filesystem;

inline constexpr std::string_view kMemoryUseFile = "memory-use-events.jsonl";

// Appends `line` (without its line feed) by rewriting the whole file
// atomically: a missing file counts as empty, content without a final line
// feed gets one first, and readers see the old file or the new one, never a
// torn line. The caller holds the brain write lock (the rewrite is not
// atomic against another writer). Any read error but a missing file fails.
Status append_jsonl_line(const stdfs::path& file, std::string_view line);

// "surfaced", "explicit-recall", "evidence-linked", "completion-credited".
std::string_view memory_use_kind_name(MemoryUseKind kind);
std::optional<MemoryUseKind> parse_memory_use_kind(std::string_view text);

// One event's line: compact, keys at, kind, memoryIds, missionId, query,
// source in that order; an absent or empty mission id, query or source is
// null.
std::string encode_memory_use_event(const MemoryUse& use);
// One line read back: none for a line that is not an object, lacks `at` or
// `kind`, names another kind, has a wrong type or repeats a key.
std::optional<MemoryUse> decode_memory_use_event(std::string_view line);

// The first `limit` characters of the trimmed text, or none when it is empty.
std::optional<std::string> clip_query(std::string_view text, std::size_t limit);

// The workspace's memory-use events in file order; a missing, unreadable or
// non-UTF-8 file has none, and bad lines are skipped.
std::vector<MemoryUse> read_memory_use_events(const stdfs::path& workspace);

// Appends one event for the workspace under the brain write lock, after the
// brain layout is ensured: ids trimmed with blank ones dropped (nothing is
// written when none is left), the mission id and source trimmed and cut to
// 120 characters, the query to 2000. Failures are dropped: the caller's work
// never depends on its telemetry.
void record_memory_use(const stdfs::path& workspace, const MemoryUse& use, const Clock& clock);

// The engine's memory-use log over the files above.
class MemoryUseFile final : public MemoryUseLog {
 public:
  explicit MemoryUseFile(const Clock& clock) : clock_(clock) {}
  void record_memory_use(const stdfs::path& workspace, const MemoryUse& use) override;
  std::vector<MemoryUse> read_memory_use_events(const stdfs::path& workspace) override;

 private:
  const Clock& clock_;
};

}  // namespace vessarin::brain::rpg
