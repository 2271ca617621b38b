// What the agents' editor snapshot reads of a real editor: its tabs in
// order with versions and texts, the language servers' diagnostics in the
// Problems order with their count, and the last navigation answer as the
// agents' records; and a refresh over it publishes them.
#include <gtest/gtest.h>

#include <memory>

#include "editor/intel/snapshot_refresh.hpp"
#include "editor/intel_source.hpp"
#include "editor_support.hpp"
#include "lsp/file_uri.hpp"

namespace vessarin::editor {
namespace {

using testing::EditorRig;

// `line` is zero-based, as in the language server protocol, and the range covers the first two
// characters of that line. The line number in the message keeps the problems distinguishable.
lsp::LspDiagnostic problem(const std::string& uri, lsp::DiagnosticSeverity severity, std::uint32_t line) {
  lsp::LspDiagnostic d;
  d.uri = uri;
  d.message = "problem on " + std::to_string(line);
  d.range = lsp::LspRange{line, 0, line, 2};
  d.severity = severity;
  return d;
}

// Runs each job inside `start`, on the caller's thread, so the symbols can be read right after
// `refresh` returns, with no wait.
class InlineJobs final : public intel::ExtractionRunner {
 public:
  void start(std::function<void()> job) override { job(); }
};

TEST(EditorIntelSource, ReadsTheTabsDiagnosticsAndNavigationOfTheEditor) {
  EditorRig rig;
  rig.open_kept("src/a.cpp", "int alpha_fn() { return 1; }\n");
  rig.open_kept("b.py", "def beta_fn():\n    pass\n");
  Editor& e = rig.editor();
  const std::string a_uri = lsp::file_uri_from_path(rig.root() / "src/a.cpp");
  // The warning comes first both in this list and by line (4 before 7), so only ordering by
  // severity can put the error ahead of it.
  e.lsp_client().diagnostics_by_uri[a_uri] = PublishedDiagnostics{
      {problem(a_uri, lsp::DiagnosticSeverity::Warning, 4), problem(a_uri, lsp::DiagnosticSeverity::Error, 7)},
      std::nullopt};
  // Positions here count from 1 and the end is exclusive: in "int alpha_fn()" the name starts at
  // column 5 and its eight letters end before column 13.
  NavigationEntry nav;
  nav.origin_path = "src/a.cpp";
  nav.identifier = "alpha_fn";
  nav.start_line = 1;
  nav.start_column = 5;
  nav.end_line = 1;
  nav.end_column = 13;
  NavigationRecord def;
  def.path = "src/a.cpp";
  def.name = "alpha_fn";
  def.definition = true;
  def.category = lsp::SymbolCategory::Function;
  def.start_line = 1;
  def.start_character = 5;
  def.end_line = 1;
  def.end_character = 13;
  NavigationRecord ref = def;
  ref.definition = false;
  ref.start_line = 9;
  nav.definitions = {def};
  nav.references = {ref};
  e.navigation_entry = nav;

  const EditorIntelSource source(e);
  ASSERT_EQ(source.tab_count(), 2u);
  EXPECT_EQ(source.tab_path(0), rig.root() / "src/a.cpp");
  EXPECT_EQ(source.tab_text(1).to_utf8(), "def beta_fn():\n    pass\n");
  // The source was built before this edit, so a changed version shows that it reads the live
  // document and not a copy taken at construction.
  const std::uint64_t before = source.tab_version(1);
  e.tabs()[1].file.document.insert(e.tabs()[1].file.document.size(), std::u32string_view(U"# end\n"));
  EXPECT_NE(source.tab_version(1), before);
  EXPECT_EQ(source.diagnostic_count(), 2u);
  // The argument limits the list to one entry, while the count above still covers both problems.
  const auto problems = source.diagnostics(1);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].severity, lsp::DiagnosticSeverity::Error) << "errors first";
  const auto entry = source.navigation();
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->path, "src/a.cpp");
  EXPECT_EQ(entry->label, "alpha_fn");
  EXPECT_EQ(entry->note, "lsp");
  ASSERT_EQ(entry->definitions.size(), 1u);
  // 12 is the protocol's symbol kind for a function, matching the category set on the record.
  EXPECT_EQ(entry->definitions[0].kind, 12u);
  EXPECT_TRUE(entry->definitions[0].is_definition);
  ASSERT_EQ(entry->references.size(), 1u);
  EXPECT_FALSE(entry->references[0].is_definition);
  EXPECT_EQ(entry->references[0].start, (editor_bridge::EditorPosition{9, 5}));

  // A refresh over it: what an agent's tool reads.
  auto shared = std::make_shared<editor_bridge::SharedEditorSnapshot>();
  // The refresher writes into the same shared snapshot that the bridge reads, so `refresh` has to
  // run before any query.
  intel::EditorSnapshotRefresher refresher(shared, std::make_shared<intel::TreeSymbolExtractor>(),
                                           std::make_shared<InlineJobs>(), rig.clock());
  refresher.refresh(rig.root(), &source);
  const editor_bridge::EditorIntelligenceBridge bridge(shared);
  const auto symbols = bridge.symbols(std::nullopt, std::nullopt, 50);
  ASSERT_FALSE(symbols.failed) << symbols.error.value_or("");
  std::vector<std::string> names;
  for (const auto& s : symbols.items) names.push_back(s.path + ":" + s.name);
  EXPECT_NE(std::find(names.begin(), names.end(), "src/a.cpp:alpha_fn"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "b.py:beta_fn"), names.end());
  // Part of a path is enough to select the file: "a.cpp" finds "src/a.cpp".
  const auto diagnostics = bridge.diagnostics(std::string_view("a.cpp"), 10);
  ASSERT_FALSE(diagnostics.failed);
  ASSERT_EQ(diagnostics.items.size(), 2u);
  EXPECT_EQ(diagnostics.items[0].path, "src/a.cpp");
  EXPECT_EQ(diagnostics.items[0].start_line, 8u);
  // Column 7 falls inside the name's span of 5 to 13, so a position in the middle of the
  // identifier is enough to find its definition.
  const auto definition = bridge.definition("src/a.cpp", 1, 7, 5);
  ASSERT_FALSE(definition.failed) << definition.error.value_or("");
  EXPECT_EQ(definition.results.size(), 1u);
}

}  // namespace
}  // namespace vessarin::editor
