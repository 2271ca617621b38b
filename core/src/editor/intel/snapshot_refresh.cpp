/*
 * Gathers the symbols, diagnostics and navigation of the open tabs into one snapshot and publishes
 * it on each refresh. A refresh first takes finished extraction results from the inbox, then goes
 * through the tabs, serving cached symbols and starting a job for a tab that is new or whose edits
 * have settled. Jobs work on captured copies and write only to the inbox, the one place the mutex
 * guards; the caches are left to the thread that calls refresh. State of closed tabs is pruned,
 * which also makes their late results be dropped.
 */
#include "editor/intel/snapshot_refresh.hpp"

#include <algorithm>
#include <utility>

#include "editor/base/file_tab.hpp"
#include "lsp/file_uri.hpp"
#include "util/blocking_pool.hpp"
#include "util/time.hpp"

namespace vessarin::editor::intel {

using editor_bridge::EditorDiagnostic;
using editor_bridge::EditorIntelligenceSnapshot;
using editor_bridge::EditorLocation;
using editor_bridge::kEditorMaxCount;

// -- Extraction ---------------------------------------------------------------------

std::optional<std::string> TreeSymbolExtractor::language_for(const stdfs::path& path) const {
  std::string key = extension_key(path);
  // An extension without a symbol query counts as no language, and the refresher then caches an
  // empty list for the tab.
  if (key.empty() || !symbols::symbol_query_for_language(key)) return std::nullopt;
  return key;
}

std::vector<symbols::EditorSymbol> TreeSymbolExtractor::extract(const std::string& language,
                                                                std::string_view relative_path,
                                                                std::string_view text) const {
  // No tab contributes more than a whole snapshot's worth.
  return parses_->extract(relative_path, language, relative_path, std::string(text), kEditorMaxCount);
}

PoolExtractionRunner::PoolExtractionRunner(BlockingPool& pool, std::function<void()> wake)
    : pool_(pool), wake_(std::move(wake)) {}

void PoolExtractionRunner::start(std::function<void()> job) {
  // The job carries its own copy of the callback, so it does not reach back into the runner when
  // it runs.
  pool_.post([job = std::move(job), wake = wake_] {
    job();
    // Waking comes after the job, so its result is already in the inbox when the woken frame looks
    // there.
    if (wake) wake();
  });
}

// -- Records ---------------------------------------------------------------------------

namespace {

std::string slashed_text(const stdfs::path& path) {
  std::string text = path.generic_string();
  // On Linux generic_string leaves a backslash alone, as an ordinary character of a name, so it is
  // replaced here.
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// `path` relative to `root` when every component of `root` begins it.
std::optional<stdfs::path> path_inside(const stdfs::path& path, const stdfs::path& root) {
  // The comparison is purely lexical: "." and ".." are folded, but the disk is not read and links
  // are not followed. Going by components keeps "/a/bc" out of "/a/b", which a plain string prefix
  // would let in.
  const stdfs::path p = path.lexically_normal();
  const stdfs::path r = root.lexically_normal();
  auto pi = p.begin();
  for (auto ri = r.begin(); ri != r.end(); ++ri) {
    // A root written with a trailing separator ends in an empty component.
    if (ri->empty()) continue;
    if (pi == p.end() || *pi != *ri) return std::nullopt;
    ++pi;
  }
  stdfs::path rest;
  for (; pi != p.end(); ++pi) rest /= *pi;
  // The root itself has no relative text, so it counts as not inside and keeps its full path.
  if (rest.empty()) return std::nullopt;
  return rest;
}

std::uint32_t one_based(std::uint32_t zero_based) {
  // The largest value stays as it is, since adding one would wrap it to 0.
  return zero_based == UINT32_MAX ? zero_based : zero_based + 1;
}

std::uint32_t narrow_position(std::uint64_t value) {
  return value > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(value);
}

}  // namespace

std::string record_path_text(const stdfs::path& path, const std::optional<stdfs::path>& root) {
  // With root "/w", "/w/src/a.cpp" becomes "src/a.cpp". A path outside the root, or any path
  // without a root, is written in full.
  if (root) {
    if (auto inside = path_inside(path, *root)) return slashed_text(*inside);
  }
  return slashed_text(path);
}

// The numbers are the protocol's SymbolKind values. Those start at 1, so 0 can stand for a
// category without a counterpart.
std::uint16_t lsp_symbol_kind(lsp::SymbolCategory category) {
  switch (category) {
    case lsp::SymbolCategory::Function: return 12;
    case lsp::SymbolCategory::Type: return 5;
    case lsp::SymbolCategory::Module: return 2;
    case lsp::SymbolCategory::Field: return 8;
    case lsp::SymbolCategory::Variable: return 13;
    case lsp::SymbolCategory::Constant: return 14;
    case lsp::SymbolCategory::Keyword:
    case lsp::SymbolCategory::Snippet:
    case lsp::SymbolCategory::Other: return 0;
  }
  // Reached only by a value outside the enumeration, as the switch names its cases without a
  // default.
  return 0;
}

// The protocol's severities run from 1, the gravest, to 4; 0 lies outside them and says that the
// server gave none.
std::uint8_t lsp_severity(lsp::DiagnosticSeverity severity) {
  switch (severity) {
    case lsp::DiagnosticSeverity::Error: return 1;
    case lsp::DiagnosticSeverity::Warning: return 2;
    case lsp::DiagnosticSeverity::Information: return 3;
    case lsp::DiagnosticSeverity::Hint: return 4;
    case lsp::DiagnosticSeverity::Unspecified: return 0;
  }
  return 0;
}

namespace {

std::string address_record_path(const std::string& address, const stdfs::path& workspace_root) {
  if (auto path = lsp::path_from_file_uri(address)) return record_path_text(*path, workspace_root);
  // An address that is not a file URI has no path to shorten and is kept as it came.
  return address;
}

EditorDiagnostic diagnostic_with_path(const lsp::LspDiagnostic& diagnostic, std::string path) {
  EditorDiagnostic out;
  out.path = std::move(path);
  out.message = diagnostic.message;
  out.source = diagnostic.source;
  out.code = diagnostic.code;
  // The protocol counts lines and characters from 0, the record from 1: a range starting at 0:4 is
  // recorded as 1:5.
  out.start_line = one_based(diagnostic.range.start_line);
  out.start_column = one_based(diagnostic.range.start_character);
  out.end_line = one_based(diagnostic.range.end_line);
  out.end_column = one_based(diagnostic.range.end_character);
  out.severity = lsp_severity(diagnostic.severity);
  return out;
}

}  // namespace

// The returned reference lasts only until a later call clears the table, so a caller that keeps
// the text must copy it, as diagnostic_record does.
const std::string& RecordPathCache::path_of(const std::string& address, const stdfs::path& root) {
  // Bounded: a flood of distinct addresses starts the table again.
  if (root_ != root || paths_.size() > 4096) {
    paths_.clear();
    root_ = root;
  }
  auto found = paths_.find(address);
  if (found == paths_.end()) found = paths_.emplace(address, address_record_path(address, root)).first;
  return found->second;
}

EditorDiagnostic diagnostic_record(const lsp::LspDiagnostic& diagnostic, const stdfs::path& workspace_root,
                                   RecordPathCache* cache) {
  return diagnostic_with_path(diagnostic, cache != nullptr ? cache->path_of(diagnostic.uri, workspace_root)
                                                           : address_record_path(diagnostic.uri, workspace_root));
}

EditorLocation symbol_record(const symbols::EditorSymbol& symbol) {
  EditorLocation out;
  out.path = symbol.file_path;
  out.name = symbol.name;
  out.detail = symbol.source;
  // Symbol positions are only clamped to 32 bits, not shifted by one as those of diagnostics are.
  out.start = {narrow_position(symbol.start_line), narrow_position(symbol.start_column)};
  out.end = {narrow_position(symbol.end_line), narrow_position(symbol.end_column)};
  out.kind = lsp_symbol_kind(symbol.kind);
  out.is_definition = symbol.is_definition;
  return out;
}

// -- The refresh --------------------------------------------------------------------------

EditorSnapshotRefresher::EditorSnapshotRefresher(std::shared_ptr<editor_bridge::SharedEditorSnapshot> shared,
                                                 std::shared_ptr<const SymbolExtractor> extractor,
                                                 std::shared_ptr<ExtractionRunner> runner, const Clock& clock)
    : shared_(std::move(shared)), extractor_(std::move(extractor)), runner_(std::move(runner)), clock_(clock) {}

void EditorSnapshotRefresher::take_finished() {
  std::vector<Finished> done;
  {
    std::lock_guard lock(inbox_->mu);
    // The swap keeps the lock short: jobs can add results while these are being sorted into the
    // cache.
    done.swap(inbox_->done);
  }
  for (Finished& f : done) {
    const auto running = running_.find(f.path);
    // A result counts only if its job is still the one noted for the path. A tab closed meanwhile
    // has no entry, and one closed and opened again has a newer number.
    if (running == running_.end() || running->second != f.job) continue;
    running_.erase(running);
    // Stored under the version the job read, which may be behind the tab's by now; collect_symbols
    // sees the difference and waits for the newer text to settle.
    symbol_cache_[f.path] = CachedSymbols{f.version, std::move(f.symbols)};
  }
}

void EditorSnapshotRefresher::extract(const EditorSource& editor, std::size_t index,
                                      const std::optional<stdfs::path>& root) {
  const stdfs::path& path = editor.tab_path(index);
  const std::uint64_t version = editor.tab_version(index);
  // The wait ends with this attempt; a later version starts its own.
  symbol_due_.erase(path);
  std::optional<std::string> language = extractor_->language_for(path);
  Rope text = editor.tab_text(index);
  if (!language || text.size() > kMaxSymbolChars) {
    // Nothing to read: cached empty under this version, so it is not looked
    // at again until it changes.
    running_.erase(path);
    symbol_cache_[path] = CachedSymbols{version, {}};
    return;
  }
  const std::uint64_t job = next_job_++;
  // Noted before the start, because a runner may finish the job inside start() and take_finished
  // drops a result without this entry.
  running_[path] = job;
  // Nothing here refers to the refresher: the inbox and the extractor are shared, the rest is held
  // by value, so the job may outlive it. The rope is turned into UTF-8 inside the job, which
  // spares the frame that cost when the runner uses another thread.
  runner_->start([inbox = inbox_, extractor = extractor_, path, job, version, language = std::move(*language),
                  relative = record_path_text(path, root), text = std::move(text)] {
    const std::string utf8 = text.to_utf8();
    std::vector<EditorLocation> found;
    for (const symbols::EditorSymbol& symbol : extractor->extract(language, relative, utf8)) {
      found.push_back(symbol_record(symbol));
    }
    // Locked only for the push; the slow extraction above runs without the lock.
    std::lock_guard lock(inbox->mu);
    inbox->done.push_back(Finished{path, job, version, std::move(found)});
  });
  // A runner that finished the job already (a test's, or a quick one) gives
  // the symbols to this same pass.
  take_finished();
}

void EditorSnapshotRefresher::collect_symbols(const EditorSource& editor, const std::optional<stdfs::path>& root,
                                              std::vector<EditorLocation>& out) {
  // Read once, so every tab of this pass is measured against the same moment.
  const std::int64_t now = clock_.monotonic_ms();
  // A buffer waiting to settle needs a frame at its due time (a running job
  // wakes the window itself).
  const auto wait_until = [this](std::int64_t in) {
    // The soonest of all the waits wins, as one frame at that time is enough to look at every tab
    // again.
    if (!next_due_in_ms_ || in < *next_due_in_ms_) next_due_in_ms_ = in;
  };
  const std::size_t tabs = editor.tab_count();
  // Once the list is full the remaining tabs are not looked at in this pass, so no job or wait
  // starts for them either.
  for (std::size_t i = 0; i < tabs && out.size() < kEditorMaxCount; ++i) {
    const stdfs::path& path = editor.tab_path(i);
    const std::uint64_t version = editor.tab_version(i);
    const bool running = running_.count(path) != 0;
    auto cached = symbol_cache_.find(path);
    if (cached == symbol_cache_.end()) {
      // A tab seen for the first time is read at once; while its first job
      // runs it has nothing to give.
      if (!running) extract(editor, i, root);
    } else if (cached->second.version != version) {
      // The wait starts when a version is first seen and again when a newer
      // one appears, never on a pass where the buffer stayed as it was.
      auto due = symbol_due_.find(path);
      // With version 5 cached, first seeing 6 sets a due time; seeing 7 before then sets a new
      // one, so steady typing keeps putting the extraction off.
      if (due == symbol_due_.end() || due->second.version != version) {
        symbol_due_[path] = SymbolDue{now + kSymbolSettleMs, version};
        wait_until(kSymbolSettleMs);
      } else if (now < due->second.due_ms) {
        wait_until(due->second.due_ms - now);
      } else if (!running) {
        extract(editor, i, root);
      }
    } else if (!symbol_due_.empty()) {
      // Edited back to the cached version: nothing is waiting any more.
      symbol_due_.erase(path);
    }
    // Looked up again, as extract may just have cached a result. A tab whose newer version is
    // still waiting gives its older symbols meanwhile instead of none.
    cached = symbol_cache_.find(path);
    if (cached == symbol_cache_.end()) continue;
    const std::vector<EditorLocation>& symbols = cached->second.symbols;
    // Cannot wrap below zero, since the loop's condition holds `out` under the limit. The last tab
    // to fit may give only its first symbols.
    const std::size_t room = kEditorMaxCount - out.size();
    out.insert(out.end(), symbols.begin(), symbols.begin() + static_cast<std::ptrdiff_t>(std::min(room, symbols.size())));
  }
}

void EditorSnapshotRefresher::prune(const EditorSource* editor) {
  // Whatever belongs to a tab no longer open goes (a running job's result
  // is dropped when it comes). Unchanged tabs, the usual frame, cost one
  // comparison of their paths as written.
  const std::size_t tabs = editor ? editor->tab_count() : 0;
  bool same = last_tabs_.size() == tabs;
  // Without an editor `tabs` is 0, so the pointer is not touched. The order counts too: moved tabs
  // take the long way, which then erases nothing.
  for (std::size_t i = 0; same && i < tabs; ++i) same = last_tabs_[i] == editor->tab_path(i).native();
  if (same) return;
  last_tabs_.clear();
  std::vector<stdfs::path> open;
  open.reserve(tabs);
  for (std::size_t i = 0; i < tabs; ++i) {
    open.push_back(editor->tab_path(i));
    last_tabs_.push_back(editor->tab_path(i).native());
  }
  // Sorted for the binary searches that test each entry of the three tables below.
  std::sort(open.begin(), open.end());
  const auto is_open = [&open](const stdfs::path& p) { return std::binary_search(open.begin(), open.end(), p); };
  std::erase_if(symbol_cache_, [&](const auto& entry) { return !is_open(entry.first); });
  std::erase_if(symbol_due_, [&](const auto& entry) { return !is_open(entry.first); });
  std::erase_if(running_, [&](const auto& entry) { return !is_open(entry.first); });
}

void EditorSnapshotRefresher::refresh(const std::optional<stdfs::path>& workspace_root, const EditorSource* editor) {
  // First, so that the symbols finished since the last pass are served in this one.
  take_finished();
  EditorIntelligenceSnapshot snap;
  if (!workspace_root) {
    // Nothing is cached for a workspace that is gone: its tabs went with it.
    symbol_cache_.clear();
    symbol_due_.clear();
    // With no job noted any more, results still on their way are dropped when they arrive.
    running_.clear();
    last_tabs_.clear();
    next_due_in_ms_.reset();
    snap.status = std::string(kNoWorkspaceNote);
    shared_->publish(std::move(snap));
    return;
  }
  // Cleared before the tabs are visited, as collect_symbols only ever lowers it and a past wait
  // would otherwise linger.
  next_due_in_ms_.reset();
  const std::size_t tabs = editor ? editor->tab_count() : 0;
  if (editor) collect_symbols(*editor, workspace_root, snap.symbols);

  prune(editor);

  const std::size_t diagnostic_count = editor ? editor->diagnostic_count() : 0;
  if (diagnostic_count != 0) {
    std::vector<lsp::LspDiagnostic> diagnostics = editor->diagnostics(kEditorMaxCount);
    // Cut again here, so the limit holds even if the editor hands over more than it was asked for.
    const std::size_t keep = std::min(diagnostics.size(), kEditorMaxCount);
    snap.diagnostics.reserve(keep);
    for (std::size_t i = 0; i < keep; ++i) {
      snap.diagnostics.push_back(diagnostic_record(diagnostics[i], *workspace_root, &record_paths_));
    }
  }
  if (editor) {
    if (auto navigation = editor->navigation()) snap.navigation.push_back(std::move(*navigation));
  }
  // Having no tabs takes precedence over having no diagnostics. With both tabs and diagnostics no
  // note is set.
  if (tabs == 0) {
    snap.status = std::string(kNoTabsNote);
  } else if (diagnostic_count == 0) {
    snap.status = std::string(kNoDiagnosticsNote);
  }
  snap.ready = true;
  snap.symbols_included = true;
  snap.diagnostics_included = diagnostic_count != 0;
  shared_->publish(std::move(snap));
}

}  // namespace vessarin::editor::intel
