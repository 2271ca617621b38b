// The chat sessions store of one workspace: the ".vessarin/sessions" folder
// with one "<id>.json" per chat, the "<id>.evicted.jsonl" log of messages
// dropped from a chat's model history, and "index.json", the summaries that
// make listing cheap. The index is only a cache of the session files: a
// missing or broken index is rebuilt by the next listing, and an index entry
// whose file is gone is dropped. Every call reads the files afresh.
//
// Every operation that takes a session id checks it first, so an id from a
// phone, a URL or a stale setting can never reach outside the folder.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sessions/session_record.hpp"
#include "util/result.hpp"
#include "util/time.hpp"

namespace vessarin::sessions {

namespace stdfs = std::filesystem;

using SessionIndex = std::map<std::string, SessionSummary>;

inline constexpr std::string_view kSessionIndexFile = "index.json";
inline constexpr std::string_view kSessionFileSuffix = ".json";
inline constexpr std::string_view kEvictedFileSuffix = ".evicted.jsonl";

stdfs::path sessions_dir(const stdfs::path& workspace);
stdfs::path session_index_path(const stdfs::path& workspace);
// "<id>.json" in the sessions folder; an id that is not a session id is
// refused (InvalidInput, "Invalid session id.").
Result<stdfs::path> session_file_path(const stdfs::path& workspace, std::string_view id);
// "<id>.evicted.jsonl" in the sessions folder, with the same check.
Result<stdfs::path> evicted_messages_path(const stdfs::path& workspace, std::string_view id);

// All readable sessions, newest `updatedAt` first (equal times keep the
// folder's order). Sessions known to the index are not opened; the others
// are read and added. The index is saved only when it changed; entries of
// vanished files are dropped.
std::vector<SessionSummary> list_saved_sessions(const stdfs::path& workspace,
                                                const Clock& clock = system_clock());

// The session stored under `id`, or nullopt when the id is invalid or the
// file is missing, unreadable or malformed.
std::optional<SavedSession> read_chat_session(const stdfs::path& workspace, std::string_view id,
                                              const Clock& clock = system_clock());

// The index; empty when missing, unreadable, not an object, or when any entry
// lacks one of the six summary keys (the next listing rebuilds it).
SessionIndex load_session_index(const stdfs::path& workspace);
// Writes the whole index compactly and atomically; does not create the folder.
Status save_session_index(const stdfs::path& workspace, const SessionIndex& index);

// Writes the session record (two-space JSON, atomically) under its own id,
// then replaces its index entry (a failed index write still counts as a
// saved session). The record's id must be a session id.
Status save_chat_session(const stdfs::path& workspace, const SavedSession& session);

// Appends each message as one compact JSON line to the session's evicted log
// in a single write; nothing happens for no messages.
Status append_evicted_messages(const stdfs::path& workspace, std::string_view id,
                               const std::vector<Json>& messages);

}  // namespace vessarin::sessions
