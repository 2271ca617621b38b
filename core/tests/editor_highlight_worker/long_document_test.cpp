// A long document on the worker: the lines in sight come from a window of
// the rope before any whole parse, the quiet moment's whole parse gives the
// same colours again, and an edit's answer equals a fresh worker's.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "editor/base/rope.hpp"
#include "editor/highlight_worker/highlight_worker.hpp"

namespace vessarin::editor::highlight_worker {
namespace {

std::string long_cpp(std::size_t bytes) {
  std::string out = "#include <string>\n\nnamespace big {\n";
  for (int i = 0; out.size() < bytes; ++i) {
    const std::string n = std::to_string(i);
    out += "// Item " + n + " keeps a value.\n";
    out += "class Item" + n + " {\n public:\n  int get() const { return value_ * " + n + "; }\n";
    out += "  const char* name() const { return \"item " + n + "\"; }\n private:\n  int value_ = 0;\n};\n\n";
  }
  out += "}  // namespace big\n";
  return out;
}

std::vector<std::vector<HighlightSpan>> spans_of(const std::vector<HighlightedLine>& lines) {
  std::vector<std::vector<HighlightSpan>> out;
  for (const HighlightedLine& l : lines) out.push_back(l.spans);
  return out;
}

// Plays one batch: the new text, then the lines from "from" up to but without "to", under the same
// version. The default changed_from of 0 marks the text as changed from its first line.
std::vector<HighlightedLine> ask(HighlightWorkerState& state, const Rope& text, std::uint64_t version,
                                 std::size_t from, std::size_t to, std::size_t changed_from = 0) {
  state.begin_batch();
  state.handle(HighlightUpdate{"", "cpp", text, version, changed_from, true});
  state.handle(HighlightRange{version, from, to});
  return state.serve();
}

TEST(LongDocumentWorker, TheFirstScreenIsColouredBeforeTheWholeParse) {
  const Rope text = Rope::from_utf8(long_cpp(3 * highlight::kWholeParseBytes));
  HighlightWorkerState state;
  const std::vector<HighlightedLine> first = ask(state, text, 1, 0, 60);
  ASSERT_EQ(first.size(), 60u);
  EXPECT_EQ(state.query().whole_parses(), 0u);
  EXPECT_EQ(state.query().window_parses(), 1u);
  bool coloured = false;
  // At least one line must have a span; otherwise the comparison of the two answers below could
  // pass on sixty empty lines.
  for (const HighlightedLine& l : first) coloured |= !l.spans.empty();
  EXPECT_TRUE(coloured);

  // The quiet moment: the whole parse, then the same lines again, unchanged.
  ASSERT_TRUE(state.wants_refinement());
  // The callback that returns true stops the parse. The wish for a refinement outlives it, so the
  // next call can still finish the work.
  EXPECT_TRUE(state.refine([] { return true; }).empty()) << "a parse given up answers nothing";
  const std::vector<HighlightedLine> again = state.refine({});
  // The parse given up counts too: one stopped and one finished make 2.
  EXPECT_EQ(state.query().whole_parses(), 2u);
  EXPECT_FALSE(state.wants_refinement());
  ASSERT_EQ(again.size(), 60u);
  EXPECT_EQ(again[0].version, 1u);
  EXPECT_EQ(spans_of(again), spans_of(first));
}

TEST(LongDocumentWorker, AnEditAnswersAsAFreshWorker) {
  std::string source = long_cpp(2 * highlight::kWholeParseBytes);
  HighlightWorkerState state;
  (void)ask(state, Rope::from_utf8(source), 1, 0, 60);
  (void)state.refine({});
  ASSERT_FALSE(state.wants_refinement());
  // A string opened on line 30 runs over the lines after it.
  const std::size_t at = source.find("int get()", source.find("Item3 "));
  source.insert(at, "\"");
  const Rope edited = Rope::from_utf8(source);
  const std::vector<HighlightedLine> after = ask(state, edited, 2, 0, 60, 30);
  HighlightWorkerState fresh;
  (void)ask(fresh, edited, 1, 0, 60);
  (void)fresh.refine({});
  // The fresh worker meets the edited text as version 1 and refines it, then answers for the same
  // text as version 2, so nothing of the unedited text can reach its colours.
  EXPECT_EQ(spans_of(after), spans_of(ask(fresh, edited, 2, 0, 60)));
}

TEST(LongDocumentWorker, AMinifiedLineCostsOneCutWindowPerRequest) {
  std::string source;
  while (source.size() < 2 * highlight::kWholeParseBytes) source += "var a=function(b){return b+\"x\";};";
  const Rope text = Rope::from_utf8(source);
  HighlightWorkerState state;
  state.begin_batch();
  state.handle(HighlightUpdate{"", "js", text, 1, 0, true});
  state.handle(HighlightRange{1, 0, 1});
  const std::vector<HighlightedLine> got = state.serve();
  ASSERT_EQ(got.size(), 1u);
  ASSERT_FALSE(got[0].spans.empty());
  // The text is ASCII, so a span's end, which counts characters, can be compared with a limit in
  // bytes.
  EXPECT_LE(got[0].spans.back().end, highlight::kCutWindowBytes);
  ASSERT_TRUE(state.query().window().has_value());
  EXPECT_TRUE(state.query().window()->cut);
  // The whole parse is refused for such a line, once.
  EXPECT_TRUE(state.refine({}).empty());
  // The refused parse also ends the wish for one, so later quiet moments do not try it again.
  EXPECT_FALSE(state.wants_refinement());
  EXPECT_EQ(state.query().whole_parses(), 0u);
}

std::string long_markdown(std::size_t lines) {
  std::string out;
  // The counter follows the lines written, and a fence needs it to land on a multiple of 25: 0 and
  // 50 do, while 25 is stepped over from 24 to 26. The last piece may pass the asked count.
  for (std::size_t line = 0; line < lines;) {
    if (line % 25 == 0) {
      out += "```rust\nfn add(a: i32) -> i32 {\n    a + 1 // one\n}\n```\n";
      line += 5;
      continue;
    }
    out += line % 7 == 0 ? "## Section " + std::to_string(line) + "\n" : "Some *text* with `code`.\n\n";
    line += line % 7 == 0 ? 1 : 2;
  }
  return out;
}

TEST(LongDocumentWorker, ALongMarkdownTextIsServedFromItsBeginningThenWhole) {
  const std::string source = long_markdown(8000);
  ASSERT_GT(source.size(), highlight::kInjectedWholeBytes);
  const Rope text = Rope::from_utf8(source);
  HighlightWorkerState state;
  state.begin_batch();
  state.handle(HighlightUpdate{"", "md", text, 1, 0, true});
  state.handle(HighlightRange{1, 0, 60});
  const std::vector<HighlightedLine> first = state.serve();
  ASSERT_EQ(state.mode(), HighlightMode::SyntaxInjections);
  ASSERT_EQ(first.size(), 60u);
  ASSERT_TRUE(state.wants_refinement());
  const std::vector<HighlightedLine> whole = state.refine({});
  EXPECT_FALSE(state.wants_refinement());
  EXPECT_EQ(spans_of(whole), spans_of(first));
  bool coloured = false;
  for (const HighlightedLine& l : first) coloured |= !l.spans.empty();
  EXPECT_TRUE(coloured);
}

}  // namespace
}  // namespace vessarin::editor::highlight_worker
