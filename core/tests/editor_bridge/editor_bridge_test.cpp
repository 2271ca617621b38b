/*
 * Exercises the bridge that answers queries about diagnostics, symbols and navigation from a
 * snapshot the editor publishes. Most tests fill a snapshot, publish it through the shared object
 * and query the bridge, which reads that same object. They check filtering, limits, the error
 * texts while no answer can be given, recovery after a failed writer, and queries that run during
 * replacement. The last test covers the holder through which a bridge is handed out.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "editor_bridge/editor_intelligence.hpp"

namespace vessarin::editor_bridge {
namespace {

EditorDiagnostic diag(std::string path, std::string message) {
  EditorDiagnostic d;
  d.path = std::move(path);
  d.message = std::move(message);
  d.start_line = 1;
  d.start_column = 1;
  d.end_line = 1;
  d.end_column = 5;
  return d;
}

EditorLocation loc(std::string path, std::string name) {
  EditorLocation l;
  l.path = std::move(path);
  l.name = std::move(name);
  l.start = {1, 1};
  l.end = {1, 10};
  return l;
}

// Builds a navigation entry whose range runs from sl:sc to el:ec. The two counts set how many
// numbered definitions and references it carries, so tests can go past a limit or leave a list
// empty.
NavigationEntry entry(std::string path, std::uint32_t sl, std::uint32_t sc, std::uint32_t el, std::uint32_t ec,
                      std::size_t n_defs = 1, std::size_t n_refs = 1) {
  NavigationEntry e;
  e.path = std::move(path);
  e.start_line = sl;
  e.start_column = sc;
  e.end_line = el;
  e.end_column = ec;
  for (std::size_t i = 0; i < n_defs; ++i) e.definitions.push_back(loc("def.rs", "d" + std::to_string(i)));
  for (std::size_t i = 0; i < n_refs; ++i) e.references.push_back(loc("ref.rs", "r" + std::to_string(i)));
  return e;
}

// The bridge is built from shared, so shared must stay declared first: members are initialised in
// the order of their declaration.
struct Fixture {
  std::shared_ptr<SharedEditorSnapshot> shared = std::make_shared<SharedEditorSnapshot>();
  EditorIntelligenceBridge bridge{shared};

  void publish(EditorIntelligenceSnapshot s) { shared->publish(std::move(s)); }
  // A snapshot that counts as ready but holds no records. Tests add their own, or clear a flag to
  // see a query refused.
  static EditorIntelligenceSnapshot ready() {
    EditorIntelligenceSnapshot s;
    s.ready = true;
    s.diagnostics_included = true;
    s.symbols_included = true;
    return s;
  }
};

TEST(EditorCountLimit, ZeroReadsAsOneAndTheCapIsTwoHundred) {
  EXPECT_EQ(editor_count_limit(0), 1u);
  EXPECT_EQ(editor_count_limit(1), 1u);
  EXPECT_EQ(editor_count_limit(200), 200u);
  EXPECT_EQ(editor_count_limit(201), 200u);
  EXPECT_EQ(editor_count_limit(1000), 200u);
  // Minus one becomes the largest std::size_t, which the cap still brings down to 200.
  EXPECT_EQ(editor_count_limit(static_cast<std::size_t>(-1)), 200u);
}

// Backslashes read as slashes and leading "./" parts are dropped on either side. The filter must
// then equal the record or its last whole components: "main.txt" fits "src/main.txt", but
// "ain.txt" doesn't, and a filter longer than the record fails. Case matters, and a missing or
// blank filter lets every record through.
TEST(EditorPathMatches, SuffixOnAComponentBoundaryAfterNormalising) {
  struct Case {
    const char* record;
    std::optional<std::string_view> filter;
    bool matches;
  };
  const Case cases[] = {
      {"./src/main.txt", "src\\main.txt", true},
      {"pkg/app/src/main.txt", "src\\main.txt", true},
      {"xsrc/main.txt", "src\\main.txt", false},
      {"Src/Main.txt", "src\\main.txt", false},
      {"src/main.txt", "./././src/main.txt", true},
      {"a\\b\\c.rs", "b/c.rs", true},
      {"src/main.txt", "main.txt", true},
      {"src/main.txt", "ain.txt", false},
      {"main.txt", "src/main.txt", false},
      {"anything", std::nullopt, true},
      {"anything", "", true},
      {"anything", "  \t", true},
      {"src/\xff.rs", "\xfe.rs", true},  // both invalid bytes read as U+FFFD
  };
  for (const Case& c : cases) {
    // Names the failing row. The filter may be absent, so it is tested before being dereferenced.
    SCOPED_TRACE(std::string(c.record) + " ~ " + (c.filter ? std::string(*c.filter) : "(none)"));
    EXPECT_EQ(editor_path_matches(c.record, c.filter), c.matches);
  }
}

TEST(EditorBridgeDiagnostics, FilteredInStoredOrderAndBoundedByTheLimit) {
  Fixture f;
  auto s = Fixture::ready();
  for (int i = 0; i < 250; ++i) s.diagnostics.push_back(diag("src/main.txt", "m" + std::to_string(i)));
  s.diagnostics.push_back(diag("other/file.txt", "elsewhere"));
  f.publish(s);

  // A limit of 0 reads as 1, so the first of 250 matches comes back and the answer is marked as
  // truncated.
  auto one = f.bridge.diagnostics("src\\main.txt", 0);
  ASSERT_FALSE(one.failed);
  ASSERT_EQ(one.items.size(), 1u);
  EXPECT_EQ(one.items[0].message, "m0");
  EXPECT_TRUE(one.truncated);

  auto many = f.bridge.diagnostics(std::nullopt, 1000);
  EXPECT_EQ(many.items.size(), 200u);
  EXPECT_TRUE(many.truncated);

  // The only match is stored last, behind 250 others, and is still found with a limit of 5. The
  // path filter therefore applies before the limit counts.
  auto exact = f.bridge.diagnostics("file.txt", 5);
  ASSERT_EQ(exact.items.size(), 1u);
  EXPECT_FALSE(exact.truncated);
  EXPECT_EQ(exact.items[0].message, "elsewhere");
}

TEST(EditorBridgeSymbols, QueryIsTrimmedAndCaseInsensitive) {
  Fixture f;
  auto s = Fixture::ready();
  for (const char* name : {"parse_args", "Parser", "render", "reparse"}) s.symbols.push_back(loc("src/lib.rs", name));
  s.symbols.push_back(loc("tests/x.rs", "parse_test"));
  f.publish(s);

  auto hits = f.bridge.symbols(std::nullopt, "  Parse \t", 50);
  ASSERT_FALSE(hits.failed);
  std::vector<std::string> names;
  for (const auto& l : hits.items) names.push_back(l.name);
  EXPECT_EQ(names, (std::vector<std::string>{"parse_args", "Parser", "reparse", "parse_test"}));

  // Three symbols of lib.rs contain "parse", so a limit of 2 cuts one off. The blank query below
  // acts as no query and returns the four symbols of that file, including "render".
  auto in_lib = f.bridge.symbols("lib.rs", "parse", 2);
  EXPECT_EQ(in_lib.items.size(), 2u);
  EXPECT_TRUE(in_lib.truncated);

  auto blank_query = f.bridge.symbols("src/lib.rs", "   ", 200);
  EXPECT_EQ(blank_query.items.size(), 4u);
  EXPECT_FALSE(blank_query.truncated);
}

TEST(EditorBridgeNavigation, ThePositionMustLieInsideTheEntrysRange) {
  Fixture f;
  auto s = Fixture::ready();
  s.navigation.push_back(entry("src/a.rs", 10, 5, 10, 9, 1, 0));
  s.navigation.push_back(entry("src/a.rs", 20, 1, 22, 0, 3, 300));
  f.publish(s);

  // On the start line, before the start column: no match.
  auto before = f.bridge.definition("src/a.rs", 10, 4, 10);
  EXPECT_TRUE(before.failed);
  EXPECT_EQ(before.error, std::string(kNoNavigationResult));
  EXPECT_FALSE(f.bridge.definition("src/a.rs", 10, 5, 10).failed);
  // The end column is inclusive: 9 still matches and 10 does not.
  EXPECT_FALSE(f.bridge.definition("src/a.rs", 10, 9, 10).failed);
  EXPECT_TRUE(f.bridge.definition("src/a.rs", 10, 10, 10).failed);
  // Column 0 on the start line matches an entry that starts at column 1; an
  // end column of 0 reads as 1.
  auto col0 = f.bridge.definition("./src/a.rs", 20, 0, 2);
  ASSERT_FALSE(col0.failed);
  EXPECT_EQ(col0.results.size(), 2u);
  EXPECT_TRUE(col0.truncated);
  ASSERT_TRUE(col0.entry.has_value());
  EXPECT_EQ(col0.entry->start_line, 20u);
  EXPECT_FALSE(f.bridge.definition("src/a.rs", 22, 1, 2).failed);
  EXPECT_TRUE(f.bridge.definition("src/a.rs", 22, 2, 2).failed);

  // The entry holds 300 references and the requested 1000 is capped, so 200 come back with the
  // truncation mark.
  auto refs = f.bridge.references("a.rs", 21, 7, 1000);
  EXPECT_EQ(refs.results.size(), 200u);
  EXPECT_TRUE(refs.truncated);
  EXPECT_TRUE(f.bridge.references("b.rs", 21, 7, 10).failed);
}

TEST(EditorBridge, NotReadyUsesTheStatusTextOrTheGenericOnes) {
  Fixture f;
  // Nothing has been published yet, so the generic text for each kind of query appears. Both
  // navigation queries share one.
  EXPECT_EQ(f.bridge.diagnostics(std::nullopt, 10).error, std::string(kDiagnosticsUnavailable));
  EXPECT_EQ(f.bridge.symbols(std::nullopt, std::nullopt, 10).error, std::string(kSymbolsUnavailable));
  EXPECT_EQ(f.bridge.definition("a", 1, 1, 10).error, std::string(kNavigationUnavailable));
  EXPECT_EQ(f.bridge.references("a", 1, 1, 10).error, std::string(kNavigationUnavailable));

  // ready keeps its default here. The status text replaces the generic ones for all four queries,
  // and the stored diagnostic is not handed out.
  EditorIntelligenceSnapshot s;
  s.status = "rust-analyzer is starting";
  s.diagnostics.push_back(diag("a", "x"));
  f.publish(s);
  for (const auto& error : {f.bridge.diagnostics(std::nullopt, 10).error, f.bridge.symbols(std::nullopt, "x", 10).error,
                            f.bridge.definition("a", 1, 1, 10).error, f.bridge.references("a", 1, 1, 10).error}) {
    EXPECT_EQ(error, std::string("rust-analyzer is starting"));
  }

  // Ready, but without diagnostics or navigation entries.
  auto ready = Fixture::ready();
  // Diagnostics can be refused on their own while the snapshot is ready. References fail here for
  // want of navigation entries, whereas an empty symbol list is still a successful answer.
  ready.diagnostics_included = false;
  f.publish(ready);
  EXPECT_TRUE(f.bridge.diagnostics(std::nullopt, 10).failed);
  EXPECT_TRUE(f.bridge.references("a", 1, 1, 10).failed);
  EXPECT_FALSE(f.bridge.symbols(std::nullopt, std::nullopt, 10).failed);
}

TEST(EditorBridge, AFailedWriterPoisonsTheSnapshotUntilAWholeOneIsPublished) {
  Fixture f;
  f.publish(Fixture::ready());
  // The callback changes the snapshot and then throws. update turns the exception into a failed
  // Status and marks the snapshot as poisoned, so none of the four queries serves the half-written
  // state.
  const Status st = f.shared->update([](EditorIntelligenceSnapshot& s) {
    s.diagnostics.push_back(diag("half", "written"));
    throw std::runtime_error("language server vanished");
  });
  EXPECT_FALSE(st.ok());
  EXPECT_TRUE(f.shared->poisoned());
  for (const auto& error : {f.bridge.diagnostics(std::nullopt, 10).error, f.bridge.symbols(std::nullopt, "x", 10).error,
                            f.bridge.definition("a", 1, 1, 10).error, f.bridge.references("a", 1, 1, 10).error}) {
    EXPECT_EQ(error, std::string(kSnapshotLocked));
  }
  // Publishing replaces the whole snapshot, which is what clears the poisoned mark.
  f.publish(Fixture::ready());
  EXPECT_FALSE(f.bridge.diagnostics(std::nullopt, 10).failed);
}

TEST(EditorBridge, AnswersAreCopiesThatOutliveTheSnapshot) {
  Fixture f;
  auto s = Fixture::ready();
  s.symbols.push_back(loc("a.rs", "kept"));
  f.publish(s);
  auto answer = f.bridge.symbols(std::nullopt, std::nullopt, 10);
  // Replaces the snapshot the answer was taken from. The answer must still hold its own strings
  // afterwards.
  f.publish(EditorIntelligenceSnapshot{});
  ASSERT_EQ(answer.items.size(), 1u);
  EXPECT_EQ(answer.items[0].name, "kept");
}

TEST(EditorBridge, QueriesRunWhileTheEditorReplacesTheSnapshot) {
  Fixture f;
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop.load(); ++i) {
      auto s = Fixture::ready();
      // All 20 symbols of a round share one name, so an answer mixing two rounds would show
      // differing names or another count.
      for (int k = 0; k < 20; ++k) s.symbols.push_back(loc("a.rs", "s" + std::to_string(i)));
      f.publish(std::move(s));
    }
  });
  for (int i = 0; i < 2000; ++i) {
    auto answer = f.bridge.symbols(std::nullopt, std::nullopt, 200);
    // Until the writer's first publish the bridge has nothing ready and answers with a failure,
    // which is no error here.
    if (answer.failed) continue;
    ASSERT_EQ(answer.items.size(), 20u);
    for (const auto& l : answer.items) ASSERT_EQ(l.name, answer.items[0].name);  // one whole snapshot
  }
  // Ends the writer's loop; joining first would wait forever.
  stop = true;
  writer.join();
}

TEST(EditorIntelligenceHolder, AbsentUntilTheWindowPublishesABridge) {
  EditorIntelligenceHolder holder;
  EXPECT_EQ(holder.current(), nullptr);
  auto bridge = std::make_shared<EditorIntelligenceBridge>(std::make_shared<SharedEditorSnapshot>());
  holder.publish(bridge);
  EXPECT_EQ(holder.current(), bridge);
  // Another holder (another engine) is not affected.
  EditorIntelligenceHolder other;
  EXPECT_EQ(other.current(), nullptr);
  // Publishing null withdraws the bridge, after which current returns null as it did at the start.
  holder.publish(nullptr);
  EXPECT_EQ(holder.current(), nullptr);
}

}  // namespace
}  // namespace vessarin::editor_bridge
