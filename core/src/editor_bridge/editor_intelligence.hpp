// Editor intelligence for the code-intelligence tools (Diagnostics,
// DocumentSymbols, WorkspaceSymbols, Definition, References). In the window
// those tools do not talk to language servers themselves: they ask
// `EditorIntelligence`, whose implementation `EditorIntelligenceBridge`
// answers from the latest snapshot the editor published. The editor (UI
// thread) replaces the snapshot under the write lock; queries run on tool
// threads under the read lock, held for one whole query, and every answer is
// a copy, so nothing refers into the snapshot after the lock is released.
//
// The engine holds the bridge its program gives it (EditorIntelligenceHolder,
// filled from EngineOptions::editor_bridge). A program without one (neither
// has its editor yet) withholds Diagnostics and the symbol tools; a body
// asked without a bridge still answers that editor intelligence is
// unavailable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace vessarin::editor_bridge {

// Lines and columns are 1-based.
struct EditorPosition {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  bool operator==(const EditorPosition&) const = default;
};

struct EditorDiagnostic {
  std::string path;
  std::string message;
  std::optional<std::string> source;
  std::optional<std::string> code;
  std::uint32_t start_line = 0;
  std::uint32_t start_column = 0;
  std::uint32_t end_line = 0;
  std::uint32_t end_column = 0;
  // The editor's severity byte, copied unchanged.
  std::uint8_t severity = 0;
  bool operator==(const EditorDiagnostic&) const = default;
};

// A symbol or a navigation result.
struct EditorLocation {
  std::string path;
  std::string name;
  std::string detail;
  EditorPosition start;
  EditorPosition end;
  // The editor's symbol kind number, copied unchanged.
  std::uint16_t kind = 0;
  // A tags query also finds references; a language server's symbols are
  // all definitions.
  bool is_definition = true;
  bool operator==(const EditorLocation&) const = default;
};

// The navigation results for one source range of one file.
struct NavigationEntry {
  std::string path;
  // Two texts whose meaning is the editor's (copied unchanged).
  std::string label;
  std::string note;
  std::vector<EditorLocation> definitions;
  std::vector<EditorLocation> references;
  std::uint32_t start_line = 0;
  std::uint32_t start_column = 0;
  std::uint32_t end_line = 0;
  std::uint32_t end_column = 0;
  bool operator==(const NavigationEntry&) const = default;
};

struct EditorIntelligenceSnapshot {
  bool ready = false;                 // the editor has published a snapshot
  bool diagnostics_included = false;  // it carries diagnostics
  bool symbols_included = false;      // it carries symbols
  // Why intelligence is not available (e.g. a language server is starting);
  // reported instead of the generic texts.
  std::optional<std::string> status;
  std::vector<EditorDiagnostic> diagnostics;
  std::vector<EditorLocation> symbols;  // document and workspace symbols
  std::vector<NavigationEntry> navigation;
};

// The snapshot behind a reader-writer lock. A writer that fails part-way
// (its update function throws) leaves the lock poisoned: queries then fail
// with kSnapshotLocked rather than read a half-written snapshot, until the
// editor publishes a whole new snapshot.
class SharedEditorSnapshot {
 public:
  // Replaces the whole snapshot (and clears a poisoned state).
  void publish(EditorIntelligenceSnapshot snapshot);
  // Changes the snapshot in place under the write lock. An exception from
  // `update` poisons the lock and is reported as an error, not rethrown.
  Status update(const std::function<void(EditorIntelligenceSnapshot&)>& update);
  bool poisoned() const;

  // Runs `read` under the read lock; false (without calling it) when poisoned.
  bool read(const std::function<void(const EditorIntelligenceSnapshot&)>& read) const;

 private:
  mutable std::shared_mutex mu_;
  EditorIntelligenceSnapshot snapshot_;
  bool poisoned_ = false;
};

template <typename T>
struct EditorListAnswer {
  std::vector<T> items;
  std::optional<std::string> error;
  bool failed = false;
  bool truncated = false;  // more items matched than were returned
};

struct NavigationAnswer {
  std::vector<EditorLocation> results;
  std::optional<std::string> error;
  std::optional<NavigationEntry> entry;  // a copy of the matched entry
  bool failed = false;
  bool truncated = false;
};

inline constexpr std::size_t kEditorMaxCount = 200;
inline constexpr std::string_view kSnapshotLocked = "editor intelligence snapshot is locked";
inline constexpr std::string_view kDiagnosticsUnavailable = "editor diagnostics are not available";
inline constexpr std::string_view kSymbolsUnavailable = "editor symbols are not available";
inline constexpr std::string_view kNavigationUnavailable = "LSP navigation is not available";
inline constexpr std::string_view kNoNavigationResult = "no LSP navigation result is available for that file position";

// The count limit of every query: 0 reads as 1, anything above 200 as 200.
std::size_t editor_count_limit(std::size_t max);

// Whether a record's path matches a filter. An absent or blank filter matches
// everything. Both sides are normalised (invalid UTF-8 replaced by U+FFFD,
// "\" turned into "/", leading "./" removed repeatedly; case kept); the
// record matches when equal, or when it ends with "/" + the filter, so a
// filter may name a trailing part of the path on a component boundary.
bool editor_path_matches(std::string_view record_path, std::optional<std::string_view> filter);

class EditorIntelligence {
 public:
  virtual ~EditorIntelligence() = default;
  virtual EditorListAnswer<EditorDiagnostic> diagnostics(std::optional<std::string_view> path,
                                                         std::size_t max) const = 0;
  virtual EditorListAnswer<EditorLocation> symbols(std::optional<std::string_view> path,
                                                   std::optional<std::string_view> query, std::size_t max) const = 0;
  virtual NavigationAnswer definition(std::string_view path, std::uint32_t line, std::uint32_t column,
                                      std::size_t max) const = 0;
  virtual NavigationAnswer references(std::string_view path, std::uint32_t line, std::uint32_t column,
                                      std::size_t max) const = 0;
};

// Answers from the editor's shared snapshot.
class EditorIntelligenceBridge final : public EditorIntelligence {
 public:
  explicit EditorIntelligenceBridge(std::shared_ptr<const SharedEditorSnapshot> snapshot);

  EditorListAnswer<EditorDiagnostic> diagnostics(std::optional<std::string_view> path,
                                                 std::size_t max) const override;
  EditorListAnswer<EditorLocation> symbols(std::optional<std::string_view> path,
                                           std::optional<std::string_view> query, std::size_t max) const override;
  NavigationAnswer definition(std::string_view path, std::uint32_t line, std::uint32_t column,
                              std::size_t max) const override;
  NavigationAnswer references(std::string_view path, std::uint32_t line, std::uint32_t column,
                              std::size_t max) const override;

 private:
  std::shared_ptr<const SharedEditorSnapshot> snapshot_;
};

// The bridge the tools ask: the engine publishes its program's bridge when
// it is made; empty (null) when there is no editor (headless driver, tests).
// Tools read it at call time, so a bridge published after registration is
// still found. Safe from any thread.
class EditorIntelligenceHolder {
 public:
  void publish(std::shared_ptr<const EditorIntelligence> intelligence);
  std::shared_ptr<const EditorIntelligence> current() const;

 private:
  mutable std::shared_mutex mu_;
  std::shared_ptr<const EditorIntelligence> intelligence_;
};

}  // namespace vessarin::editor_bridge
