// What Read keeps and consults besides the file itself: the per-run cache of
// what it already showed (so a repeated or covered request gets a short
// notice instead of a second dump), the outline it appends to a truncated
// long file, and the project memories that mention the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "agent/model/run_context.hpp"
#include "tools/base/tool_call.hpp"

namespace vessarin::memory {
struct MemoryRecord;
}

namespace vessarin::files {

namespace stdfs = std::filesystem;

struct ReadCacheEntry {
  std::uint64_t hash = 0;
  bool refreshed = false;
};

// (resolved path, offset, limit) -> what that read saw. Lives as long as the run.
struct ReadCache {
  std::mutex mu;
  std::map<std::tuple<std::string, std::int64_t, std::int64_t>, ReadCacheEntry> entries;
};

// The cache of the run the call belongs to (kept by the run, so a sub-run has
// its own and the cache goes away with the run); null for a call outside any
// run, which has no cache.
std::shared_ptr<ReadCache> read_cache_of(const tools::ToolCallContext& call);

// The outline of a long file: Markdown headings and top-level declarations
// (at most 50 shown), or empty text.
std::string file_outline(const std::vector<std::string_view>& lines);

// One project memory as Read's note uses it.
struct RecallRecord {
  std::string id;
  std::string kind;
  std::string status;
  std::string text;
  std::string summary;
  std::vector<std::string> related_files;
  std::uint64_t recall_count = 0;
  std::string updated_at;
};

// The workspace's memory records; any failure gives none.
using ProjectMemoryLoader = std::function<std::vector<RecallRecord>(const stdfs::path& workspace_root)>;

// Read's view of memory store records.
std::vector<RecallRecord> recall_records(const std::vector<memory::MemoryRecord>& records);
// The workspace's memory store (memory::load_memory_store); a store that
// cannot be read gives none.
std::vector<RecallRecord> store_project_memories(const stdfs::path& workspace_root);

// The records `loader` gives; without a loader, store_project_memories.
std::vector<RecallRecord> load_project_memories(const ProjectMemoryLoader& loader, const stdfs::path& workspace_root);

// Up to three active memories tied to the file's name, or nothing.
std::optional<std::string> proactive_recall_note(const ProjectMemoryLoader& loader, const stdfs::path& workspace_root,
                                                 std::string_view path_text);

// A 64-bit content hash (stays in memory only).
std::uint64_t content_hash(std::string_view text);

}  // namespace vessarin::files
