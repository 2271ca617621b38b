/*
 * Stores a tab's unsaved text as a JSON file and puts it back when the document is opened again.
 * Both directions find a root folder first, then a file name hashed from the document's path, so a
 * writer and a later reader meet at the same file only if they arrive at the same root. Writing
 * prunes the folder before it adds the copy. The tab's `recovery_version` links the two sides: a
 * successful write or a restore sets it to the document's version, and the text is not due again
 * until that version changes.
 */
#include "editor/base/recovery.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/paths.hpp"
#include "util/fnv.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"
#include "util/json_strict.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::editor {

namespace {

// The largest copy worth reading: a stored text is at most 2 MiB, and JSON's
// escapes at most multiply it by six; anything larger is no copy of ours to
// restore (it is left alone, not read into memory).
constexpr std::size_t kRecoveryFileReadLimit = 6 * kRecoveryTextLimit + 4096;

// The order matters: parse_recovery_file gets a field's index in this array and treats 1 as the
// number, 0 as the path and 2 as the text.
constexpr std::array<json::FieldSpec, 3> kRecoveryFields = {
    json::FieldSpec{"path", true}, json::FieldSpec{"updated_unix", true}, json::FieldSpec{"text", true}};

// lstat does not follow links, so a dangling symlink counts as an entry; any failure, a denied
// folder included, counts as none.
bool has_entry(const stdfs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::int64_t mtime_ns(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

}  // namespace

std::string serialize_recovery_file(const RecoveryFile& file) {
  Json out = Json::object();
  out["path"] = file.path;
  out["updated_unix"] = file.updated_unix;
  out["text"] = file.text;
  return json::dump_compact(out);
}

Result<RecoveryFile> parse_recovery_file(std::string_view text) {
  auto doc = json::parse_strict(text);
  if (!doc) return std::move(doc).error();
  RecoveryFile out;
  const Status read = doc->read_record(
      doc->root(), "struct RecoveryFile", kRecoveryFields,
      [&](std::size_t field, const json::SourceValue& value) -> Status {
        // A whole number of 0 or more passes; -1 and 1.5 are refused as a wrong type.
        if (field == 1) {
          if (value.kind != json::SourceValue::Kind::Number || !value.scalar.is_number_unsigned()) {
            return doc->invalid_type(value, "u64");
          }
          out.updated_unix = value.scalar.get<std::uint64_t>();
          return {};
        }
        auto t = doc->text(value);
        if (!t) return t.error();
        (field == 0 ? out.path : out.text) = std::move(*t);
        return {};
      });
  if (!read) return read.error();
  return out;
}

std::optional<stdfs::path> recovery_root(const std::optional<stdfs::path>& workspace_root, const stdfs::path& path) {
  if (workspace_root) return *workspace_root;
  // The nearest folder wins, whichever entry it holds: with /a/.vessarin and /a/b/.git, the file
  // /a/b/c.txt gets /a/b. The project folder goes first only within one folder.
  for (stdfs::path p = path; !p.empty(); p = p.parent_path()) {
    if (has_entry(p / platform::kProjectFolder)) return p;
    if (has_entry(p / ".git")) return p;
    // The filesystem root is its own parent, so without this the loop would never end; a relative
    // path ends by becoming empty.
    if (p == p.parent_path()) break;
  }
  return std::nullopt;
}

stdfs::path recovery_dir(const stdfs::path& root) { return platform::WorkspacePaths{root}.editor_recovery(); }

std::string recovery_key(const stdfs::path& path) { return text::lossy_utf8(path.native()); }

std::string recovery_file_name(const stdfs::path& path) {
  // 16 digits and the terminating NUL; the format pads small hashes with zeros, so names have one
  // length.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(fnv1a64(path.native())));
  return std::string(hex) + ".json";
}

stdfs::path recovery_file_path(const stdfs::path& root, const stdfs::path& path) {
  return recovery_dir(root) / recovery_file_name(path);
}

void remove_recovery_file(const stdfs::path& root, const stdfs::path& path) {
  ::unlink(recovery_file_path(root, path).c_str());
}

void remove_recovery_file_for(const std::optional<stdfs::path>& workspace_root, const stdfs::path& path) {
  if (const auto root = recovery_root(workspace_root, path)) remove_recovery_file(*root, path);
}

// Works in two passes: the first deletes by age and collects the rest, the second applies the
// count and size limits to what was collected. A folder that cannot be opened leaves both with
// nothing to do.
void prune_recovery_dir(const stdfs::path& dir, std::int64_t now_ms) {
  struct Entry {
    stdfs::path path;
    std::int64_t modified_ns;
    std::uint64_t size;
  };
  std::vector<Entry> kept;
  const std::int64_t now_ns = timefmt::saturating_mul(now_ms, 1'000'000);
  const std::int64_t max_age_ns = kRecoveryMaxAgeMs * 1'000'000;
  std::error_code ec;
  for (stdfs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const stdfs::path& p = it->path();
    // Only the last extension counts, so a damaged copy renamed to "<name>.corrupt-<ms>" is passed
    // over and not counted towards the limits.
    if (p.extension().native() != ".json") continue;
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) continue;
    const std::int64_t modified = mtime_ns(st);
    // A file stamped in the future is never old.
    if (modified < now_ns && now_ns - modified > max_age_ns) {
      ::unlink(p.c_str());
      continue;
    }
    kept.push_back({p, modified, static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0))});
  }
  // Newest first, so the limits below fall on the oldest copies.
  std::sort(kept.begin(), kept.end(), [](const Entry& a, const Entry& b) { return a.modified_ns > b.modified_ns; });
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    // Deleted files stay in the total, so once it passes the limit all older files go too: sizes
    // of 10, 8 and 1 MiB keep only the first, as the totals are 10, 18 and 19. The sum saturates
    // because a wrapped total would look small again.
    total = kept[i].size > UINT64_MAX - total ? UINT64_MAX : total + kept[i].size;
    if (i >= kRecoveryFilesKept || total > kRecoveryBytesKept) ::unlink(kept[i].path.c_str());
  }
}

Status write_recovery_file(const stdfs::path& root, const stdfs::path& path, std::string_view text, const Clock& clock) {
  if (text.size() > kRecoveryTextLimit) {
    return Error(ErrorKind::InvalidInput, "unsaved recovery skipped (" + std::to_string(text.size()) + " bytes over " +
                                              std::to_string(kRecoveryTextLimit) + " cap)");
  }
  const stdfs::path dir = recovery_dir(root);
  std::error_code ec;
  stdfs::create_directories(dir, ec);
  if (ec) return Error(ErrorKind::Io, "recovery dir: " + io_error_brief(fs::os_error(ec.value(), "")), ec.value());
  const std::int64_t now_ms = clock.now_ms();
  // Runs before the new file exists, so the folder can hold one file more than the limit until the
  // next write.
  prune_recovery_dir(dir, now_ms);
  RecoveryFile file;
  file.path = recovery_key(path);
  // A clock before the epoch gives 0, since a negative value cast to unsigned would become a huge
  // time.
  file.updated_unix = now_ms > 0 ? static_cast<std::uint64_t>(now_ms / 1000) : 0;
  file.text = std::string(text);
  AtomicWriteOptions options;
  options.new_file_mode = 0600;
  // The copy gets 0600 even when the file it replaces had a wider mode.
  options.keep_existing_mode = false;
  options.clock = &clock;
  if (Status st = write_file_atomic(dir / recovery_file_name(path), serialize_recovery_file(file), options); !st) {
    return Error(st.error().kind, "recovery write: " + io_error_brief(st.error()), st.error().os_code);
  }
  return {};
}

bool recovery_write_due(const EditorTab& tab) {
  // Comparing versions keeps the periodic check from rewriting a text that has not changed since
  // its last copy.
  return tab.kind == TabKind::Text && !tab.loading && tab.dirty() && tab.recovery_version != tab.document.version();
}

void write_recovery_files(EditorTab& tab, const std::optional<stdfs::path>& workspace_root, const Clock& clock) {
  if (!recovery_write_due(tab)) return;
  // Over the limit nothing is written: the text is not even encoded.
  if (tab.document.text().byte_size() > kRecoveryTextLimit) return;
  const auto root = recovery_root(workspace_root, tab.path);
  if (!root) return;
  // The version is recorded only on success, so a failed write stays due.
  if (write_recovery_file(*root, tab.path, tab.document.to_utf8(), clock)) tab.recovery_version = tab.document.version();
}

RestoreResult restore_recovery(EditorTab& tab, const std::optional<stdfs::path>& workspace_root, const Clock& clock) {
  RestoreResult result;
  if (tab.disk_link != DiskLink::Normal || tab.kind != TabKind::Text) return result;
  const auto root = recovery_root(workspace_root, tab.path);
  if (!root) return result;
  const stdfs::path file = recovery_file_path(*root, tab.path);
  auto bytes = fs::read_regular_file(file, kRecoveryFileReadLimit);
  if (!bytes) {
    // EFBIG means the file exceeds the read limit; any other read error, a missing file included,
    // counts as no copy.
    result.outcome = bytes.error().os_code == EFBIG ? RestoreOutcome::TooLarge : RestoreOutcome::NoCopy;
    return result;
  }
  // Bytes that are not UTF-8 skip the parser but take the same path as a malformed record.
  Result<RecoveryFile> parsed = text::is_valid_utf8(*bytes) ? parse_recovery_file(*bytes)
                                                             : Result<RecoveryFile>(Error(ErrorKind::InvalidData,
                                                                                          "not UTF-8 text"));
  if (!parsed) {
    auto moved = fs::move_aside_corrupt(file, clock);
    // Set before the move is checked, so a NoCopy result also carries the reason when the damaged
    // file could not be moved.
    result.problem = parsed.error().message;
    if (!moved) {
      result.outcome = RestoreOutcome::NoCopy;
      return result;
    }
    result.outcome = RestoreOutcome::MovedAside;
    result.moved_to = *moved;
    return result;
  }
  // The read limit bounds the escaped JSON, not the text: 3 MiB of plain letters fits under it and
  // is refused only here.
  if (parsed->text.size() > kRecoveryTextLimit) {
    result.outcome = RestoreOutcome::TooLarge;
    return result;
  }
  // The lengths first: a large text is not encoded to learn that a copy of
  // another length differs from it.
  if (parsed->text.size() == tab.document.text().byte_size() && parsed->text == tab.document.to_utf8()) {
    remove_recovery_file(*root, tab.path);
    result.outcome = RestoreOutcome::RemovedEqual;
    return result;
  }
  tab.document.set_text(parsed->text);
  // The restored text may be shorter than the loaded one, leaving selections past its end.
  clamp_tab_selections(tab);
  // Taken after set_text, so it is the restored text's version: the file already holds that text,
  // and the next check need not write it again.
  tab.recovery_version = tab.document.version();
  result.outcome = RestoreOutcome::Restored;
  return result;
}

}  // namespace vessarin::editor
