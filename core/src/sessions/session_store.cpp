#include "sessions/session_store.hpp"

#include <fcntl.h>
#include <unistd.h>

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

// The index is read with the map-backed JSON type: lookups by id stay cheap
// however many sessions a workspace has.
std::optional<SessionSummary> summary_from_index_entry(const nlohmann::json& v) {
  if (!v.is_object()) return std::nullopt;
  SessionSummary s;
  const std::pair<const char*, std::string*> texts[] = {
      {"id", &s.id},
      {"agentKind", &s.agent_kind},
      {"createdAt", &s.created_at},
      {"updatedAt", &s.updated_at},
      {"firstUserPrompt", &s.first_user_prompt},
  };
  for (const auto& [key, out] : texts) {
    auto it = v.find(key);
    if (it == v.end() || !it->is_string()) return std::nullopt;
    *out = it->get<std::string>();
  }
  auto count = v.find("turnCount");
  if (count == v.end() || !count->is_number_unsigned()) return std::nullopt;
  s.turn_count = count->get<std::uint64_t>();
  return s;
}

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
  if (!matches_cached_regex(id)) return invalid_id();
  return sessions_dir(workspace) / (std::string(id) + std::string(kSessionFileSuffix));
}

Result<stdfs::path> evicted_messages_path(const stdfs::path& workspace, std::string_view id) {
  if (!matches_cached_regex(id)) return invalid_id();
  return sessions_dir(workspace) / (std::string(id) + std::string(kEvictedFileSuffix));
}

SessionIndex load_session_index(const stdfs::path& workspace) {
  auto bytes = fs::read_file(session_index_path(workspace));
  if (!bytes) return {};
  nlohmann::json doc = nlohmann::json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return {};
  SessionIndex index;
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    auto summary = summary_from_index_entry(it.value());
    if (!summary) return {};
    index.emplace_hint(index.end(), it.key(), std::move(*summary));
  }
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

std::vector<SessionSummary> list_saved_sessions(const stdfs::path& workspace, const Clock& clock) {
  const stdfs::path dir = sessions_dir(workspace);
  std::vector<std::string> candidates;
  {
    std::error_code ec;
    stdfs::directory_iterator it(dir, ec);
    if (ec) return {};
    for (const stdfs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      if (auto id = candidate_id(it->path().filename().string())) candidates.push_back(std::move(*id));
    }
  }

  SessionIndex index = load_session_index(workspace);
  bool changed = false;
  std::vector<SessionSummary> result;
  result.reserve(candidates.size());
  for (const std::string& id : candidates) {
    if (auto found = index.find(id); found != index.end()) {
      result.push_back(found->second);
      continue;
    }
    auto session = read_chat_session(workspace, id, clock);
    if (!session) continue;
    SessionSummary summary = summary_from_session(*session);
    index.insert_or_assign(id, summary);
    result.push_back(std::move(summary));
    changed = true;
  }

  if (index.size() > candidates.size()) {
    const std::unordered_set<std::string> present(candidates.begin(), candidates.end());
    std::erase_if(index, [&](const auto& entry) { return !present.contains(entry.first); });
    changed = true;
  }
  if (changed) (void)save_session_index(workspace, index);

  std::stable_sort(result.begin(), result.end(),
                   [](const SessionSummary& a, const SessionSummary& b) { return a.updated_at > b.updated_at; });
  return result;
}

Status save_chat_session(const stdfs::path& workspace, const SavedSession& session) {
  auto path = session_file_path(workspace, session.id);
  if (!path) return path.error();
  std::string text = json::dump_pretty(session_to_json(session));
  text += '\n';
  if (auto written = fs::write_file_atomic(*path, text); !written) return written;
  SessionIndex index = load_session_index(workspace);
  index.insert_or_assign(session.id, summary_from_session(session));
  return save_session_index(workspace, index);
}

Status append_evicted_messages(const stdfs::path& workspace, std::string_view id,
                               const std::vector<Json>& messages) {
  if (messages.empty()) return {};
  auto path = evicted_messages_path(workspace, id);
  if (!path) return path.error();

  std::error_code ec;
  stdfs::create_directories(sessions_dir(workspace), ec);
  if (ec) return Error(ErrorKind::Io, sessions_dir(workspace).string() + ": " + ec.message(), ec.value());

  std::string buffer;
  for (const Json& message : messages) {
    buffer += json::dump_compact(message);
    buffer += '\n';
  }

  const int fd = ::open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return fs::os_error(errno, path->string());
  std::size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t n = ::write(fd, buffer.data() + done, buffer.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return fs::os_error(err, path->string());
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return fs::os_error(errno, path->string());
  return {};
}

}  // namespace vessarin::sessions
