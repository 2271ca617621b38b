#include "tools/base/overflow_store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "platform/paths.hpp"
#include "util/file_lock.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/time.hpp"
#include "util/unique_fd.hpp"

namespace vessarin::tools {

namespace stdfs = std::filesystem;

namespace {

constexpr const char* kIndexFile = "index.json";
constexpr const char* kIndexLockFile = "index.json.lock";
constexpr const char* kUnregistered = "unregistered";

// One process-wide counter: payload names and handle ids never repeat within
// the process, even when spills run at once.
std::atomic<std::uint64_t> g_spill_counter{1};

std::uint64_t next_counter() { return g_spill_counter.fetch_add(1, std::memory_order_relaxed); }

std::string hex_lower(std::uint64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
  return buf;
}

std::uint64_t millis_or_zero(const Clock& clock) {
  const std::int64_t ms = clock.now_ms();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// -- Serialising spills into one store ----------------------------------------

// Threads of this process wait on a mutex per store folder; other processes
// on an exclusive flock of a lock file beside the index. Both are held only
// for the index's read-modify-write.
std::shared_ptr<std::mutex> store_mutex(const stdfs::path& dir) {
  static std::mutex table_mu;
  static std::map<std::string, std::shared_ptr<std::mutex>> table;
  std::error_code ec;
  stdfs::path key = stdfs::absolute(dir, ec);
  if (ec) key = dir;
  std::lock_guard lock(table_mu);
  auto& slot = table[key.lexically_normal().string()];
  if (!slot) slot = std::make_shared<std::mutex>();
  return slot;
}

// -- The index document ---------------------------------------------------------

std::optional<ToolResultHandle> entry_from_json(const Json& e) {
  if (!e.is_object()) return std::nullopt;
  auto str = [&](const char* key) { return json::text_member(e, key); };
  auto uns = [&](const char* key) -> std::optional<std::uint64_t> {
    auto it = e.find(key);
    if (it == e.end() || !it->is_number_integer()) return std::nullopt;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    return std::nullopt;  // a negative number
  };
  const std::string* id = str("id");
  const std::string* tool = str("tool");
  const std::string* path = str("path");
  const std::string* created = str("created_at");
  auto bytes = uns("bytes");
  auto chars = uns("chars");
  if (!id || !tool || !path || !created || !bytes || !chars) return std::nullopt;
  return ToolResultHandle{*id, *tool, *path, *bytes, *chars, *created};
}

Json entry_to_json(const ToolResultHandle& h) {
  Json e = Json::object();
  e["id"] = h.id;
  e["tool"] = h.tool;
  e["path"] = h.path;
  e["bytes"] = h.bytes;
  e["chars"] = h.chars;
  e["created_at"] = h.created_at;
  return e;
}

struct IndexRead {
  std::vector<ToolResultHandle> handles;
  bool present = false;  // a file was there
  bool broken = false;   // ... but it was not a readable index
};

IndexRead read_index(const stdfs::path& dir) {
  IndexRead out;
  auto bytes = fs::read_file(dir / kIndexFile);
  if (!bytes) {
    out.present = bytes.error().kind != ErrorKind::NotFound;
    out.broken = out.present;
    return out;
  }
  out.present = true;
  auto doc = json::parse(*bytes);
  if (!doc || !doc->is_object()) {
    out.broken = true;
    return out;
  }
  auto it = doc->find("handles");
  if (it == doc->end()) return out;  // no handles yet
  if (!it->is_array()) {
    out.broken = true;
    return out;
  }
  for (const Json& e : *it) {
    auto h = entry_from_json(e);
    if (!h) {
      out.handles.clear();
      out.broken = true;
      return out;
    }
    out.handles.push_back(std::move(*h));
  }
  return out;
}

// -- Writing the payload ---------------------------------------------------------

// Creates a new payload file (never truncating another spill's file, also one
// written by another process in the same millisecond) and writes the text.
std::optional<stdfs::path> write_payload(const stdfs::path& dir, const std::string& slug, std::string_view text,
                                         const Clock& clock) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    const stdfs::path file =
        dir / (slug + "-" + std::to_string(millis_or_zero(clock)) + "-" + std::to_string(next_counter()) + ".txt");
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd) {
      if (errno == EEXIST) continue;
      return std::nullopt;
    }
    const bool ok = fs::write_all(fd.get(), text) == 0;
    const bool closed = fd.close_checked() == 0;
    if (!ok || !closed) {
      ::unlink(file.c_str());
      return std::nullopt;
    }
    return file;
  }
  return std::nullopt;
}

std::string display_path_value(const stdfs::path& workspace_root, const stdfs::path& payload) {
  const stdfs::path root = workspace_root.lexically_normal();
  const stdfs::path file = payload.lexically_normal();
  std::string value = fs::path_within(root, file) ? file.lexically_relative(root).generic_string() : file.string();
  std::replace(value.begin(), value.end(), '\\', '/');
  return value;
}

// The store folder must lie inside the workspace: a workspace that ships
// ".vessarin/cache" as a link elsewhere does not get payloads written there.
bool store_inside_workspace(const stdfs::path& workspace_root, const stdfs::path& dir) {
  return fs::resolved_path_within(workspace_root, dir);
}

std::string overflow_notice(std::string_view path, std::string_view handle, std::uint64_t bytes, std::uint64_t chars,
                            std::string_view head, std::string_view tail) {
  std::string out;
  out.reserve(head.size() + tail.size() + 400);
  out += kOverflowNoticePrefix;
  out += path;
  out += "` (handle: ";
  out += handle;
  out += "; ";
  out += std::to_string(bytes);
  out += " bytes, ";
  out += std::to_string(chars);
  out += " chars). Grep/Read this file \u2014 or pass handle ";
  out += handle;
  out += " \u2014 do not re-run the same tool hoping for a longer dump.\n--- head ---\n";
  out += head;
  out += "\n--- tail ---\n";
  out += tail;
  return out;
}

// Registers the payload; returns the handle id, or nothing when the index
// could not be written.
std::optional<std::string> register_payload(const stdfs::path& dir, ToolResultHandle entry, const Clock& clock) {
  const std::shared_ptr<std::mutex> mu = store_mutex(dir);
  std::lock_guard guard(*mu);
  // Unlocked, another process's spill could drop this entry (or this one its):
  // a lock file that cannot be taken leaves the payload unregistered.
  auto file_lock = FileLock::acquire(dir / kIndexLockFile);
  if (!file_lock) return std::nullopt;
  IndexRead index = read_index(dir);
  if (index.broken) {
    // Not ours to overwrite silently: keep it beside the new index.
    (void)fs::move_aside_corrupt(dir / kIndexFile, clock);
  }
  entry.id = "trh_" + hex_lower(millis_or_zero(clock)) + "_" + std::to_string(next_counter());
  entry.created_at = timefmt::rfc3339_s(clock.now_ms());
  auto& handles = index.handles;
  handles.erase(std::remove_if(handles.begin(), handles.end(),
                               [&](const ToolResultHandle& h) { return h.id == entry.id; }),
                handles.end());
  handles.push_back(entry);
  if (handles.size() > kMaxToolResultHandles) {
    handles.erase(handles.begin(), handles.end() - static_cast<std::ptrdiff_t>(kMaxToolResultHandles));
  }

  std::error_code ec;
  stdfs::create_directories(dir, ec);
  if (ec) return std::nullopt;
  Json list = Json::array();
  for (const ToolResultHandle& h : handles) list.push_back(entry_to_json(h));
  Json doc = Json::object();
  doc["handles"] = std::move(list);
  std::string bytes = json::dump_pretty(doc);
  bytes.push_back('\n');
  if (!fs::write_file_atomic(dir / kIndexFile, bytes)) return std::nullopt;
  return entry.id;
}

std::string_view strip_backticks(std::string_view s) {
  while (!s.empty() && s.front() == '`') s.remove_prefix(1);
  while (!s.empty() && s.back() == '`') s.remove_suffix(1);
  return s;
}

}  // namespace

stdfs::path tool_results_dir(const stdfs::path& workspace_root) {
  return platform::WorkspacePaths{workspace_root}.tool_results();
}

std::vector<ToolResultHandle> load_tool_result_index(const stdfs::path& store_dir) {
  return read_index(store_dir).handles;
}

std::string tool_result_slug(std::string_view tool_name) {
  std::string slug;
  slug.reserve(tool_name.size());
  for (char c : tool_name) {
    if (c >= 'A' && c <= 'Z') {
      slug.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      slug.push_back(c);
    } else if (slug.empty() || slug.back() != '-') {
      slug.push_back('-');  // runs of "-" collapse to one
    }
  }
  std::size_t begin = slug.find_first_not_of('-');
  if (begin == std::string::npos) return "tool";
  std::size_t end = slug.find_last_not_of('-');
  slug = slug.substr(begin, end - begin + 1);
  if (slug.size() > 40) slug.resize(40);
  return slug;
}

std::string spill_tool_result(const stdfs::path& workspace_root, std::string_view tool_name, std::string text,
                              std::size_t budget_chars) {
  return spill_tool_result(workspace_root, tool_name, std::move(text), budget_chars, system_clock());
}

std::string spill_tool_result(const stdfs::path& workspace_root, std::string_view tool_name, std::string text,
                              std::size_t budget_chars, const Clock& clock) {
  if (text.starts_with(kOverflowNoticePrefix)) return text;
  const std::size_t count = text::char_count(text);
  if (count <= budget_chars) return text;

  const stdfs::path dir = tool_results_dir(workspace_root);
  if (!store_inside_workspace(workspace_root, dir)) return text;
  std::error_code ec;
  stdfs::create_directories(dir, ec);
  if (ec) return text;
  auto payload = write_payload(dir, tool_result_slug(tool_name), text, clock);
  if (!payload) return text;

  ToolResultHandle entry;
  entry.tool = std::string(tool_name);
  entry.path = display_path_value(workspace_root, *payload);
  const auto size = stdfs::file_size(*payload, ec);
  entry.bytes = ec ? text.size() : static_cast<std::uint64_t>(size);
  entry.chars = count;
  auto id = register_payload(dir, entry, clock);
  const std::string handle = id ? *id : std::string(kUnregistered);

  const std::size_t preview = std::min({budget_chars, count, kOverflowPreviewChars});
  const std::size_t head_len = std::max<std::size_t>(1, 2 * preview / 3);
  const std::size_t tail_len = std::max<std::size_t>(1, preview > head_len ? preview - head_len : 0);
  return overflow_notice(entry.path, handle, entry.bytes, entry.chars, text::take_chars(text, head_len),
                         text::take_last_chars(text, tail_len));
}

std::optional<std::string> parse_tool_result_handle(std::string_view text) {
  std::string_view s = text::trim(text);
  s = text::trim(strip_backticks(s));
  if (s.starts_with("handle:")) s = text::trim(s.substr(7));
  s = text::trim(strip_backticks(s));
  if (!s.starts_with("trh_") || s.size() >= 80) return std::nullopt;
  for (char c : s) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return std::nullopt;
  }
  return std::string(s);
}

Result<stdfs::path> resolve_tool_result_handle(const stdfs::path& workspace_root, std::string_view reference) {
  auto id = parse_tool_result_handle(reference);
  if (!id) return Error(ErrorKind::InvalidInput, "not a tool-result handle: " + std::string(reference));
  const stdfs::path dir = tool_results_dir(workspace_root);
  const auto handles = load_tool_result_index(dir);
  auto it = std::find_if(handles.begin(), handles.end(), [&](const ToolResultHandle& h) { return h.id == *id; });
  if (it == handles.end()) return Error(ErrorKind::NotFound, "unknown tool-result handle: " + *id);

  const std::string refused = "tool-result handle " + *id + " refused: its payload path " + it->path +
                              " lies outside " + tool_results_dir(stdfs::path()).generic_string();
  const stdfs::path stored{it->path};
  if (it->path.empty() || stored.is_absolute() || stored.has_root_name() || stored.has_root_directory()) {
    return Error(ErrorKind::PermissionDenied, refused);
  }
  const stdfs::path store = dir.lexically_normal();
  const stdfs::path file = (workspace_root / stored).lexically_normal();
  if (file == store || file.filename().empty() || !fs::path_within(store, file)) {
    return Error(ErrorKind::PermissionDenied, refused);
  }

  std::error_code ec;
  if (!stdfs::is_regular_file(file, ec)) {
    return Error(ErrorKind::NotFound, "tool-result handle " + *id + " expired (payload missing at " + it->path + ")");
  }
  // Links are resolved before deciding: the payload and the store folder
  // itself must both stay inside the workspace's store.
  if (!fs::resolved_path_within(dir, file) || !fs::resolved_path_within(workspace_root, dir)) {
    return Error(ErrorKind::PermissionDenied, refused);
  }
  return file;
}

}  // namespace vessarin::tools
