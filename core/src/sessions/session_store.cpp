/*
 * Stores each chat session as a JSON file in the workspace's sessions folder and keeps an index of
 * summaries beside them, so that a listing need not open every file. The files are the record and
 * the index is a cache: saving writes the file first and then its index entry, while listing walks
 * the folder, reads files the index lacks and drops entries without a file. IndexReader parses the
 * index in one pass and is all or nothing. Paths are built from an id only after the id check.
 */
#include "sessions/session_store.hpp"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "platform/paths.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"

namespace vessarin::sessions {

namespace {

Error invalid_id() { return Error(ErrorKind::InvalidInput, std::string(kInvalidSessionId)); }

// The candidate session id of a folder entry name, or nullopt.
std::optional<std::string> candidate_id(const std::string& name) {
  if (name.size() <= kSessionFileSuffix.size() || !name.ends_with(kSessionFileSuffix)) return std::nullopt;
  std::string id = name.substr(0, name.size() - kSessionFileSuffix.size());
  if (id == "index" || !matches_cached_regex(id)) return std::nullopt;
  return id;
}

// Reads the index straight into summaries, without building a JSON tree: a
// picker over thousands of sessions pays for one pass over the text. Any
// deviation from { id: {six keys}, ... } rejects the whole index.
class IndexReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit IndexReader(SessionIndex& out) : out_(out) {}

  bool null() override { return field_value_is_other(); }
  bool boolean(bool) override { return field_value_is_other(); }
  bool number_integer(number_integer_t v) override {
    // Non-negative values share the unsigned path; a negative one passes only inside an unknown
    // member, so a negative turnCount rejects the index.
    if (v < 0) return field_value_is_other();
    return number_unsigned(static_cast<number_unsigned_t>(v));
  }
  bool number_unsigned(number_unsigned_t v) override {
    if (skip_depth_ > 0) return true;
    if (depth_ != 2 || field_ != Field::TurnCount) return field_value_is_other();
    current_.turn_count = v;
    seen_ |= bit(Field::TurnCount);
    return true;
  }
  bool number_float(number_float_t, const string_t&) override { return field_value_is_other(); }
  bool binary(binary_t&) override { return false; }
  bool string(string_t& v) override {
    if (skip_depth_ > 0) return true;
    if (depth_ != 2) return false;
    std::string* target = text_field();
    if (field_ == Field::Unknown) return true;
    if (target == nullptr) return false;  // turnCount given as text
    *target = std::move(v);
    seen_ |= bit(field_);
    return true;
  }
  bool start_object(std::size_t) override {
    // An unknown member's object or array is skipped by counting its nesting: for "extra": {"a":
    // [1]} the count goes 1, 2, 1, 0, and the keys and values in between are passed over.
    if (skip_depth_ > 0 || (depth_ == 2 && field_ == Field::Unknown)) {
      ++skip_depth_;
      return true;
    }
    if (depth_ == 2) return false;  // a summary key holding an object
    ++depth_;
    if (depth_ == 2) {
      // Resets both, so a key missing from this summary cannot be filled in by the one before it.
      current_ = SessionSummary{};
      seen_ = 0;
    }
    return true;
  }
  bool end_object() override {
    if (skip_depth_ > 0) {
      --skip_depth_;
      return true;
    }
    if (depth_ == 2) {
      if (seen_ != kAllFields) return false;
      // The end hint makes the insert cheap when entries arrive in the index's own order, as
      // index_text writes them. A repeated id keeps the later summary.
      out_.insert_or_assign(out_.end(), std::move(entry_id_), std::move(current_));
    }
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (skip_depth_ > 0 || (depth_ == 2 && field_ == Field::Unknown)) {
      ++skip_depth_;
      return true;
    }
    return false;
  }
  bool end_array() override {
    // Reached only while skipping, because start_array refuses an array anywhere else, so the
    // count cannot go below zero.
    --skip_depth_;
    return true;
  }
  bool key(string_t& k) override {
    if (skip_depth_ > 0) return true;
    if (depth_ == 1) {
      entry_id_ = std::move(k);
    } else {
      field_ = k == "id"                ? Field::Id
               : k == "agentKind"       ? Field::AgentKind
               : k == "createdAt"       ? Field::CreatedAt
               : k == "updatedAt"       ? Field::UpdatedAt
               : k == "firstUserPrompt" ? Field::FirstUserPrompt
               : k == "turnCount"       ? Field::TurnCount
                                        : Field::Unknown;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  enum class Field { Id, AgentKind, CreatedAt, UpdatedAt, FirstUserPrompt, TurnCount, Unknown };
  static constexpr unsigned bit(Field f) { return 1u << static_cast<unsigned>(f); }
  // One bit for each of the six known fields, 63 in all. Unknown is the seventh enumerator, so its
  // bit lies outside the mask.
  static constexpr unsigned kAllFields = (1u << 6) - 1;

  // A scalar that is not what the current place allows.
  bool field_value_is_other() const { return skip_depth_ > 0 || (depth_ == 2 && field_ == Field::Unknown); }
  std::string* text_field() {
    switch (field_) {
      case Field::Id: return &current_.id;
      case Field::AgentKind: return &current_.agent_kind;
      case Field::CreatedAt: return &current_.created_at;
      case Field::UpdatedAt: return &current_.updated_at;
      case Field::FirstUserPrompt: return &current_.first_user_prompt;
      default: return nullptr;
    }
  }

  SessionIndex& out_;
  int depth_ = 0;       // 1 inside the index object, 2 inside one summary
  int skip_depth_ = 0;  // nesting inside an unknown member's value
  Field field_ = Field::Unknown;
  std::string entry_id_;
  SessionSummary current_;
  unsigned seen_ = 0;
};

// The ids of the folder's session files, in folder order; nullopt when the
// folder cannot be read.
std::optional<std::vector<std::string>> session_candidates(const stdfs::path& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::vector<std::string> out;
  while (const dirent* e = ::readdir(d)) {
    if (auto id = candidate_id(e->d_name)) out.push_back(std::move(*id));
  }
  ::closedir(d);
  return out;
}

// Builds the text entry by entry instead of through one JSON tree; dump_compact on the id adds the
// quotes and escapes. An empty index gives {}.
std::string index_text(const SessionIndex& index) {
  std::string out = "{";
  bool first = true;
  for (const auto& [id, summary] : index) {
    if (!first) out += ',';
    first = false;
    out += json::dump_compact(Json(id));
    out += ':';
    out += json::dump_compact(summary_to_json(summary));
  }
  out += '}';
  return out;
}

}  // namespace

stdfs::path sessions_dir(const stdfs::path& workspace) {
  return platform::WorkspacePaths{workspace}.sessions();
}

stdfs::path session_index_path(const stdfs::path& workspace) {
  return sessions_dir(workspace) / kSessionIndexFile;
}

Result<stdfs::path> session_file_path(const stdfs::path& workspace, std::string_view id) {
  // The id is checked before it becomes part of a path; reading and saving a session rely on this
  // check instead of repeating it.
  if (!matches_cached_regex(id)) return invalid_id();
  return sessions_dir(workspace) / (std::string(id) + std::string(kSessionFileSuffix));
}

Result<stdfs::path> evicted_messages_path(const stdfs::path& workspace, std::string_view id) {
  if (!matches_cached_regex(id)) return invalid_id();
  return sessions_dir(workspace) / (std::string(id) + std::string(kEvictedFileSuffix));
}

// A missing, unreadable or malformed index gives an empty one, which sends list_saved_sessions
// back to the session files.
SessionIndex load_session_index(const stdfs::path& workspace) {
  auto bytes = fs::read_file(session_index_path(workspace));
  if (!bytes) return {};
  SessionIndex index;
  IndexReader reader(index);
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(*bytes, &reader);
  } catch (const std::exception&) {
    ok = false;
  }
  // The reader may have stored entries before it failed; they are dropped rather than returned as
  // if complete.
  if (!ok) return {};
  return index;
}

Status save_session_index(const stdfs::path& workspace, const SessionIndex& index) {
  fs::WriteOptions options;
  options.create_parents = false;
  return fs::write_file_atomic(session_index_path(workspace), index_text(index), options);
}

std::optional<SavedSession> read_chat_session(const stdfs::path& workspace, std::string_view id,
                                              const Clock& clock) {
  auto path = session_file_path(workspace, id);
  if (!path) return std::nullopt;
  auto bytes = fs::read_file(*path);
  if (!bytes) return std::nullopt;
  auto session = parse_chat_session(*bytes, clock);
  if (!session) return std::nullopt;
  return std::move(*session);
}

// Takes each summary from the index where it can. With files A, B, C and an index of A, B, D, only
// C's file is read, D is pruned, and the index is written once.
std::vector<SessionSummary> list_saved_sessions(const stdfs::path& workspace, const Clock& clock) {
  const auto found_candidates = session_candidates(sessions_dir(workspace));
  if (!found_candidates) return {};
  const std::vector<std::string>& candidates = *found_candidates;

  SessionIndex index = load_session_index(workspace);
  bool changed = false;
  // Entries of the index in folder order; map iterators survive the inserts
  // and erasures below, so the summaries are moved out only once at the end.
  std::vector<SessionIndex::iterator> listed;
  listed.reserve(candidates.size());
  for (const std::string& id : candidates) {
    if (auto found = index.find(id); found != index.end()) {
      listed.push_back(found);
      continue;
    }
    auto session = read_chat_session(workspace, id, clock);
    // An unreadable record is not added to the list or the index, so it is tried again at the next
    // listing.
    if (!session) continue;
    listed.push_back(index.insert_or_assign(id, summary_from_session(*session)).first);
    changed = true;
  }

  // By now every readable candidate is in the index, so more entries than candidates means some id
  // has no file. The erased ones are not candidates, so no iterator in listed points at them.
  if (index.size() > candidates.size()) {
    const std::unordered_set<std::string_view> present(candidates.begin(), candidates.end());
    std::erase_if(index, [&](const auto& entry) { return !present.contains(entry.first); });
    changed = true;
  }
  // Must come before the moves below, which take the summaries out of the index.
  if (changed) (void)save_session_index(workspace, index);

  std::vector<SessionSummary> result;
  result.reserve(listed.size());
  for (auto it : listed) result.push_back(std::move(it->second));
  // Newest first by comparing the time stamps as text, which matches time order while they share
  // one fixed-width form; equal stamps keep folder order.
  std::stable_sort(result.begin(), result.end(),
                   [](const SessionSummary& a, const SessionSummary& b) { return a.updated_at > b.updated_at; });
  return result;
}

Status save_chat_session(const stdfs::path& workspace, const SavedSession& session) {
  auto path = session_file_path(workspace, session.id);
  if (!path) return path.error();
  // Two-space JSON with no trailing newline: the session file's fixed form.
  const std::string text = json::dump_pretty(session_to_json(session));
  // The record goes first: if its write fails, the index is left untouched and the error is
  // returned.
  if (auto written = fs::write_file_atomic(*path, text); !written) return written;
  SessionIndex index = load_session_index(workspace);
  // If the index was missing or malformed, this leaves it with one entry; the next listing adds
  // the others from their files.
  index.insert_or_assign(session.id, summary_from_session(session));
  // The record is what matters; the index is a cache the next listing
  // rebuilds from the files, so a failed index write is not a failed save.
  (void)save_session_index(workspace, index);
  return {};
}

Status append_evicted_messages(const stdfs::path& workspace, std::string_view id,
                               const std::vector<Json>& messages) {
  // Nothing to append counts as success, before the id is even checked, and leaves the file alone.
  if (messages.empty()) return {};
  auto path = evicted_messages_path(workspace, id);
  if (!path) return path.error();
  std::vector<std::string> lines;
  lines.reserve(messages.size());
  // Compact JSON escapes line breaks inside strings, so each message takes exactly one line.
  for (const Json& message : messages) lines.push_back(json::dump_compact(message));
  return fs::append_lines(*path, lines);
}

}  // namespace vessarin::sessions
