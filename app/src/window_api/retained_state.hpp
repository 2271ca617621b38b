// What the window keeps in memory, as the performance panel's "Retained
// state" section shows it: one text row per collection owner, each row
// written by the view that owns the collections it counts. A view that keeps
// such state implements RetainedStateSource and registers itself once
// (Registry::add_retained_state); the panel asks every source for its rows
// each frame it is open and draws them in the fixed order of RetainedRow,
// whoever registered first. A row nobody wrote is not drawn.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vessarin::app {

// The rows in the order they are drawn. The comment is each row's label and
// figures; a figure whose collection is not part of the build reads "n/a",
// flags print "yes" or "no".
enum class RetainedRow : std::uint8_t {
  AgentTurns,      // "agent turns {} fleet {} parked {}/{} runs {} queues {}/{}/{}"
  FocusedRows,     // "focused turns/history/heights {}/{}/{}"
  ScmStatus,       // "SCM status rev {} coalesced {} stale {}"
  ScmCache,        // "SCM cache {} diff rows {} change rows {}/+{} stats {} avatars {}"
  ScmReview,       // "SCM review findings/files/hunks {}/{}/{}"
  EditorDocs,      // "editor docs {} recent {} mermaid {} md blocks {}"
  BoardCampaigns,  // "board campaigns {} quests {}/{} pos {} containers {} avatars {} wts {}"
  BoardLive,       // "board live/flashes {}/{}"
  FileTree,        // "tree cache/open {}/{} rows {}/{} all={} selected {} flatten hit/rebuild {}/{}"
  MemoryRecords,   // "memory records p/t/g {}/{}/{} rows {}/+{} graph raw {}/{} filtered {}/{} loading={} ..."
  MemoryGraph,     // "graph nodes/edge-budget {}/{} paint n/e {}/{} cull n/e {}/{} mode={} ..."
  MemoryActivity,  // "memory activity live/drain {}/{} travelers {} drops {} coalesced {} expired-queued {}"
  Terminal,        // "terminal slots/live {}/{} raw {}B jobs {}"
};
// A new kind of row is a new enumerator at its place in the order; the last
// one sets the count.
inline constexpr std::size_t kRetainedRowCount = static_cast<std::size_t>(RetainedRow::Terminal) + 1;

// One frame's rows, filled by the sources.
class RetainedStateRows {
 public:
  // Writes `row` (a later write of the same row replaces it).
  void set(RetainedRow row, std::string text) { rows_[static_cast<std::size_t>(row)] = std::move(text); }
  const std::optional<std::string>& row(RetainedRow row) const { return rows_[static_cast<std::size_t>(row)]; }
  // The written rows in drawing order.
  std::vector<std::string> in_order() const {
    std::vector<std::string> out;
    for (const auto& r : rows_) {
      if (r) out.push_back(*r);
    }
    return out;
  }

 private:
  std::array<std::optional<std::string>, kRetainedRowCount> rows_;
};

// A view that reports retained state. Called on the UI thread while the
// performance panel is open; it only reads sizes and counters.
class RetainedStateSource {
 public:
  virtual ~RetainedStateSource() = default;
  virtual void retained_state_rows(RetainedStateRows& rows) const = 0;
};

// "yes" or "no", the rows' flag words.
inline const char* retained_flag(bool b) { return b ? "yes" : "no"; }

}  // namespace vessarin::app
