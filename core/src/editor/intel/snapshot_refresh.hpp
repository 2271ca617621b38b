// What the agents' editor tools read of the desktop editor, rebuilt once per
// frame. The editor lives on the UI thread and the tools run on the agent
// runtime's threads, so the tools never touch it: every logic pass builds a
// whole `EditorIntelligenceSnapshot` (diagnostics, the open tabs' symbols,
// the last navigation answer) and swaps it into the shared slot the bridge
// reads, holding the slot's lock only for the swap.
//
// Symbols are the costly part. Each tab's symbols are read by its grammar's
// tags query and cached by buffer version; a changed buffer is read again
// only once it has stayed unchanged for 150 ms (a version first seen at t is
// due at t + 150 ms; a newer version starts the wait again), so a window that
// repaints continuously still refreshes them 150 ms after the last edit. The
// reading itself runs off the UI thread over a rope snapshot, one job per
// path at a time; its result enters the cache under the version it was made
// from, and passes meanwhile publish the cached symbols. A tab closed while
// its job runs drops the job's result.
//
// What the area holds (core/ARCHITECTURE.md points here): `EditorSnapshotRefresher` (the per-frame step and its
// cache), `EditorSource` (what it reads of an editor), `SymbolExtractor` with the tags-query one
// (`TreeSymbolExtractor`), `ExtractionRunner` with the blocking-pool one, and the record conversions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "editor/base/rope.hpp"
#include "editor/symbols/tree_symbols.hpp"
#include "editor_bridge/editor_intelligence.hpp"
#include "lsp/records.hpp"

namespace vessarin {
class BlockingPool;
class Clock;
}  // namespace vessarin

namespace vessarin::editor::intel {

namespace stdfs = std::filesystem;

inline constexpr std::int64_t kSymbolSettleMs = 150;
// Buffers longer than this (in characters) are never read for symbols.
inline constexpr std::size_t kMaxSymbolChars = 2'000'000;

inline constexpr std::string_view kNoWorkspaceNote = "no workspace is open in the desktop editor";
inline constexpr std::string_view kNoTabsNote = "no editor tabs are open; symbol data is limited to open files";
inline constexpr std::string_view kNoDiagnosticsNote = "live language-server diagnostics are not available yet";

// What the refresh reads of an editor, in tab order. Called on the UI thread
// only, within one refresh.
class EditorSource {
 public:
  virtual ~EditorSource() = default;
  virtual std::size_t tab_count() const = 0;
  virtual const stdfs::path& tab_path(std::size_t index) const = 0;
  // Changes on every edit of the tab's buffer.
  virtual std::uint64_t tab_version(std::size_t index) const = 0;
  // A snapshot of the tab's text (a rope copy, O(1)).
  virtual Rope tab_text(std::size_t index) const = 0;
  // How many diagnostics the editor holds, and the first `max` of them in
  // the editor's order.
  virtual std::size_t diagnostic_count() const = 0;
  virtual std::vector<lsp::LspDiagnostic> diagnostics(std::size_t max) const = 0;
  // The editor's current navigation answer, already as the agents read it.
  virtual std::optional<editor_bridge::NavigationEntry> navigation() const = 0;
};

// Reading a file's symbols. `language_for` runs on the UI thread; `extract`
// on a worker, so it must not touch anything but its arguments.
class SymbolExtractor {
 public:
  virtual ~SymbolExtractor() = default;
  // The key of the file's symbol query, or none when its language has none.
  virtual std::optional<std::string> language_for(const stdfs::path& path) const = 0;
  virtual std::vector<symbols::EditorSymbol> extract(const std::string& language, std::string_view relative_path,
                                                     std::string_view text) const = 0;
};

// The grammars' tags queries (`symbols::extract_symbols`), keyed by the
// file's extension. The last parse of each of a few documents is kept, so a
// settled edit re-parses the changed part, not the whole document.
class TreeSymbolExtractor final : public SymbolExtractor {
 public:
  std::optional<std::string> language_for(const stdfs::path& path) const override;
  std::vector<symbols::EditorSymbol> extract(const std::string& language, std::string_view relative_path,
                                             std::string_view text) const override;
  const symbols::SymbolParseCache& parses() const { return *parses_; }

 private:
  std::shared_ptr<symbols::SymbolParseCache> parses_ = std::make_shared<symbols::SymbolParseCache>();
};

// Where extraction jobs run. A job posts its own result; the runner only
// has to run it once, off the UI thread.
class ExtractionRunner {
 public:
  virtual ~ExtractionRunner() = default;
  virtual void start(std::function<void()> job) = 0;
};

// Runs each job on the blocking pool, then asks for a frame (`wake`) so the
// result is taken and published even while the window idles.
class PoolExtractionRunner final : public ExtractionRunner {
 public:
  PoolExtractionRunner(BlockingPool& pool, std::function<void()> wake);
  void start(std::function<void()> job) override;

 private:
  BlockingPool& pool_;
  std::function<void()> wake_;
};

// -- Record conversions --------------------------------------------------------

// A path as the records write it: relative to `root` with "/" separators
// when it lies inside, else the whole path, with every "\" turned into "/".
std::string record_path_text(const stdfs::path& path, const std::optional<stdfs::path>& root);

// The LSP numbers of the editor's symbol categories and severities, which
// the tools turn into words.
std::uint16_t lsp_symbol_kind(lsp::SymbolCategory category);
std::uint8_t lsp_severity(lsp::DiagnosticSeverity severity);

// A document address's record path for one root, remembered: the same few
// addresses come back every frame, and decoding them is most of a pass. A
// new root, or a flood of distinct addresses, starts the table again.
class RecordPathCache {
 public:
  const std::string& path_of(const std::string& address, const stdfs::path& root);

 private:
  std::optional<stdfs::path> root_;
  std::unordered_map<std::string, std::string> paths_;
};

// A diagnostic as the agents read it: 1-based positions; the path relative
// to the workspace when its address decodes to a path inside, absolute when
// outside, the address as written when it does not decode. With `cache` the
// path is looked up there first.
editor_bridge::EditorDiagnostic diagnostic_record(const lsp::LspDiagnostic& diagnostic,
                                                  const stdfs::path& workspace_root,
                                                  RecordPathCache* cache = nullptr);
editor_bridge::EditorLocation symbol_record(const symbols::EditorSymbol& symbol);

// -- The refresh ---------------------------------------------------------------------

struct CachedSymbols {
  std::uint64_t version = 0;
  std::vector<editor_bridge::EditorLocation> symbols;
};

// When a changed buffer is next read, and which version started the wait.
struct SymbolDue {
  std::int64_t due_ms = 0;
  std::uint64_t version = 0;
};

class EditorSnapshotRefresher {
 public:
  EditorSnapshotRefresher(std::shared_ptr<editor_bridge::SharedEditorSnapshot> shared,
                          std::shared_ptr<const SymbolExtractor> extractor, std::shared_ptr<ExtractionRunner> runner,
                          const Clock& clock);
  EditorSnapshotRefresher(const EditorSnapshotRefresher&) = delete;
  EditorSnapshotRefresher& operator=(const EditorSnapshotRefresher&) = delete;

  // One logic pass: `workspace_root` is the active project's folder (none:
  // no workspace), `editor` its editor (null: no tabs, no diagnostics).
  // Builds the snapshot and replaces the shared one. Never fails.
  void refresh(const std::optional<stdfs::path>& workspace_root, const EditorSource* editor);

  // The cache by tab path (paths compared component by component).
  const std::map<stdfs::path, CachedSymbols>& symbol_cache() const { return symbol_cache_; }
  const std::map<stdfs::path, SymbolDue>& symbol_due() const { return symbol_due_; }
  // Paths whose extraction job has not been taken back yet.
  std::size_t jobs_running() const { return running_.size(); }
  // How long after the last pass a changed buffer falls due (none when none
  // waits): a window that idles asks for a frame then, so the symbols still
  // follow the last edit by 150 ms.
  std::optional<std::int64_t> next_due_in_ms() const { return next_due_in_ms_; }

 private:
  struct Finished {
    stdfs::path path;
    std::uint64_t job = 0;
    std::uint64_t version = 0;
    std::vector<editor_bridge::EditorLocation> symbols;
  };
  struct Inbox {
    std::mutex mu;
    std::vector<Finished> done;
  };

  // Moves finished jobs' results into the cache; a result whose job is no
  // longer the path's running one (its tab closed) is dropped.
  void take_finished();
  // Step 3.4: empty at once without a query or over the size limit, else a
  // job over the tab's text.
  void extract(const EditorSource& editor, std::size_t index, const std::optional<stdfs::path>& root);
  void collect_symbols(const EditorSource& editor, const std::optional<stdfs::path>& root,
                       std::vector<editor_bridge::EditorLocation>& out);
  void prune(const EditorSource* editor);

  std::shared_ptr<editor_bridge::SharedEditorSnapshot> shared_;
  std::shared_ptr<const SymbolExtractor> extractor_;
  std::shared_ptr<ExtractionRunner> runner_;
  const Clock& clock_;
  std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
  std::map<stdfs::path, CachedSymbols> symbol_cache_;
  std::map<stdfs::path, SymbolDue> symbol_due_;
  // Path to the id of its running job.
  std::map<stdfs::path, std::uint64_t> running_;
  std::uint64_t next_job_ = 1;
  RecordPathCache record_paths_;
  // The tab paths of the last pass, as written: while they stay the same
  // there is nothing to prune.
  std::vector<std::string> last_tabs_;
  std::optional<std::int64_t> next_due_in_ms_;
};

}  // namespace vessarin::editor::intel
