// What the agents' editor snapshot reads of one project's editor
// (editor::intel::EditorSource over an `Editor`): its tabs in tab order with
// their buffer versions and rope snapshots, the language servers'
// diagnostics in the Problems order, and the last navigation answer turned
// into the records the agents' tools read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "editor/editor.hpp"
#include "editor/intel/snapshot_refresh.hpp"
#include "editor_bridge/editor_intelligence.hpp"

namespace vessarin::editor {

class EditorIntelSource final : public intel::EditorSource {
 public:
  explicit EditorIntelSource(const Editor& editor) : editor_(editor) {}

  std::size_t tab_count() const override { return editor_.tabs().size(); }
  const stdfs::path& tab_path(std::size_t index) const override { return editor_.tabs()[index].file.path; }
  std::uint64_t tab_version(std::size_t index) const override {
    return editor_.tabs()[index].file.document.version();
  }
  Rope tab_text(std::size_t index) const override { return editor_.tabs()[index].file.document.snapshot(); }
  std::size_t diagnostic_count() const override;
  std::vector<lsp::LspDiagnostic> diagnostics(std::size_t max) const override;
  std::optional<editor_bridge::NavigationEntry> navigation() const override;

 private:
  const Editor& editor_;
};

// The editor's navigation answer as the agents' records: one-based
// positions copied, each found place's category as its LSP symbol kind.
editor_bridge::NavigationEntry navigation_snapshot_entry(const NavigationEntry& entry);

}  // namespace vessarin::editor
