/*
 * Keeps an editor tab and its file on disk in step, and decides what happens when they differ.
 * Saves, disk checks and conflict choices run in three stages: copy what is needed out of the tab,
 * work on the disk without the tab, then apply the answer to it. The baseline stamp is compared
 * with a fresh read to notice changes made elsewhere, while the saved revision compared with the
 * document's revision tells whether the tab has unsaved text. Code that replaces the text must
 * therefore update both, and clamp the carets afterwards.
 */
#include "editor/base/file_tab.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <future>
#include <system_error>
#include <utility>

#include "editor/base/recovery.hpp"
#include "util/fnv.hpp"
#include "util/text.hpp"

namespace vessarin::editor {

namespace {

// From this size on a save reads, converts, writes and hashes side by side.
constexpr std::size_t kConcurrentSaveBytes = 1 << 20;

// Entries in both lists are lower case and have no dot, because they are compared with what
// extension_key returns.
constexpr std::array<std::string_view, 7> kImageExtensions = {"png", "jpg", "jpeg", "gif", "bmp", "webp", "ico"};

constexpr std::array<std::string_view, 42> kDefaultAppExtensions = {
    "pdf", "doc", "docx", "xls",  "xlsx", "ppt",  "pptx",  "odt", "ods", "odp",  "zip", "gz",   "tgz", "7z",
    "rar", "tar", "bz2",  "xz",   "iso",  "exe",  "dll",   "so",  "dylib", "wasm", "bin", "woff", "woff2", "ttf",
    "otf", "eot", "mp3",  "mp4",  "wav",  "flac", "ogg",   "webm", "mov", "avi",  "mkv", "psd",  "ai",  "sketch"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view key) {
  // A name without a usable extension gives an empty key, which belongs to no list.
  return !key.empty() && std::find(list.begin(), list.end(), key) != list.end();
}

std::optional<std::uint64_t> size_of(const stdfs::path& path) {
  // With an error code the size query reports failure instead of throwing, so an unreadable file
  // just has no size.
  std::error_code ec;
  const std::uintmax_t size = stdfs::file_size(path, ec);
  if (ec) return std::nullopt;
  return static_cast<std::uint64_t>(size);
}

// A preview exists just for bytes that are UTF-8; other bytes give the kind without a preview.
TabConflict changed_conflict(std::string_view bytes) {
  if (const auto text = utf8_text(bytes)) return {TabConflict::Kind::Changed, truncate_preview(*text)};
  return {TabConflict::Kind::ChangedNotText, {}};
}

}  // namespace

std::string extension_key(const stdfs::path& path) {
  const std::string ext = path.filename().extension().native();
  // A name ending in a dot has the extension "." and counts as having none. "Photo.PNG" gives
  // ".PNG" here, then "PNG", then "png".
  if (ext.size() < 2) return {};
  const std::string_view bare = std::string_view(ext).substr(1);
  if (!text::is_valid_utf8(bare)) return {};
  return text::to_lower_ascii(bare);
}

bool opens_in_default_app(const stdfs::path& path) { return listed(kDefaultAppExtensions, extension_key(path)); }

TabKind tab_kind_of(const stdfs::path& path) {
  // The name alone decides the kind; the file is not opened, so a picture without an extension is
  // a Text tab.
  const std::string key = extension_key(path);
  if (listed(kImageExtensions, key)) return TabKind::Image;
  if (listed(kDefaultAppExtensions, key)) return TabKind::Other;
  return TabKind::Text;
}

void clamp_tab_selections(EditorTab& tab) {
  const std::size_t limit = tab.document.size();
  for (Selection& s : tab.selections.selections) {
    // Both ends are lowered separately: with 4 characters left, a selection from 6 to 9 becomes a
    // bare caret at 4. Several can land there, which is why normalize runs afterwards.
    s.anchor = std::min(s.anchor, limit);
    s.head = std::min(s.head, limit);
  }
  tab.selections.normalize();
}

std::uint64_t next_tab_id() {
  static std::atomic<std::uint64_t> g_tab_serial{0};
  // fetch_add returns the old value, so the first id is 1 and 0 stays free as the default of a tab
  // without one. Relaxed order is enough, since the counter has to be unique but publishes no
  // other data.
  return g_tab_serial.fetch_add(1, std::memory_order_relaxed) + 1;
}

EditorTab load_tab(const stdfs::path& path) {
  EditorTab tab;
  tab.id = next_tab_id();
  tab.path = path;
  tab.kind = tab_kind_of(path);
  if (tab.kind != TabKind::Text) {
    tab.byte_size = size_of(path);
    tab.saved_revision = tab.document.history_revision();
    return tab;
  }
  DiskState state = read_disk_state(path);
  if (std::holds_alternative<DiskMissing>(state)) {
    tab.disk_link = DiskLink::DeletedKept;
  } else if (auto* failed = std::get_if<DiskFailed>(&state)) {
    tab.disk_link = DiskLink::NotText;
    tab.notice = std::move(failed->text);
  } else {
    auto& present = std::get<DiskPresent>(state);
    // Recorded before the bytes are tested for UTF-8. A file that is not text thus has a baseline
    // too, and later disk checks find it unchanged instead of raising a notice each time.
    tab.baseline = present.stamp;
    if (const auto text = utf8_text(present.bytes)) {
      tab.document.set_text(*text);
    } else {
      tab.disk_link = DiskLink::NotText;
      tab.notice = std::string(kNotUtf8OnLoad);
    }
  }
  // Read after set_text, so the loaded text itself counts as saved.
  tab.saved_revision = tab.document.history_revision();
  return tab;
}

EditorTab loading_tab(const stdfs::path& path) {
  EditorTab tab;
  tab.id = next_tab_id();
  tab.path = path;
  tab.kind = TabKind::Text;
  // This flag makes write_save refuse and the disk check skip the tab until finish_loading clears
  // it.
  tab.loading = true;
  tab.saved_revision = tab.document.history_revision();
  return tab;
}

EditorTab loading_tab(const stdfs::path& path, std::size_t prefix_bytes) {
  EditorTab tab = loading_tab(path);
  // A failed prefix read is not reported here: the tab stays empty and loading, and the full load
  // brings the error.
  if (auto prefix = read_text_prefix(path, prefix_bytes)) show_first_lines(tab, *prefix);
  return tab;
}

void show_first_lines(EditorTab& tab, std::string_view text) {
  // First lines that arrive after the load has ended are dropped; they would replace the whole
  // text with its beginning.
  if (!tab.loading) return;
  tab.document.set_text(text);
  clamp_tab_selections(tab);
  tab.saved_revision = tab.document.history_revision();
}

void finish_loading(EditorTab& tab, const EditorTab& loaded) {
  // Taken before the text is replaced, to have a revision that marks the tab as dirty if needed.
  const std::uint64_t revision_before = tab.document.history_revision();
  // One new text, as a reload gives: the rope was built on the loading
  // thread and is shared, not copied.
  tab.document.set_text(loaded.document.snapshot());
  // A text the recovery store put back has unsaved changes: the saved
  // revision is one the document no longer has.
  tab.saved_revision = loaded.dirty() ? revision_before : tab.document.history_revision();
  // Version numbers of the two documents are unrelated, so the number is not copied. What carries
  // over is the fact that the recovery copy matches the text, expressed in this document's
  // version.
  tab.recovery_version.reset();
  if (loaded.recovery_version && *loaded.recovery_version == loaded.document.version()) {
    tab.recovery_version = tab.document.version();
  }
  tab.baseline = loaded.baseline;
  tab.disk_link = loaded.disk_link;
  tab.notice = loaded.notice;
  tab.conflict.reset();
  tab.loading = false;
  clamp_tab_selections(tab);
}

SaveInput save_input(const EditorTab& tab, bool force, const std::optional<stdfs::path>& workspace_root) {
  SaveInput in;
  in.path = tab.path;
  in.kind = tab.kind;
  in.disk_link = tab.disk_link;
  in.loading = tab.loading;
  in.baseline = tab.baseline;
  // Text and revision are taken in the same call and belong together: apply_save later marks
  // exactly this revision as saved.
  in.text = tab.document.snapshot();
  in.revision = tab.document.history_revision();
  in.force = force;
  in.workspace_root = workspace_root;
  return in;
}

SaveOutcome write_save(const SaveInput& input) {
  SaveOutcome out;
  // Tested before the loading flag and the disk link, so a tab that is not Text succeeds whatever
  // those hold.
  if (input.kind != TabKind::Text) {
    out.nothing_to_write = true;
    return out;
  }
  // Only the first lines are there yet: writing them would cut the file.
  if (input.loading) return out;
  if (input.disk_link == DiskLink::NotText) {
    out.notice = std::string(kNotLoadedAsText);
    return out;
  }
  // A large text is turned into bytes while the disk is read and hashed, and
  // the written bytes are hashed while they go to disk, so a save of a big
  // file waits for each only once; a small one does all in turn.
  const std::launch launch =
      input.text.byte_size() >= kConcurrentSaveBytes ? std::launch::async | std::launch::deferred : std::launch::deferred;
  std::future<DiskState> on_disk;
  // A deferred read runs inside get() below. The path is copied into the task, so the task does
  // not depend on the input.
  if (!input.force) on_disk = std::async(launch, [path = input.path] { return read_disk_state(path); });
  const std::string bytes = input.text.to_utf8();
  if (!input.force) {
    DiskState state = on_disk.get();
    if (auto* failed = std::get_if<DiskFailed>(&state)) {
      out.notice = std::move(failed->text);
      return out;
    }
    if (auto* present = std::get_if<DiskPresent>(&state)) {
      // A file found where the baseline says there was none is treated as changed, so a file
      // created meanwhile is not overwritten unasked.
      if (!input.baseline || !(*input.baseline == present->stamp)) {
        out.conflict = changed_conflict(present->bytes);
        out.notice = std::string(kChangedOnSave);
        return out;
      }
    } else if (input.baseline) {
      // Reached when the file is gone although the baseline knew one. With neither a file nor a
      // baseline the code goes on and creates the file.
      out.conflict = TabConflict{TabConflict::Kind::Deleted, {}};
      out.notice = std::string(kDeletedOnSave);
      return out;
    }
  }
  // Waited for when it goes out of scope, before `bytes` does.
  std::future<std::uint64_t> hash = std::async(launch, [&bytes] { return fnv1a64(bytes); });
  // A link (a dotfile kept in a repository, say) stays a link: the file it
  // points to is the one replaced.
  auto target = resolve_link_target(input.path);
  // A link that cannot be resolved becomes a failed status, so both kinds of failure leave through
  // the same exit below.
  Status written = target ? write_file_atomic(*target, bytes) : Status(target.error());
  if (!written) {
    out.notice = io_error_brief(written.error());
    return out;
  }
  out.written = true;
  // Length and hash come from the bytes handed to the writer; the modification time is read back
  // from the file.
  out.stamp.len = bytes.size();
  out.stamp.hash = hash.get();
  out.stamp.modified_ms = file_modified_ms(*target);
  // Comes last, so each refusal or failure above leaves the recovery copy in place.
  remove_recovery_file_for(input.workspace_root, input.path);
  return out;
}

bool apply_save(EditorTab& tab, SaveOutcome outcome, std::uint64_t input_revision) {
  if (outcome.nothing_to_write) return true;
  if (!outcome.written) {
    // Without a new notice the old one stays, as for a tab that is still loading.
    if (outcome.notice) tab.notice = std::move(outcome.notice);
    if (outcome.conflict) tab.conflict = std::move(outcome.conflict);
    return false;
  }
  tab.baseline = outcome.stamp;
  // Uses the revision that was written, not the present one. If revision 7 was saved and typing
  // reached 9 meanwhile, 9 differs from 7 and the tab stays dirty.
  tab.saved_revision = input_revision;
  tab.disk_link = DiskLink::Normal;
  tab.conflict.reset();
  tab.notice.reset();
  // The write removed the stored copy; text typed since is stored anew.
  if (tab.dirty()) tab.recovery_version.reset();
  return true;
}

bool save_tab(EditorTab& tab, bool force, const std::optional<stdfs::path>& workspace_root) {
  const SaveInput input = save_input(tab, force, workspace_root);
  return apply_save(tab, write_save(input), input.revision);
}

void reload_tab(EditorTab& tab, const DiskStamp& stamp, Rope text) {
  tab.document.set_text(std::move(text));
  // Must follow set_text, since the limit is the length of the new text.
  clamp_tab_selections(tab);
  tab.baseline = stamp;
  tab.saved_revision = tab.document.history_revision();
  tab.disk_link = DiskLink::Normal;
  tab.conflict.reset();
  tab.notice.reset();
}

void reload_tab(EditorTab& tab, const DiskStamp& stamp, std::string_view text) {
  reload_tab(tab, stamp, Rope::from_utf8(text));
}

DiskCheckInput disk_check_input(const EditorTab& tab) {
  DiskCheckInput in;
  in.path = tab.path;
  // A tab with a pending conflict is left out, so a check can neither replace the question nor
  // reload the text beneath it.
  in.checked = tab.kind == TabKind::Text && !tab.conflict && !tab.loading;
  in.baseline = tab.baseline;
  in.dirty = tab.dirty();
  return in;
}

DiskCheckOutcome decide_disk_check(const DiskCheckInput& input, DiskState state) {
  if (!input.checked) return CheckUnchanged{};
  if (std::holds_alternative<DiskMissing>(state)) {
    // A missing file is news only if the baseline knew one; a tab for a file not yet created stays
    // quiet.
    if (input.baseline) return CheckDeleted{};
    return CheckUnchanged{};
  }
  if (auto* failed = std::get_if<DiskFailed>(&state)) return CheckNotice{std::move(failed->text)};
  auto& present = std::get<DiskPresent>(state);
  // The order of these tests matters: an unchanged file ends the check even for a dirty tab, and
  // unsaved text is asked about before a reload is considered.
  if (input.baseline && *input.baseline == present.stamp) return CheckUnchanged{};
  if (input.dirty) return CheckConflict{changed_conflict(present.bytes)};
  if (const auto text = utf8_text(present.bytes)) return CheckReload{present.stamp, Rope::from_utf8(*text)};
  // Neither text nor baseline changes with this notice, so an unforced save still sees the
  // difference and is refused.
  return CheckNotice{std::string(kNoLongerUtf8OnCheck)};
}

void apply_disk_check(EditorTab& tab, DiskCheckOutcome outcome) {
  // CheckUnchanged matches no branch and leaves the tab as it is.
  std::visit(
      [&](auto& o) {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, CheckDeleted>) {
          // The baseline is kept, so an unforced save reports the deletion as well.
          tab.conflict = TabConflict{TabConflict::Kind::Deleted, {}};
        } else if constexpr (std::is_same_v<T, CheckNotice>) {
          tab.notice = std::move(o.text);
        } else if constexpr (std::is_same_v<T, CheckReload>) {
          reload_tab(tab, o.stamp, std::move(o.text));
        } else if constexpr (std::is_same_v<T, CheckConflict>) {
          tab.conflict = std::move(o.conflict);
        }
      },
      outcome);
}

void check_disk(EditorTab& tab) {
  const DiskCheckInput input = disk_check_input(tab);
  // Returns before the file is read, which spares the disk for tabs that are not checked.
  if (!input.checked) return;
  apply_disk_check(tab, decide_disk_check(input, read_disk_state(tab.path)));
}

ConflictDiskRead read_conflict_disk(const stdfs::path& path, bool with_text) {
  // Its kind starts as Missing, so a missing file needs no branch below.
  ConflictDiskRead out;
  DiskState state = read_disk_state(path);
  if (auto* failed = std::get_if<DiskFailed>(&state)) {
    out.kind = ConflictDiskRead::Kind::Failed;
    out.failure = std::move(failed->text);
  } else if (auto* present = std::get_if<DiskPresent>(&state)) {
    out.kind = ConflictDiskRead::Kind::Present;
    out.stamp = present->stamp;
    if (with_text) {
      // Bytes that are not UTF-8 leave the text unset while the kind is Present;
      // apply_conflict_choice tells the two cases apart by that.
      if (const auto text = utf8_text(present->bytes)) out.text = Rope::from_utf8(*text);
    }
  }
  return out;
}

void apply_conflict_choice(EditorTab& tab, ConflictChoice choice, ConflictDiskRead read) {
  using Kind = ConflictDiskRead::Kind;
  switch (choice) {
    case ConflictChoice::Reload:
      // Missing or unreadable: the conflict stays.
      if (read.kind != Kind::Present) return;
      if (read.text) {
        reload_tab(tab, read.stamp, std::move(*read.text));
      } else {
        // The conflict is not cleared here, so another choice can still be made.
        tab.notice = std::string(kNoLongerUtf8OnReload);
      }
      return;
    case ConflictChoice::KeepLocal:
      if (read.kind == Kind::Failed) {
        tab.notice = std::move(read.failure);
        return;
      }
      if (read.kind == Kind::Present) {
        // Accepting the disk's stamp lets the next save pass its comparison and replace that
        // version with the tab's text.
        tab.baseline = read.stamp;
      } else {
        // Without a baseline the disk check accepts the missing file, and the next save creates
        // it.
        tab.baseline.reset();
        tab.disk_link = DiskLink::DeletedKept;
      }
      tab.conflict.reset();
      tab.notice.reset();
      return;
    case ConflictChoice::OverwriteDisk:
    case ConflictChoice::CloseTab:
      return;
  }
}

void apply_conflict_dismiss(EditorTab& tab, const ConflictDiskRead& read) {
  if (!tab.conflict) return;
  // If the file is missing or unreadable at this moment, the old baseline stays and a later check
  // can raise the matter again.
  if (tab.conflict->kind != TabConflict::Kind::Deleted && read.kind == ConflictDiskRead::Kind::Present) {
    tab.baseline = read.stamp;
  }
  tab.conflict.reset();
}

bool resolve_conflict(EditorTab& tab, ConflictChoice choice, const std::optional<stdfs::path>& workspace_root) {
  switch (choice) {
    case ConflictChoice::Reload:
    case ConflictChoice::KeepLocal:
      apply_conflict_choice(tab, choice, read_conflict_disk(tab.path, choice == ConflictChoice::Reload));
      return false;
    case ConflictChoice::OverwriteDisk:
      // Forced, so the disk is not compared first. If the write fails, the tab gets the error as
      // its notice and keeps its conflict.
      save_tab(tab, true, workspace_root);
      return false;
    case ConflictChoice::CloseTab:
      return true;
  }
  return false;
}

void dismiss_conflict(EditorTab& tab) {
  if (!tab.conflict) return;
  // A deletion is cleared without a disk read, because the applying half would not use the result.
  if (tab.conflict->kind == TabConflict::Kind::Deleted) {
    tab.conflict.reset();
    return;
  }
  apply_conflict_dismiss(tab, read_conflict_disk(tab.path, false));
}

}  // namespace vessarin::editor
