/*
 * Answers questions about diagnostics, symbols, definitions and references from a snapshot shared
 * between threads. Writers replace or edit the snapshot under an exclusive lock; the bridge reads
 * it under a shared lock and copies what it needs into the answer, so no answer refers to the
 * snapshot afterwards. A missing, unready or poisoned snapshot comes back as a failed answer with
 * a message. The holder at the end hands out the current intelligence object in the same reader
 * and writer fashion.
 */
#include "editor_bridge/editor_intelligence.hpp"

#include <exception>
#include <mutex>

#include "util/text.hpp"

namespace vessarin::editor_bridge {

// -- The shared snapshot ---------------------------------------------------------

void SharedEditorSnapshot::publish(EditorIntelligenceSnapshot snapshot) {
  // The old snapshot is swapped out and freed after the lock is released:
  // readers wait only for the swap, never for hundreds of records to go.
  {
    std::unique_lock lock(mu_);
    std::swap(snapshot_, snapshot);
    // A complete snapshot leaves nothing of a half-made update behind, so it ends the poisoned
    // state. update() refuses to run in that state and cannot end it.
    poisoned_ = false;
  }
}

// The callback runs with the lock held for writing, so it must not call back into this object and
// should be short.
Status SharedEditorSnapshot::update(const std::function<void(EditorIntelligenceSnapshot&)>& update) {
  std::unique_lock lock(mu_);
  if (poisoned_) return Error(ErrorKind::Other, std::string(kSnapshotLocked));
  try {
    update(snapshot_);
  } catch (const std::exception& e) {
    // The callback may have thrown halfway through its changes. The flag keeps readers from the
    // mixed state until the next publish().
    poisoned_ = true;
    return Error(ErrorKind::Other, std::string("editor snapshot update failed: ") + e.what());
  } catch (...) {
    poisoned_ = true;
    return Error(ErrorKind::Other, "editor snapshot update failed");
  }
  return {};
}

bool SharedEditorSnapshot::poisoned() const {
  std::shared_lock lock(mu_);
  return poisoned_;
}

// The reference handed to the callback is valid only during the call; whatever is needed later has
// to be copied. False means the callback did not run. An exception from it passes through to the
// caller without poisoning the snapshot.
bool SharedEditorSnapshot::read(const std::function<void(const EditorIntelligenceSnapshot&)>& read) const {
  std::shared_lock lock(mu_);
  if (poisoned_) return false;
  read(snapshot_);
  return true;
}

// -- Common rules ------------------------------------------------------------------

std::size_t editor_count_limit(std::size_t max) {
  // A request for 0 still gets one result.
  if (max == 0) return 1;
  return max > kEditorMaxCount ? kEditorMaxCount : max;
}

namespace {

std::string normalize_editor_path(std::string_view path) {
  std::string out = text::lossy_utf8(path);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  // Repeated "./" prefixes are skipped: "././src\a.cpp" becomes "src/a.cpp". Upper and lower case
  // and ".." parts are kept as they are.
  std::size_t start = 0;
  while (out.compare(start, 2, "./") == 0) start += 2;
  return out.substr(start);
}


}  // namespace

bool editor_path_matches(std::string_view record_path, std::optional<std::string_view> filter) {
  // No filter, or a blank one, matches every record.
  if (!filter || text::is_blank(*filter)) return true;
  const std::string record = normalize_editor_path(record_path);
  const std::string wanted = normalize_editor_path(*filter);
  if (record == wanted) return true;
  // A filter may name just the tail of a path, but has to start at a directory boundary. "a.cpp"
  // matches "src/a.cpp", where index 9 - 5 - 1 = 3 is the slash, and not "src/ba.cpp". The size
  // check comes first because it keeps that subtraction from wrapping.
  return record.size() > wanted.size() && record.ends_with(wanted) &&
         record[record.size() - wanted.size() - 1] == '/';
}

namespace {

// The snapshot's own status, when it has one, says more than the general message.
std::string unavailable(const EditorIntelligenceSnapshot& snap, std::string_view generic) {
  return snap.status ? *snap.status : std::string(generic);
}

template <typename T>
EditorListAnswer<T> failed_list(std::string message) {
  EditorListAnswer<T> answer;
  answer.failed = true;
  answer.error = std::move(message);
  return answer;
}

NavigationAnswer failed_navigation(std::string message) {
  NavigationAnswer answer;
  answer.failed = true;
  answer.error = std::move(message);
  return answer;
}

// Whether the entry's range contains (line, column). Column 0 reads as 1 on
// both the asked position and the entry's end.
bool entry_contains(const NavigationEntry& entry, std::uint32_t line, std::uint32_t column) {
  const std::uint32_t c = column == 0 ? 1 : column;
  // Both ends are inclusive, and columns count only on the first and last line. A range from 3:5
  // to 3:9 contains 3:9 but not 3:10; a line strictly between start and end matches at any column.
  const bool starts_before = entry.start_line < line || (entry.start_line == line && entry.start_column <= c);
  const std::uint32_t end_column = entry.end_column == 0 ? 1 : entry.end_column;
  const bool ends_after = entry.end_line > line || (entry.end_line == line && end_column >= c);
  return starts_before && ends_after;
}

enum class NavigationKind { Definitions, References };

// The shared search behind definition() and references(). The first entry that fits the path and
// position decides, even if its list is empty, so a successful answer may hold no results.
NavigationAnswer navigation_lookup(const SharedEditorSnapshot& shared, std::string_view path, std::uint32_t line,
                                   std::uint32_t column, std::size_t max, NavigationKind kind) {
  const std::size_t limit = editor_count_limit(max);
  NavigationAnswer answer;
  const bool readable = shared.read([&](const EditorIntelligenceSnapshot& snap) {
    // An empty navigation list counts as unavailable, which callers can tell from a position that
    // no entry covers.
    if (!snap.ready || snap.navigation.empty()) {
      answer = failed_navigation(unavailable(snap, kNavigationUnavailable));
      return;
    }
    for (const NavigationEntry& entry : snap.navigation) {
      if (!editor_path_matches(entry.path, path) || !entry_contains(entry, line, column)) continue;
      const auto& list = kind == NavigationKind::Definitions ? entry.definitions : entry.references;
      const std::size_t n = list.size() < limit ? list.size() : limit;
      answer.results.assign(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(n));
      // Compared with the full list, not the copied part: 12 targets at a limit of 10 give 10
      // results and a truncated answer.
      answer.truncated = list.size() > limit;
      answer.entry = entry;
      return;
    }
    answer = failed_navigation(std::string(kNoNavigationResult));
  });
  if (!readable) return failed_navigation(std::string(kSnapshotLocked));
  return answer;
}

}  // namespace

// -- The bridge -----------------------------------------------------------------------

EditorIntelligenceBridge::EditorIntelligenceBridge(std::shared_ptr<const SharedEditorSnapshot> snapshot)
    : snapshot_(std::move(snapshot)) {}

EditorListAnswer<EditorDiagnostic> EditorIntelligenceBridge::diagnostics(std::optional<std::string_view> path,
                                                                         std::size_t max) const {
  if (!snapshot_) return failed_list<EditorDiagnostic>(std::string(kDiagnosticsUnavailable));
  const std::size_t limit = editor_count_limit(max);
  EditorListAnswer<EditorDiagnostic> answer;
  const bool readable = snapshot_->read([&](const EditorIntelligenceSnapshot& snap) {
    // The included flag separates "not collected" from "none found": an included but empty list is
    // a success without items.
    if (!snap.ready || !snap.diagnostics_included) {
      answer = failed_list<EditorDiagnostic>(unavailable(snap, kDiagnosticsUnavailable));
      return;
    }
    for (const EditorDiagnostic& d : snap.diagnostics) {
      if (!editor_path_matches(d.path, path)) continue;
      // Checked only once a further match turns up, so truncated means that at least one was left
      // out. Exactly `limit` matches are a complete answer.
      if (answer.items.size() == limit) {
        answer.truncated = true;
        break;
      }
      answer.items.push_back(d);
    }
  });
  if (!readable) return failed_list<EditorDiagnostic>(std::string(kSnapshotLocked));
  return answer;
}

EditorListAnswer<EditorLocation> EditorIntelligenceBridge::symbols(std::optional<std::string_view> path,
                                                                   std::optional<std::string_view> query,
                                                                   std::size_t max) const {
  if (!snapshot_) return failed_list<EditorLocation>(std::string(kSymbolsUnavailable));
  const std::size_t limit = editor_count_limit(max);
  std::optional<std::string> needle;
  if (query) {
    std::string q = text::to_lower_ascii(text::trim(*query));
    // The query is trimmed and lowered once, before the lock is taken. A blank one leaves `needle`
    // unset, which turns the name filter off.
    if (!q.empty()) needle = std::move(q);
  }
  EditorListAnswer<EditorLocation> answer;
  const bool readable = snapshot_->read([&](const EditorIntelligenceSnapshot& snap) {
    if (!snap.ready || !snap.symbols_included) {
      answer = failed_list<EditorLocation>(unavailable(snap, kSymbolsUnavailable));
      return;
    }
    for (const EditorLocation& s : snap.symbols) {
      if (!editor_path_matches(s.path, path)) continue;
      // Matches anywhere in the name, ignoring ASCII case: "Parse" finds "reparse_all".
      if (needle && text::to_lower_ascii(s.name).find(*needle) == std::string::npos) continue;
      if (answer.items.size() == limit) {
        answer.truncated = true;
        break;
      }
      answer.items.push_back(s);
    }
  });
  // The callback did not run, so `answer` is still blank and would otherwise pass for an empty
  // success.
  if (!readable) return failed_list<EditorLocation>(std::string(kSnapshotLocked));
  return answer;
}

NavigationAnswer EditorIntelligenceBridge::definition(std::string_view path, std::uint32_t line,
                                                      std::uint32_t column, std::size_t max) const {
  if (!snapshot_) return failed_navigation(std::string(kNavigationUnavailable));
  return navigation_lookup(*snapshot_, path, line, column, max, NavigationKind::Definitions);
}

NavigationAnswer EditorIntelligenceBridge::references(std::string_view path, std::uint32_t line,
                                                      std::uint32_t column, std::size_t max) const {
  if (!snapshot_) return failed_navigation(std::string(kNavigationUnavailable));
  return navigation_lookup(*snapshot_, path, line, column, max, NavigationKind::References);
}

// -- The holder ----------------------------------------------------------------------------

void EditorIntelligenceHolder::publish(std::shared_ptr<const EditorIntelligence> intelligence) {
  std::unique_lock lock(mu_);
  intelligence_ = std::move(intelligence);
}

std::shared_ptr<const EditorIntelligence> EditorIntelligenceHolder::current() const {
  std::shared_lock lock(mu_);
  // The pointer is copied under the lock, and the copy keeps the object alive for the caller even
  // if another one is published meanwhile. It is null when no object has been set.
  return intelligence_;
}

}  // namespace vessarin::editor_bridge
