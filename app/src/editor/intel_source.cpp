/*
 * Copies the editor's diagnostics and its last navigation answer into values the agents' snapshot
 * can hold. Diagnostics come through the language server client of the editor, navigation through
 * a field-by-field conversion of its records. The results are built anew on each call.
 */
#include "editor/intel_source.hpp"

#include "editor/lsp/lsp_client.hpp"

namespace vessarin::editor {

namespace {

editor_bridge::EditorLocation navigation_location(const NavigationRecord& record) {
  editor_bridge::EditorLocation out;
  out.path = record.path;
  out.name = record.name;
  out.detail = record.source;
  out.start = {record.start_line, record.start_character};
  out.end = {record.end_line, record.end_character};
  out.kind = intel::lsp_symbol_kind(record.category);
  out.is_definition = record.definition;
  return out;
}

}  // namespace

// Counts everything the client keeps, without the cut of collect_problems: two documents with 150
// diagnostics each count 300, while diagnostics() lists 200.
std::size_t EditorIntelSource::diagnostic_count() const {
  std::size_t count = 0;
  for (const auto& [uri, published] : editor_.lsp_client().diagnostics_by_uri) count += published.diagnostics.size();
  return count;
}

// The list arrives sorted and cut to kMaxProblems, so `max` can only shorten it further, dropping
// from the least urgent end.
std::vector<lsp::LspDiagnostic> EditorIntelSource::diagnostics(std::size_t max) const {
  std::vector<lsp::LspDiagnostic> problems = collect_problems(editor_.lsp_client());
  if (problems.size() > max) problems.resize(max);
  return problems;
}

// Nothing until the editor holds a navigation answer.
std::optional<editor_bridge::NavigationEntry> EditorIntelSource::navigation() const {
  if (!editor_.navigation_entry) return std::nullopt;
  return navigation_snapshot_entry(*editor_.navigation_entry);
}

editor_bridge::NavigationEntry navigation_snapshot_entry(const NavigationEntry& entry) {
  editor_bridge::NavigationEntry out;
  out.path = entry.origin_path;
  out.label = entry.identifier;
  out.note = entry.source;
  out.start_line = entry.start_line;
  out.start_column = entry.start_column;
  out.end_line = entry.end_line;
  out.end_column = entry.end_column;
  out.definitions.reserve(entry.definitions.size());
  for (const NavigationRecord& record : entry.definitions) out.definitions.push_back(navigation_location(record));
  out.references.reserve(entry.references.size());
  for (const NavigationRecord& record : entry.references) out.references.push_back(navigation_location(record));
  return out;
}

}  // namespace vessarin::editor
