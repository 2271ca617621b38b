/*
 * Keeps earlier file texts as numbered .snap blobs listed in a JSON-lines index, and writes texts
 * back on request. record_checkpoint is the one writer of that folder: it resolves the folder,
 * takes the process mutex and then the file lock, picks a number, creates the blob and rewrites
 * the index. restore_checkpoint finds its text through the index, while restore_snapshot is handed
 * its texts; both check the target paths first and pass the current text to record_checkpoint
 * before they overwrite it. Index reads from outside record_checkpoint take no lock.
 */
#include "files/checkpoints.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <memory>
#include <mutex>
#include <system_error>
#include <unordered_map>

#include "files/confined_io.hpp"
#include "workspace/workspace_paths.hpp"
#include "util/file_lock.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::files {

namespace {

constexpr std::chrono::milliseconds kLockWait{2000};  // a stuck holder cannot stall a tool for long

// Blob names come from the index on disk and are joined to the folder, so one with a separator, or
// "..", would reach files outside it. Both kinds of slash are refused on every platform.
bool plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// One mutex per checkpoint folder inside the process; the file lock below
// covers other processes working in the same workspace.
std::mutex& folder_mutex(const std::string& key) {
  // The guard covers only the map lookup; the caller locks the returned mutex after the guard is
  // released. Entries are never erased, so the reference stays good as long as the map lives.
  static std::mutex guard;
  static std::unordered_map<std::string, std::unique_ptr<std::mutex>> mutexes;
  std::lock_guard lock(guard);
  auto& slot = mutexes[key];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

// Holds both locks of one checkpoint folder until it is destroyed. It is handed out through
// unique_ptr because a lock_guard can be neither moved nor copied.
class ScopeLock {
 public:
  static Result<std::unique_ptr<ScopeLock>> acquire(const stdfs::path& folder) {
    // The mutex is taken first and without a time limit; kLockWait bounds only the wait for the
    // file lock. If that fails, `lock` goes out of scope and frees the mutex.
    auto lock = std::unique_ptr<ScopeLock>(new ScopeLock(folder_mutex(folder.string())));
    auto file = FileLock::acquire_within(folder / "index.lock", kLockWait, {.mode = 0644, .refuse_link = true});
    if (!file) {
      if (file.error().kind == ErrorKind::WouldBlock) {
        return Error(ErrorKind::WouldBlock, "checkpoint folder is locked by another writer");
      }
      return Error(ErrorKind::Io, "cannot open checkpoint lock: " + std::system_category().message(file.error().os_code));
    }
    lock->file_ = std::move(file).value();
    return lock;
  }

 private:
  explicit ScopeLock(std::mutex& m) : held_(m) {}
  // Members are destroyed in reverse order, so this one must stay declared before file_.
  std::lock_guard<std::mutex> held_;
  FileLock file_;  // released before the mutex
};

// The checkpoint folder, resolved like any workspace path: a link that
// would carry checkpoint writes out of the workspace is refused.
Result<stdfs::path> resolved_folder(const stdfs::path& workspace_root, std::string_view scope) {
  // The scope is joined as given; checkpoint_scope is what turns a session id into a single folder
  // name.
  return workspace::resolve_workspace_path(workspace_root, ".vessarin/checkpoints/" + std::string(scope));
}

// The pieces are views into `text`, which must outlive them unchanged. A final newline adds no
// empty piece, "a\nb\n" gives "a" and "b", but blank lines in between are kept.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

std::vector<CheckpointEntry> entries_in(const stdfs::path& folder) {
  std::vector<CheckpointEntry> out;
  auto bytes = read_bytes_no_links(folder / "index.jsonl");
  if (!bytes) return out;
  // Lines that do not parse are passed over, so one damaged line does not hide the other entries.
  for (std::string_view line : split_lines(*bytes)) {
    CheckpointEntry e;
    if (parse_checkpoint_line(line, folder, e)) out.push_back(std::move(e));
  }
  return out;
}

// The next free number: above every indexed seq and every blob on disk, so a
// lost or rewritten index never brings an old number back.
std::uint64_t next_seq(const stdfs::path& folder) {
  // Called with the folder's lock held. With 7 as the highest index entry and 9.snap on disk the
  // result is 10; an empty folder gives 1.
  std::uint64_t top = 0;
  for (const auto& e : entries_in(folder)) top = std::max(top, e.seq);
  std::error_code ec;
  // A listing error ends the scan without failing. A number missed that way is caught by the
  // exclusive create in record_checkpoint.
  for (stdfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.ends_with(".snap")) continue;
    std::uint64_t n = 0;
    const char* b = name.data();
    const char* e = name.data() + name.size() - 5;
    auto [ptr, err] = std::from_chars(b, e, n);
    // The whole stem must be digits that fit 64 bits: 12.snap counts, 12a.snap does not.
    if (err == std::errc() && ptr == e) top = std::max(top, n);
  }
  return top + 1;
}

}  // namespace

std::string checkpoint_scope(std::string_view session_id) {
  if (text::trim(session_id).empty()) return "_local";
  std::string out;
  for (std::size_t i = 0; i < session_id.size();) {
    const unsigned char c = static_cast<unsigned char>(session_id[i]);
    if (c < 0x80) {
      const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
      out.push_back(keep ? static_cast<char>(c) : '_');
      ++i;
      continue;
    }
    // One "_" per character, however many bytes it takes.
    std::size_t len = (c >= 0xF0) ? 4 : (c >= 0xE0) ? 3 : (c >= 0xC0) ? 2 : 1;
    // Takes only continuation bytes, so a cut-off sequence stops at the next real character. A dot
    // followed by a two-byte letter gives "__"; a stray continuation byte gives one "_".
    std::size_t j = i + 1;
    while (j < session_id.size() && j < i + len && (static_cast<unsigned char>(session_id[j]) & 0xC0) == 0x80) ++j;
    out.push_back('_');
    i = j;
  }
  return out;
}

std::string checkpoint_time(std::int64_t epoch_ms) {
  std::string s = timefmt::rfc3339_s(epoch_ms);
  // The "Z" has to go because the fraction and the numeric offset are added after the seconds.
  if (!s.empty() && s.back() == 'Z') s.pop_back();
  // The remainder of a negative time is negative, so it is lifted into 0 to 999: -250 gives 750,
  // and 1250 gives 250.
  const std::int64_t frac = ((epoch_ms % 1000) + 1000) % 1000;
  if (frac != 0) {
    char buf[8];
    std::snprintf(buf, sizeof buf, ".%03d", static_cast<int>(frac));
    s += buf;
  }
  return s + "+00:00";
}

std::string checkpoint_index_line(std::uint64_t seq, std::string_view path, std::string_view at) {
  Json line = Json::object();
  line["seq"] = seq;
  line["path"] = std::string(path);
  line["at"] = std::string(at);
  line["blob"] = std::to_string(seq) + ".snap";
  // Newlines inside a path are escaped, which keeps each entry on one line. Bytes that are not
  // valid UTF-8 are replaced; the default handler would throw on them.
  return line.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// `out` is written only after every check has passed, so a false result leaves it as it was.
// Parsing is done without exceptions, and a missing "at" does not spoil the entry.
bool parse_checkpoint_line(std::string_view line, const stdfs::path& folder, CheckpointEntry& out) {
  if (text::trim(line).empty()) return false;
  Json j = Json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return false;
  auto seq = j.find("seq");
  auto path = j.find("path");
  auto blob = j.find("blob");
  // Negative and fractional numbers are refused, so the unsigned read below cannot wrap.
  if (seq == j.end() || !(seq->is_number_unsigned() || (seq->is_number_integer() && seq->get<std::int64_t>() >= 0))) {
    return false;
  }
  if (path == j.end() || !path->is_string()) return false;
  if (blob == j.end() || !blob->is_string() || !plain_file_name(blob->get_ref<const std::string&>())) return false;
  out.seq = seq->get<std::uint64_t>();
  out.path = path->get<std::string>();
  auto at = j.find("at");
  out.at = (at != j.end() && at->is_string()) ? at->get<std::string>() : std::string();
  out.blob = folder / blob->get<std::string>();
  return true;
}

Result<std::uint64_t> record_checkpoint(const stdfs::path& workspace_root, std::string_view scope,
                                        std::string_view path_text, std::string_view text) {
  return record_checkpoint(workspace_root, scope, path_text, text, system_clock());
}

Result<std::uint64_t> record_checkpoint(const stdfs::path& workspace_root, std::string_view scope,
                                        std::string_view path_text, std::string_view text, const Clock& clock) {
  auto folder = resolved_folder(workspace_root, scope);
  if (!folder) return folder.error();
  if (auto st = create_dirs_no_links(*folder); !st) return st.error();
  // The folder must exist by now, as the lock file lives in it. The lock is held to the end of the
  // function, making the index read, the choice of number and the rewrite one step for other
  // writers.
  auto lock = ScopeLock::acquire(*folder);
  if (!lock) return lock.error();

  const stdfs::path index = *folder / "index.jsonl";
  std::string current;
  if (auto bytes = read_bytes_no_links(index)) {
    current = std::move(*bytes);
  } else if (bytes.error().kind != ErrorKind::NotFound) {
    // An index that exists but cannot be read is left alone rather than replaced.
    return bytes.error();
  }

  std::uint64_t seq = next_seq(*folder);
  // A number whose file already exists is passed over and the next one tried. Any other error is
  // returned at once, and so is a clash when `attempt` has reached 1000.
  for (int attempt = 0;; ++attempt, ++seq) {
    // The blob is created before its index line. A failure in between leaves an unlisted blob,
    // whose number next_seq still counts, and not a line that points at nothing.
    auto st = create_file_exclusive_no_links(*folder / (std::to_string(seq) + ".snap"), text);
    if (st) break;
    if (st.error().os_code != EEXIST || attempt >= 1000) return st.error();
  }

  // Without this, a last line lacking its newline would run into the new entry and neither would
  // parse.
  if (!current.empty() && current.back() != '\n') current.push_back('\n');
  current += checkpoint_index_line(seq, path_text, checkpoint_time(clock.now_ms()));
  current.push_back('\n');

  // Keep the newest lines; the blobs of dropped lines go with them.
  std::vector<std::string_view> lines;
  // `lines` holds views into `current`, so `current` must not change while they are in use. Blank
  // lines do not count towards the limit, but unreadable ones do.
  for (std::string_view l : split_lines(current)) {
    if (!text::trim(l).empty()) lines.push_back(l);
  }
  std::string to_write;
  if (lines.size() > kMaxCheckpointLines) {
    // With 203 lines the first 3 are dropped, which are the oldest because new entries go at the
    // end.
    const std::size_t drop = lines.size() - kMaxCheckpointLines;
    for (std::size_t i = 0; i < drop; ++i) {
      Json j = Json::parse(lines[i], nullptr, false);
      // A line that does not parse is not an object; it is dropped with no blob to remove. A blob
      // that cannot be removed does not stop the write.
      if (j.is_object()) {
        auto blob = j.find("blob");
        if (blob != j.end() && blob->is_string() && plain_file_name(blob->get_ref<const std::string&>())) {
          (void)remove_file_no_links(*folder / blob->get<std::string>());
        }
      }
    }
    for (std::size_t i = drop; i < lines.size(); ++i) {
      to_write.append(lines[i]);
      to_write.push_back('\n');
    }
  } else {
    to_write = std::move(current);
  }
  if (auto st = write_file_no_links(index, to_write); !st) return st.error();
  return seq;
}

std::vector<CheckpointEntry> read_checkpoint_index(const stdfs::path& workspace_root, std::string_view scope) {
  auto folder = resolved_folder(workspace_root, scope);
  if (!folder) return {};
  return entries_in(*folder);
}

std::uint64_t latest_checkpoint_seq(const stdfs::path& workspace_root, std::string_view session_key) {
  std::uint64_t seq = 0;
  // Takes the raw session key and scopes it here, whereas read_checkpoint_index expects a finished
  // scope.
  for (const CheckpointEntry& e : read_checkpoint_index(workspace_root, checkpoint_scope(session_key))) {
    seq = std::max(seq, e.seq);
  }
  return seq;
}

Result<std::string> restore_checkpoint(const stdfs::path& workspace_root, std::string_view scope, std::uint64_t seq) {
  const auto entries = read_checkpoint_index(workspace_root, scope);
  auto it = std::find_if(entries.begin(), entries.end(), [&](const CheckpointEntry& e) { return e.seq == seq; });
  if (it == entries.end()) return Error(ErrorKind::NotFound, "no checkpoint #" + std::to_string(seq));

  // The text is read before the current one is recorded below. In a full index that record drops
  // the oldest line and its blob, which may be the very checkpoint being restored.
  auto text = read_text_no_links(it->blob);
  if (!text) return text.error();
  // The path comes from the index on disk, so it is resolved again, and the protection test runs
  // on the resolved target and not on the stored text.
  auto target = workspace::resolve_workspace_path(workspace_root, it->path);
  if (!target) return target.error();
  if (workspace::is_protected_config_path(workspace::canonical_root_or_normal(workspace_root), *target)) {
    return Error(ErrorKind::PermissionDenied,
                 "Refused: " + it->path + " decides what agents may run or load; checkpoints never write it.");
  }

  // A file that was deleted has no text to keep, and the restore simply creates it again.
  if (auto current = read_text_no_links(*target)) {
    (void)record_checkpoint(workspace_root, scope, it->path, *current);
  }
  // The parent folder may have gone since the checkpoint was made.
  if (auto st = create_dirs_no_links(target->parent_path()); !st) return st.error();
  if (auto st = write_file_no_links(*target, *text); !st) return st.error();
  return "Restored " + it->path + " from checkpoint #" + std::to_string(seq) + ".";
}

Status restore_snapshot(const stdfs::path& workspace_root, std::string_view scope,
                        const std::map<std::string, std::string>& snapshot) {
  // Every path is checked before anything is written, so a refused path
  // leaves the whole set untouched.
  const stdfs::path canon_root = workspace::canonical_root_or_normal(workspace_root);
  // Holds pointers to the map's keys, valid because the snapshot is not changed during the call.
  std::vector<std::pair<const std::string*, stdfs::path>> targets;
  for (const auto& [path, text] : snapshot) {
    auto target = workspace::resolve_workspace_path(workspace_root, path);
    if (!target) return target.error();
    if (workspace::is_protected_config_path(canon_root, *target)) {
      return Error(ErrorKind::PermissionDenied,
                   "Refused: " + path + " decides what agents may run or load; checkpoints never write it.");
    }
    targets.emplace_back(&path, *target);
  }
  // All current texts are recorded before the first write. If two paths lead to the same file,
  // both records hold its original text and not what this call wrote.
  for (const auto& [path, target] : targets) {
    if (auto current = read_text_no_links(target)) (void)record_checkpoint(workspace_root, scope, *path, *current);
  }
  // A failure here stops the loop, and the files written before it keep their new text.
  for (const auto& [path, target] : targets) {
    if (auto st = create_dirs_no_links(target.parent_path()); !st) return st;
    if (auto st = write_file_no_links(target, snapshot.at(*path)); !st) return st;
  }
  return {};
}

void checkpoint_before_write(const agent::RunContext& ctx, std::string_view path_argument,
                             const stdfs::path& resolved) {
  // The text is read from the resolved path but recorded under the argument as the tool received
  // it. A file that does not exist yet, or does not read as text, leaves nothing to keep.
  auto text = read_text_no_links(resolved);
  if (!text) return;
  (void)record_checkpoint(ctx.workspace_root, checkpoint_scope(ctx.session_id), path_argument, *text);
}

}  // namespace vessarin::files
