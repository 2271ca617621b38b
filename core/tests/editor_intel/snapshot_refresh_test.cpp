/*
 * Drives the refresher that publishes the editor's tabs, diagnostics, symbols and navigation as
 * one snapshot for the bridge, with fakes around it. A Rig joins them: a test changes the
 * FakeEditor, sets the manual clock, calls pass() and reads back the snapshot. New or changed tab
 * text goes to the extractor as a job on a runner, and its symbols are published by a later pass,
 * or by the same one when the runner works inline. A changed text first has to stay quiet for 150
 * ms on the clock, so time moves when a test says so.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "editor/intel/snapshot_refresh.hpp"
#include "editor_bridge/editor_intelligence.hpp"
#include "util/blocking_pool.hpp"
#include "util/time.hpp"

namespace vessarin::editor::intel {
namespace {

using editor_bridge::EditorIntelligenceBridge;
using editor_bridge::EditorIntelligenceSnapshot;
using editor_bridge::SharedEditorSnapshot;

const stdfs::path kRoot = "/ws";

struct FakeTab {
  stdfs::path path;
  std::uint64_t version = 1;
  Rope text;
};

// Stands in for the editor: tests fill its fields between passes, and the refresher reads them
// through the EditorSource calls.
class FakeEditor final : public EditorSource {
 public:
  std::vector<FakeTab> tabs;
  std::vector<lsp::LspDiagnostic> problems;
  std::optional<editor_bridge::NavigationEntry> nav;

  std::size_t tab_count() const override { return tabs.size(); }
  const stdfs::path& tab_path(std::size_t i) const override { return tabs[i].path; }
  std::uint64_t tab_version(std::size_t i) const override { return tabs[i].version; }
  Rope tab_text(std::size_t i) const override { return tabs[i].text; }
  std::size_t diagnostic_count() const override { return problems.size(); }
  // Hands out everything, whatever is asked: the refresh keeps its own limit.
  std::vector<lsp::LspDiagnostic> diagnostics(std::size_t) const override { return problems; }
  std::optional<editor_bridge::NavigationEntry> navigation() const override { return nav; }

  void add(std::string path, std::string text) {
    tabs.push_back(FakeTab{stdfs::path(std::move(path)), 1, Rope::from_utf8(text)});
  }
  // Raises the version with the text, since cached symbols are held under the version they were
  // made from.
  void edit(std::size_t i, std::string text) {
    tabs[i].text = Rope::from_utf8(text);
    ++tabs[i].version;
  }
};

// Every ".rs" file has symbols: one per line, named by the line's text (its
// first 16 characters). Counts the reads of each relative path.
class LineSymbols final : public SymbolExtractor {
 public:
  std::optional<std::string> language_for(const stdfs::path& path) const override {
    if (path.extension() == ".rs") return std::string("rs");
    return std::nullopt;
  }
  std::vector<symbols::EditorSymbol> extract(const std::string&, std::string_view relative,
                                             std::string_view text) const override {
    {
      // A short lock for the count alone: a pool runner calls extract() from another thread, while
      // the test may be asking for the counts.
      std::lock_guard lock(mu_);
      ++reads_[std::string(relative)];
    }
    std::vector<symbols::EditorSymbol> out;
    std::size_t line = 1;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      if (end > start) {
        symbols::EditorSymbol s;
        s.file_path = std::string(relative);
        s.name = std::string(text.substr(start, std::min<std::size_t>(16, end - start)));
        s.start_line = line;
        s.start_column = 1;
        s.end_line = line;
        // Columns count from 1 and the end is one past the name: "main" runs from 1 to 5.
        s.end_column = 1 + s.name.size();
        s.is_definition = true;
        s.kind = lsp::SymbolCategory::Function;
        out.push_back(std::move(s));
      }
      ++line;
      start = end + 1;
    }
    return out;
  }
  int reads(const std::string& relative) const {
    std::lock_guard lock(mu_);
    // Uses find() rather than [], so that asking about an unread path adds no entry.
    auto found = reads_.find(relative);
    return found == reads_.end() ? 0 : found->second;
  }
  int total_reads() const {
    std::lock_guard lock(mu_);
    int n = 0;
    for (const auto& [path, count] : reads_) n += count;
    return n;
  }

 private:
  mutable std::mutex mu_;
  mutable std::map<std::string, int> reads_;
};

// Runs each job as it starts.
class InlineRunner final : public ExtractionRunner {
 public:
  void start(std::function<void()> job) override { job(); }
};

// Keeps the jobs until the test runs them: a job "still running".
class HeldRunner final : public ExtractionRunner {
 public:
  void start(std::function<void()> job) override { jobs.push_back(std::move(job)); }
  void run_all() {
    std::vector<std::function<void()>> now;
    // The list is emptied first, so a job that starts another one would add it to the empty list
    // and not to the one being run.
    now.swap(jobs);
    for (auto& job : now) job();
  }
  std::vector<std::function<void()>> jobs;
};

std::string lines(std::size_t n, std::string_view prefix = "sym") {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += std::string(prefix) + std::to_string(i) + "\n";
  return out;
}

// Members are built in the order they stand. The refresher comes after the snapshot, extractor,
// runner and clock it is made from; moved above them, it would be handed members not built yet.
struct Rig {
  std::shared_ptr<SharedEditorSnapshot> shared = std::make_shared<SharedEditorSnapshot>();
  std::shared_ptr<LineSymbols> extractor = std::make_shared<LineSymbols>();
  std::shared_ptr<ExtractionRunner> runner;
  ManualClock clock;
  EditorSnapshotRefresher refresher;
  FakeEditor editor;

  explicit Rig(std::shared_ptr<ExtractionRunner> r = std::make_shared<InlineRunner>())
      : runner(r), clock(0), refresher(shared, extractor, runner, clock) {}

  EditorIntelligenceSnapshot pass(bool with_editor = true) {
    refresher.refresh(kRoot, with_editor ? &editor : nullptr);
    return snapshot();
  }
  EditorIntelligenceSnapshot snapshot() const {
    EditorIntelligenceSnapshot out;
    EXPECT_TRUE(shared->read([&](const EditorIntelligenceSnapshot& s) { out = s; }));
    return out;
  }
  // Takes a time since the start, not a step: at(150) and then at(200) moves the clock by 50 ms.
  // Times within one test must not go back.
  void at(std::int64_t ms) { clock.advance_ms(ms - clock.monotonic_ms()); }
};

lsp::LspDiagnostic diagnostic(std::string uri, std::uint32_t line, std::uint32_t column) {
  lsp::LspDiagnostic d;
  d.uri = std::move(uri);
  d.message = "expected ';'";
  d.source = "clangd";
  // LSP positions count from 0; the end lies three columns after the start.
  d.range = lsp::LspRange{line, column, line, column + 3};
  d.severity = lsp::DiagnosticSeverity::Error;
  return d;
}

// -- Notes and flags ------------------------------------------------------------------

TEST(EditorSnapshotRefresh, WithoutAWorkspaceTheBridgeHearsWhy) {
  Rig rig;
  rig.editor.add("/ws/a.rs", "main\n");
  rig.refresher.refresh(std::nullopt, &rig.editor);
  const EditorIntelligenceSnapshot snap = rig.snapshot();
  EXPECT_FALSE(snap.ready);
  EXPECT_FALSE(snap.diagnostics_included);
  EXPECT_FALSE(snap.symbols_included);
  EXPECT_EQ(snap.status, std::string(kNoWorkspaceNote));
  EXPECT_TRUE(snap.symbols.empty() && snap.diagnostics.empty() && snap.navigation.empty());
  EditorIntelligenceBridge bridge(rig.shared);
  for (const auto& answer : {bridge.diagnostics(std::nullopt, 10).error, bridge.symbols(std::nullopt, std::nullopt, 10).error,
                             bridge.definition("a.rs", 1, 1, 10).error}) {
    EXPECT_EQ(answer, std::string(kNoWorkspaceNote));
  }
  // The open a.rs was not read: without a workspace no symbols are extracted.
  EXPECT_EQ(rig.extractor->total_reads(), 0);
}

TEST(EditorSnapshotRefresh, TheNoteSaysWhatIsMissing) {
  struct Row {
    const char* name;
    bool editor;
    bool tab;
    bool diagnostic;
    std::optional<std::string_view> note;
  };
  // Missing tabs outrank missing diagnostics, so a diagnostic with no tab open still gets the note
  // about tabs, though it is published.
  const Row rows[] = {
      {"no editor yet", false, false, false, kNoTabsNote},
      {"no tab", true, false, false, kNoTabsNote},
      {"no tab, a diagnostic", true, false, true, kNoTabsNote},
      {"tabs, no diagnostics", true, true, false, kNoDiagnosticsNote},
      {"tabs and diagnostics", true, true, true, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Rig rig;
    if (row.tab) rig.editor.add("/ws/a.rs", "main\n");
    if (row.diagnostic) rig.editor.problems.push_back(diagnostic("file:///ws/a.rs", 0, 0));
    const EditorIntelligenceSnapshot snap = rig.pass(row.editor);
    EXPECT_EQ(snap.status, row.note ? std::optional<std::string>(std::string(*row.note)) : std::nullopt);
    EXPECT_TRUE(snap.ready);
    // Stays true with no tab and no symbol, while diagnostics_included follows whether there is a
    // diagnostic.
    EXPECT_TRUE(snap.symbols_included);
    EXPECT_EQ(snap.diagnostics_included, row.diagnostic);
    EXPECT_EQ(snap.diagnostics.size(), row.diagnostic ? 1u : 0u);
    EXPECT_EQ(snap.symbols.size(), row.tab ? 1u : 0u);
  }
}

// -- Diagnostics -----------------------------------------------------------------------

TEST(EditorSnapshotRefresh, DiagnosticsAreOneBasedWithTheEditorsOtherFields) {
  Rig rig;
  rig.editor.add("/ws/a.rs", "main\n");
  lsp::LspDiagnostic d = diagnostic("file:///ws/src/a.cpp", 0, 4);
  d.code = "expected_semi";
  // The zero-based range 0:4 to 2:0 must come out as 1:5 to 3:1. The end is on another line than
  // the start, so a mix-up of the two would show.
  d.range.end_line = 2;
  d.range.end_character = 0;
  rig.editor.problems.push_back(d);
  const auto snap = rig.pass();
  ASSERT_EQ(snap.diagnostics.size(), 1u);
  const editor_bridge::EditorDiagnostic& got = snap.diagnostics[0];
  EXPECT_EQ(got.path, "src/a.cpp");
  EXPECT_EQ(got.start_line, 1u);
  EXPECT_EQ(got.start_column, 5u);
  EXPECT_EQ(got.end_line, 3u);
  EXPECT_EQ(got.end_column, 1u);
  EXPECT_EQ(got.message, "expected ';'");
  EXPECT_EQ(got.source, "clangd");
  EXPECT_EQ(got.code, "expected_semi");
  // LSP's number for an error, which the tools write as "error".
  EXPECT_EQ(got.severity, 1u);
}

TEST(EditorSnapshotRefresh, DiagnosticPathsTakeTheirThreeForms) {
  struct Row {
    const char* uri;
    const char* path;
  };
  // Files under the root become relative, files elsewhere keep their full path, and an address
  // that names no file stays as it is. The /wsx row shows that the root is matched by whole path
  // parts, and the ./sub/../ row that dots are resolved.
  const Row rows[] = {
      {"file:///ws/my%20dir/a.cpp", "my dir/a.cpp"},
      {"file:///ws/%23x%3Fy%25z.cpp", "#x?y%z.cpp"},
      {"file:///ws/./sub/../b.cpp", "b.cpp"},
      {"file:///elsewhere/c%20d.h", "/elsewhere/c d.h"},
      {"file:///wsx/e.cpp", "/wsx/e.cpp"},
      {"untitled:Untitled-1", "untitled:Untitled-1"},
      // A "%" without two hex digits stays as written; an escaped "/" names
      // no file, so the address is kept.
      {"file:///ws/a%zz.cpp", "a%zz.cpp"},
      {"file:///ws/a%2Fb.cpp", "file:///ws/a%2Fb.cpp"},
      {"file:///ws/a%C3.cpp", "a\xC3.cpp"},
  };
  // The refresh makes its records with the same function and its cache.
  Rig rig;
  rig.editor.add("/ws/a.rs", "main\n");
  for (const Row& row : rows) rig.editor.problems.push_back(diagnostic(row.uri, 0, 0));
  const auto published = rig.pass().diagnostics;
  ASSERT_EQ(published.size(), std::size(rows));
  RecordPathCache cache;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.uri);
    // Three calls on purpose: without a cache, with a cache that does not know the address yet,
    // and with one that does.
    EXPECT_EQ(diagnostic_record(diagnostic(row.uri, 0, 0), kRoot).path, row.path);
    EXPECT_EQ(diagnostic_record(diagnostic(row.uri, 0, 0), kRoot, &cache).path, row.path);
    EXPECT_EQ(diagnostic_record(diagnostic(row.uri, 0, 0), kRoot, &cache).path, row.path) << "from the cache";
    EXPECT_EQ(published[i].path, row.path);
  }
  // A cache asked under another root answers for that root.
  EXPECT_EQ(diagnostic_record(diagnostic("file:///ws/sub/x.cpp", 0, 0), kRoot, &cache).path, "sub/x.cpp");
  // Same address and same cache, other root: a remembered "sub/x.cpp" would be wrong here.
  EXPECT_EQ(diagnostic_record(diagnostic("file:///ws/sub/x.cpp", 0, 0), "/ws/sub", &cache).path, "x.cpp");
}

TEST(EditorSnapshotRefresh, ADiagnosticsPathFollowsTheWorkspaceItIsPublishedFor) {
  Rig rig;
  rig.editor.add("/ws/a.rs", "main\n");
  rig.editor.problems.push_back(diagnostic("file:///ws/sub/x.cpp", 0, 0));
  EXPECT_EQ(rig.pass().diagnostics.at(0).path, "sub/x.cpp");
  rig.refresher.refresh(stdfs::path("/ws/sub"), &rig.editor);
  EXPECT_EQ(rig.snapshot().diagnostics.at(0).path, "x.cpp");
  // The file lies outside /other, so its full path is published again.
  rig.refresher.refresh(stdfs::path("/other"), &rig.editor);
  EXPECT_EQ(rig.snapshot().diagnostics.at(0).path, "/ws/sub/x.cpp");
}

TEST(EditorSnapshotRefresh, TenThousandDiagnosticsPublishTheFirst200) {
  Rig rig;
  rig.editor.add("/ws/a.rs", "main\n");
  for (std::uint32_t i = 0; i < 10'000; ++i) rig.editor.problems.push_back(diagnostic("file:///ws/a.rs", i, 0));
  const auto snap = rig.pass();
  ASSERT_EQ(snap.diagnostics.size(), 200u);
  EXPECT_EQ(snap.diagnostics.front().start_line, 1u);
  EXPECT_EQ(snap.diagnostics.back().start_line, 200u);
  EXPECT_TRUE(snap.diagnostics_included);
}

// -- Symbols ----------------------------------------------------------------------------

TEST(EditorSnapshotRefresh, SymbolsStopAt200AndLaterTabsAreNotVisited) {
  Rig rig;
  rig.editor.add("/ws/one.rs", lines(150, "a"));
  rig.editor.add("/ws/two.rs", lines(150, "b"));
  rig.editor.add("/ws/three.rs", lines(150, "c"));
  const auto snap = rig.pass();
  ASSERT_EQ(snap.symbols.size(), 200u);
  EXPECT_EQ(snap.symbols[149].name, "a149");
  EXPECT_EQ(snap.symbols[150].name, "b0");
  // The 150 symbols of one.rs leave room for 50 of two.rs, b0 to b49.
  EXPECT_EQ(snap.symbols[199].name, "b49");
  EXPECT_EQ(snap.symbols[0].path, "one.rs");
  EXPECT_EQ(rig.extractor->reads("three.rs"), 0);
  EXPECT_EQ(rig.refresher.symbol_cache().count("/ws/three.rs"), 0u);
  // The next pass reads nothing again.
  rig.pass();
  EXPECT_EQ(rig.extractor->total_reads(), 2);
}

TEST(EditorSnapshotRefresh, FiveHundredTabsCostTheFirst200Symbols) {
  Rig rig;
  // One line of text gives one symbol a tab, so the first 200 tabs fill the limit and the other
  // 300 are not read.
  for (int i = 0; i < 500; ++i) rig.editor.add("/ws/f" + std::to_string(i) + ".rs", "s" + std::to_string(i));
  const auto snap = rig.pass();
  ASSERT_EQ(snap.symbols.size(), 200u);
  EXPECT_EQ(snap.symbols.back().name, "s199");
  EXPECT_EQ(rig.refresher.symbol_cache().size(), 200u);
  EXPECT_EQ(rig.extractor->total_reads(), 200);
}

TEST(EditorSnapshotRefresh, FilesWithoutAQueryAndOversizedBuffersAreEmptyAndCached) {
  Rig rig;
  rig.editor.add("/ws/notes.txt", "words\n");
  // One character above the limit here and exactly at it in the next tab: the limit itself is
  // still allowed.
  rig.editor.add("/ws/huge.rs", std::string(kMaxSymbolChars + 1, 'x'));
  rig.editor.add("/ws/limit.rs", std::string(kMaxSymbolChars, 'y'));
  const auto snap = rig.pass();
  EXPECT_EQ(rig.extractor->reads("notes.txt"), 0);
  EXPECT_EQ(rig.extractor->reads("huge.rs"), 0);
  EXPECT_EQ(rig.extractor->reads("limit.rs"), 1);
  ASSERT_EQ(snap.symbols.size(), 1u);
  EXPECT_EQ(snap.symbols[0].path, "limit.rs");
  // The empty result is stored under the buffer's version like any other, so the cache shows which
  // text it answers for.
  EXPECT_EQ(rig.refresher.symbol_cache().at("/ws/huge.rs").version, 1u);
  EXPECT_TRUE(rig.refresher.symbol_cache().at("/ws/huge.rs").symbols.empty());
  // Still never read after it changes and settles.
  rig.editor.edit(1, std::string(kMaxSymbolChars + 1, 'z'));
  // This pass sees version 2 and starts its wait; at 200 ms the 150 ms are over and the next pass
  // takes it.
  rig.pass();
  rig.at(200);
  rig.pass();
  EXPECT_EQ(rig.extractor->reads("huge.rs"), 0);
  EXPECT_EQ(rig.refresher.symbol_cache().at("/ws/huge.rs").version, 2u);
}

TEST(EditorSnapshotRefresh, RelativePathsUseSlashesAndOutsidePathsStayWhole) {
  Rig rig;
  rig.editor.add("/ws/src/deep/m.rs", "inner");
  rig.editor.add("/other/n.rs", "outer");
  rig.editor.add("/ws/back\\slash.rs", "bs");
  const auto snap = rig.pass();
  ASSERT_EQ(snap.symbols.size(), 3u);
  EXPECT_EQ(snap.symbols[0].path, "src/deep/m.rs");
  EXPECT_EQ(snap.symbols[1].path, "/other/n.rs");
  // A backslash in the file name is published as a slash as well.
  EXPECT_EQ(snap.symbols[2].path, "back/slash.rs");
  // 12 is LSP's number for a function.
  EXPECT_EQ(snap.symbols[0].kind, 12u);
  EXPECT_EQ(snap.symbols[0].detail, "tree-sitter");
}

TEST(EditorSnapshotRefresh, ATabPathNotInUtf8IsPublishedAndFound) {
  Rig rig;
  rig.editor.add("/ws/bad\xff\xfe.rs", "fn_name");
  const auto snap = rig.pass();
  ASSERT_EQ(snap.symbols.size(), 1u);
  EditorIntelligenceBridge bridge(rig.shared);
  // The question uses the same raw bytes as the tab's path; a name with replaced bytes would no
  // longer match it.
  const auto answer = bridge.symbols(std::string_view("bad\xff\xfe.rs"), std::nullopt, 10);
  EXPECT_FALSE(answer.failed);
  EXPECT_EQ(answer.items.size(), 1u);
}

TEST(EditorSnapshotRefresh, AClosedTabLeavesTheCacheInTheNextPass) {
  Rig rig;
  rig.editor.add("/ws/a.rs", "one");
  rig.editor.add("/ws/b.rs", "two");
  rig.pass();
  rig.editor.edit(1, "three");
  rig.pass();
  // b.rs must be waiting with a new version here, so that closing it is tested on both the cache
  // and the due list.
  ASSERT_EQ(rig.refresher.symbol_due().count("/ws/b.rs"), 1u);
  rig.editor.tabs.pop_back();
  const auto snap = rig.pass();
  EXPECT_EQ(rig.refresher.symbol_cache().count("/ws/b.rs"), 0u);
  EXPECT_EQ(rig.refresher.symbol_due().count("/ws/b.rs"), 0u);
  EXPECT_EQ(rig.refresher.symbol_cache().count("/ws/a.rs"), 1u);
  ASSERT_EQ(snap.symbols.size(), 1u);
  EXPECT_EQ(snap.symbols[0].name, "one");
}

TEST(EditorSnapshotRefresh, TheNavigationAnswerIsCopiedEvenWithNoTabOpen) {
  Rig rig;
  editor_bridge::NavigationEntry nav;
  nav.path = "src/a.cpp";
  nav.label = "parse";
  nav.note = "lsp";
  nav.start_line = 3;
  nav.start_column = 5;
  nav.end_line = 3;
  nav.end_column = 10;
  editor_bridge::EditorLocation def;
  def.path = "src/b.cpp";
  def.name = "parse";
  nav.definitions.push_back(def);
  rig.editor.nav = nav;
  const auto snap = rig.pass();
  ASSERT_EQ(snap.navigation.size(), 1u);
  EXPECT_EQ(snap.navigation[0], nav);
  EXPECT_EQ(snap.status, std::string(kNoTabsNote));
  EditorIntelligenceBridge bridge(rig.shared);
  // Column 6 lies inside the entry's columns 5 to 10, so a spot within the name finds it, not just
  // its start.
  const auto answer = bridge.definition("src/a.cpp", 3, 6, 10);
  ASSERT_FALSE(answer.failed) << answer.error.value_or("");
  ASSERT_EQ(answer.results.size(), 1u);
  EXPECT_EQ(answer.results[0].path, "src/b.cpp");
  rig.editor.nav.reset();
  EXPECT_TRUE(rig.pass().navigation.empty());
}

// -- Settling on the clock --------------------------------------------------------------------

TEST(EditorSnapshotRefresh, OneChangeIsReadFor150MsOfFramesThenOnce) {
  Rig rig;
  rig.editor.add("/ws/a.rs", "old");
  rig.pass();
  ASSERT_EQ(rig.extractor->reads("a.rs"), 1);
  rig.editor.edit(0, "new");
  // Frames every 16 ms from the pass that first sees the change (t = 0).
  std::optional<std::int64_t> read_at;
  for (std::int64_t t = 0; t <= 400; t += 16) {
    rig.at(t);
    const auto snap = rig.pass();
    if (!read_at && rig.extractor->reads("a.rs") == 2) read_at = t;
    if (!read_at) {
      EXPECT_EQ(snap.symbols.at(0).name, "old") << t;
    }
  }
  // The 150 ms end between the frames at 144 and 160, so the read comes with the frame at 160.
  EXPECT_EQ(read_at, 160);
  EXPECT_EQ(rig.refresher.next_due_in_ms(), std::nullopt);
  EXPECT_EQ(rig.extractor->reads("a.rs"), 2);
  EXPECT_EQ(rig.snapshot().symbols.at(0).name, "new");
  EXPECT_TRUE(rig.refresher.symbol_due().empty());
}

TEST(EditorSnapshotRefresh, EditsEvery50MsAreReadOnce150MsAfterTheLast) {
  Rig rig;
  rig.editor.add("/ws/a.rs", "v0");
  rig.pass();
  std::int64_t last_edit = 0;
  std::optional<std::int64_t> read_at;
  for (std::int64_t t = 0; t <= 1600; t += 16) {
    rig.at(t);
    // An edit lands in each 50 ms slice of the first second.
    if (t <= 1000 && t / 50 != (t - 16) / 50) {
      // Edits land 48 or 64 ms apart, less than the settling time, so each new one puts the read
      // off again. The last is at 960, where 960 / 50 is 19 and 944 / 50 is still 18.
      rig.editor.edit(0, "v" + std::to_string(t));
      last_edit = t;
    }
    rig.pass();
    if (!read_at && rig.extractor->reads("a.rs") == 2) read_at = t;
  }
  ASSERT_TRUE(read_at);
  EXPECT_GE(*read_at, last_edit + kSymbolSettleMs);
  // The read can be late by less than one frame. With the last edit at 960 it is due at 1110 and
  // comes with the frame at 1120.
  EXPECT_LT(*read_at, last_edit + kSymbolSettleMs + 16);
  EXPECT_EQ(rig.extractor->reads("a.rs"), 2);
  EXPECT_EQ(rig.snapshot().symbols.at(0).name, "v" + std::to_string(last_edit));
}

TEST(EditorSnapshotRefresh, AWaitingBufferAsksForAFrameAtItsDueTime) {
  Rig rig;
  rig.editor.add("/ws/a.rs", "old");
  rig.pass();
  EXPECT_EQ(rig.refresher.next_due_in_ms(), std::nullopt);
  rig.editor.edit(0, "new");
  rig.at(1000);
  // The wait counts from this pass, the first to see the change, and not from the edit itself.
  rig.pass();
  EXPECT_EQ(rig.refresher.next_due_in_ms(), 150);
  rig.at(1100);
  rig.pass();
  EXPECT_EQ(rig.refresher.next_due_in_ms(), 50);
  // The window idled past the due time: the next pass reads at once.
  rig.at(1400);
  EXPECT_EQ(rig.pass().symbols.at(0).name, "new");
  EXPECT_EQ(rig.refresher.next_due_in_ms(), std::nullopt);
}

// -- Jobs off the UI thread --------------------------------------------------------------------

TEST(EditorSnapshotRefresh, PassesPublishTheCachedSymbolsWhileAJobRuns) {
  auto held = std::make_shared<HeldRunner>();
  Rig rig(held);
  rig.editor.add("/ws/a.rs", "first");
  // A tab not read before needs no settling: its job starts in this first pass, but its symbols
  // are not there yet.
  EXPECT_TRUE(rig.pass().symbols.empty());
  EXPECT_EQ(rig.refresher.jobs_running(), 1u);
  // A second pass does not start another job for the same path.
  rig.pass();
  EXPECT_EQ(held->jobs.size(), 1u);
  held->run_all();
  EXPECT_EQ(rig.pass().symbols.at(0).name, "first");

  rig.editor.edit(0, "second");  // version 2
  rig.pass();
  // Version 2 was first seen at 0, so it is due now.
  rig.at(150);
  rig.pass();
  ASSERT_EQ(held->jobs.size(), 1u);
  rig.editor.edit(0, "third");  // version 3, while the job for 2 runs
  rig.at(200);
  // The cache still holds version 1 while the job for 2 is out and 3 is settling.
  EXPECT_EQ(rig.pass().symbols.at(0).name, "first");
  held->run_all();
  // The result enters under the version it was made from.
  EXPECT_EQ(rig.pass().symbols.at(0).name, "second");
  EXPECT_EQ(rig.refresher.symbol_cache().at("/ws/a.rs").version, 2u);
  // Version 3 was first seen at 200: due at 350.
  rig.at(349);
  rig.pass();
  EXPECT_TRUE(held->jobs.empty());
  rig.at(350);
  rig.pass();
  ASSERT_EQ(held->jobs.size(), 1u);
  held->run_all();
  EXPECT_EQ(rig.pass().symbols.at(0).name, "third");
}

TEST(EditorSnapshotRefresh, ATabClosedWhileItsJobRunsDropsTheResult) {
  auto held = std::make_shared<HeldRunner>();
  Rig rig(held);
  rig.editor.add("/ws/a.rs", "gone");
  rig.pass();
  ASSERT_EQ(held->jobs.size(), 1u);
  rig.editor.tabs.clear();
  rig.pass();
  // The job itself is still held by the runner; the refresher has just stopped counting it.
  EXPECT_EQ(rig.refresher.jobs_running(), 0u);
  held->run_all();
  rig.pass();
  EXPECT_TRUE(rig.refresher.symbol_cache().empty());
  // Opened again while the old job was out: only the new job's result counts.
  rig.editor.add("/ws/a.rs", "back");
  rig.pass();
  rig.editor.tabs.clear();
  rig.pass();
  rig.editor.add("/ws/a.rs", "again");
  rig.pass();
  // Both jobs are for the same path and for version 1, where add() starts, so path and version
  // cannot tell the old result from the new one.
  ASSERT_EQ(held->jobs.size(), 2u);
  held->run_all();
  const auto snap = rig.pass();
  ASSERT_EQ(snap.symbols.size(), 1u);
  EXPECT_EQ(snap.symbols[0].name, "again");
}

TEST(EditorSnapshotRefresh, ThePoolRunnerWakesTheWindowAfterEachJob) {
  // Declared before the runner and the Rig, so the pool, the mutex and the condition variable are
  // destroyed after them.
  BlockingPool pool(2);
  std::atomic<int> wakes{0};
  std::mutex mu;
  std::condition_variable woke;
  auto runner = std::make_shared<PoolExtractionRunner>(pool, [&] {
    // Counting under the mutex keeps the wake from falling between the waiter's check and its
    // sleep, where it would be lost. Notifying under it as well means the waiter cannot go on
    // before this call is done with the condition variable.
    std::lock_guard lock(mu);
    ++wakes;
    woke.notify_all();
  });
  Rig rig(runner);
  rig.editor.add("/ws/a.rs", "pooled");
  rig.pass();
  {
    std::unique_lock lock(mu);
    woke.wait(lock, [&] { return wakes.load() == 1; });
  }
  // The wake comes after the job, so the next pass already has its symbols.
  EXPECT_EQ(rig.pass().symbols.at(0).name, "pooled");
}

}  // namespace
}  // namespace vessarin::editor::intel
