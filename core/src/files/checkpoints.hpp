// Edit checkpoints: before a file tool overwrites or deletes a workspace file,
// the file's current text is kept as a numbered blob in
// ".vessarin/checkpoints/<scope>/" and listed in that folder's append-only
// "index.jsonl" (newest last, at most 200 lines). Restore writes one back,
// and the conversation rewind writes back a whole set; both checkpoint the
// text they replace first, so every restore can itself be undone.
//
// Writers of one scope are serialised (a lock inside the process and a file
// lock across processes), and each blob is created exclusively, so two
// writers never share or reuse a sequence number and no blob is ever
// overwritten. Every path a checkpoint names goes through the same workspace
// check as the file tools before anything is written back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "agent/model/run_context.hpp"
#include "util/result.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::files {

namespace stdfs = std::filesystem;

inline constexpr std::size_t kMaxCheckpointLines = 200;

struct CheckpointEntry {
  std::uint64_t seq = 0;
  std::string path;  // the path exactly as the writing tool received it
  std::string at;    // RFC 3339 UTC ("+00:00"); empty when the line had none
  stdfs::path blob;  // full path of the blob in the folder
};

// The folder-safe scope of a chat session: "_local" for an empty or blank id,
// else every character other than an ASCII letter, digit or "-" becomes "_".
std::string checkpoint_scope(std::string_view session_id);

// One index line as compact JSON ({"seq","path","at","blob"}).
std::string checkpoint_index_line(std::uint64_t seq, std::string_view path, std::string_view at);
// Parses one index line; false for a line that is not a valid entry.
bool parse_checkpoint_line(std::string_view line, const stdfs::path& folder, CheckpointEntry& out);

// "2024-05-01T12:00:00.250+00:00" (no fraction when the milliseconds are 0).
std::string checkpoint_time(std::int64_t epoch_ms);

// Saves `text` as the newest checkpoint of `path_text`; returns its seq.
Result<std::uint64_t> record_checkpoint(const stdfs::path& workspace_root, std::string_view scope,
                                        std::string_view path_text, std::string_view text);
Result<std::uint64_t> record_checkpoint(const stdfs::path& workspace_root, std::string_view scope,
                                        std::string_view path_text, std::string_view text, const Clock& clock);

// The valid entries in index order (an unreadable or missing index: none).
std::vector<CheckpointEntry> read_checkpoint_index(const stdfs::path& workspace_root, std::string_view scope);

// The highest checkpoint seq recorded for a chat session (its key, scoped
// with checkpoint_scope) in the workspace; 0 when none. A user turn keeps it
// so a later rewind knows which checkpoints came after the turn.
std::uint64_t latest_checkpoint_seq(const stdfs::path& workspace_root, std::string_view session_key);

// Writes checkpoint `seq` back over its file. "Restored {} from checkpoint #{}." or an error text.
Result<std::string> restore_checkpoint(const stdfs::path& workspace_root, std::string_view scope, std::uint64_t seq);

// Writes every text back (ascending path order) after checkpointing each
// current text; the first failure stops and is returned.
Status restore_snapshot(const stdfs::path& workspace_root, std::string_view scope,
                        const std::map<std::string, std::string>& snapshot);

// The hook every writing tool calls after resolving and before writing or
// deleting: checkpoints the file's current text when it reads as UTF-8.
// Never fails.
void checkpoint_before_write(const agent::RunContext& ctx, std::string_view path_argument,
                             const stdfs::path& resolved);

}  // namespace vessarin::files
