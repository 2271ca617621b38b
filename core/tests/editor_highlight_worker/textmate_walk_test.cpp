/*
 * Checks the line-by-line colouring by TextMate grammars, mostly through the worker's state and in
 * the last test on the engine alone. An update hands over text, language, first changed line and
 * brightness; a range request then walks the lines and leaves a checkpoint every hundred lines.
 * Later walks start from the nearest checkpoint that is left, so the tests read the checkpoints
 * and the start of the last walk to see what an edit, a brightness switch or a grammar change
 * threw away. The state lives across batches, so the order of updates and requests in a test
 * matters.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "editor/base/rope.hpp"
#include "editor/highlight/highlight_names.hpp"
#include "editor/highlight_worker/highlight_worker.hpp"
#include "editor/highlight_worker/textmate_engine.hpp"

namespace vessarin::editor::highlight_worker {
namespace {

using highlight::Rgba;

HighlightRequest tm_update(std::uint64_t version, const std::string& text, std::string language,
                           std::size_t from_line = 0, bool dark = true) {
  return HighlightUpdate{"", std::move(language), Rope::from_utf8(text), version, from_line, dark};
}

// The text comes from an earlier update and stays in the state across begin_batch(); the version
// must be the one that update carried.
std::vector<HighlightedLine> tm_serve(HighlightWorkerState& state, std::uint64_t version, std::size_t from,
                                      std::size_t to) {
  state.begin_batch();
  state.handle(HighlightRange{version, from, to});
  return state.serve();
}

// Checks that the spans cover [0, length) without gaps or overlaps.
void tm_expect_covering(const HighlightedLine& line, std::size_t length) {
  // The column where the next span must start. A line of length 0 passes with no spans at all.
  std::uint32_t at = 0;
  for (const HighlightSpan& span : line.spans) {
    EXPECT_EQ(span.start, at) << "line " << line.line;
    EXPECT_LT(span.start, span.end) << "line " << line.line;
    at = span.end;
  }
  EXPECT_EQ(at, length) << "line " << line.line;
}

Rgba tm_color_at(const HighlightedLine& line, std::uint32_t column) {
  for (const HighlightSpan& span : line.spans) {
    if (span.start <= column && column < span.end) return span.color;
  }
  return Rgba{0, 0, 0, 0};
}

std::string tm_java_lines(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += i % 7 == 0 ? "/* block\n" : i % 7 == 1 ? "   still comment */ public int x = 1;\n"
                                                      : "    return \"s\" + 42; // note\n";
  }
  return text;
}

TEST(TextMateWalk, JavaKeywordsTakeTheKeywordColourAndCrlfIsInNoSpan) {
  HighlightWorkerState state;
  // "é" is two bytes and one character: spans count characters.
  state.handle(tm_update(1, "public class Ü {}\r\nint é = 1;\r\nreturn\r", "java"));
  EXPECT_EQ(state.mode(), HighlightMode::TextMateGrammar);
  EXPECT_EQ(state.textmate().grammar_name(), "java");
  const std::vector<HighlightedLine> lines = tm_serve(state, 1, 0, 3);
  ASSERT_EQ(lines.size(), 3u);
  // "public class Ü {}" is 17 characters and 18 bytes. Neither a "\r\n" nor the lone "\r" at the
  // end of the text is counted.
  tm_expect_covering(lines[0], 17);
  tm_expect_covering(lines[1], 10);
  tm_expect_covering(lines[2], 6);
  const Rgba keyword = *highlight::highlight_color("keyword", true);
  EXPECT_EQ(keyword, Rgba::rgb(0x569CD6));
  EXPECT_EQ(tm_color_at(lines[0], 0), keyword);
  EXPECT_EQ(tm_color_at(lines[0], 7), keyword);
  EXPECT_EQ(tm_color_at(lines[1], 0), keyword);
  // Counted in characters the digit 1 is at column 8; counted in bytes it would be at 9.
  EXPECT_EQ(tm_color_at(lines[1], 8), *highlight::highlight_color("number", true));
  EXPECT_EQ(tm_color_at(lines[2], 0), keyword);
}

TEST(TextMateWalk, CheckpointsEveryHundredLinesAndARangeStartsFromTheNearest) {
  HighlightWorkerState state;
  state.handle(tm_update(1, tm_java_lines(10000), "java"));
  const std::vector<HighlightedLine> all = tm_serve(state, 1, 0, 10001);
  ASSERT_EQ(all.size(), 10001u);
  const std::vector<TextMateCheckpoint>& cps = state.textmate().checkpoints();
  // The text ends in "\n": 10,001 lines, checkpoints 0 to 10,000.
  ASSERT_EQ(cps.size(), 101u);
  for (std::size_t i = 0; i < cps.size(); ++i) EXPECT_EQ(cps[i].line, i * 100);

  // The middle of the file: from checkpoint 5000, not from line 0.
  const std::vector<HighlightedLine> middle = tm_serve(state, 1, 5050, 5060);
  ASSERT_EQ(middle.size(), 10u);
  EXPECT_EQ(state.textmate().last_walk_start(), 5000u);
  EXPECT_EQ(state.textmate().last_walk_lines(), 60u);
  for (std::size_t i = 0; i < middle.size(); ++i) EXPECT_EQ(middle[i].spans, all[5050 + i].spans);
  // Walking the same stretch again adds no second checkpoint for a line.
  (void)tm_serve(state, 1, 4990, 5210);
  EXPECT_EQ(state.textmate().checkpoints().size(), 101u);

  // An edit at line 5,000 drops the checkpoints from there on.
  state.begin_batch();
  state.handle(tm_update(2, tm_java_lines(10000), "java", 5000));
  // Checkpoints 0 to 4,900 stay; the one at 5,000 goes with the edited line.
  EXPECT_EQ(state.textmate().checkpoints().size(), 50u);
  (void)tm_serve(state, 2, 5100, 5120);
  EXPECT_EQ(state.textmate().last_walk_start(), 4900u);
  EXPECT_EQ(state.textmate().checkpoints().back().line, 5100u);
}

TEST(TextMateWalk, ABrightnessSwitchRecoloursFromLineZero) {
  HighlightWorkerState state;
  state.handle(tm_update(1, tm_java_lines(300), "java"));
  (void)tm_serve(state, 1, 0, 300);
  EXPECT_EQ(state.textmate().checkpoints().size(), 3u);
  state.begin_batch();
  state.handle(tm_update(2, tm_java_lines(300), "java", 0, false));
  EXPECT_TRUE(state.textmate().checkpoints().empty());
  const std::vector<HighlightedLine> light = tm_serve(state, 2, 246, 248);
  EXPECT_EQ(state.textmate().last_walk_start(), 0u);
  ASSERT_EQ(light.size(), 2u);
  // Line 246 ("   still comment */ public ...") in the light colours.
  EXPECT_EQ(tm_color_at(light[0], 20), *highlight::highlight_color("keyword", false));
  EXPECT_EQ(tm_color_at(light[0], 0), *highlight::highlight_color("comment", false));
}

TEST(TextMateWalk, AGrammarChangeDropsTheCheckpointsAndPlainLanguagesStayPlain) {
  HighlightWorkerState state;
  state.handle(tm_update(1, tm_java_lines(250), "java"));
  (void)tm_serve(state, 1, 0, 250);
  EXPECT_EQ(state.textmate().checkpoints().size(), 3u);
  state.begin_batch();
  state.handle(tm_update(2, "x = 1\n", "xyz"));
  EXPECT_EQ(state.textmate().grammar_name(), "Plain Text");
  EXPECT_TRUE(state.textmate().checkpoints().empty());
  const std::vector<HighlightedLine> lines = tm_serve(state, 2, 0, 2);
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_EQ(lines[0].spans.size(), 1u);
  EXPECT_EQ(lines[0].spans[0].color, highlight::kDefaultTextDark);
  // The line after the last newline is empty and gets no span, rather than one of length 0.
  EXPECT_TRUE(lines[1].spans.empty());
  // A Makefile's key is empty: plain text as well.
  state.begin_batch();
  state.handle(tm_update(3, "all:\n\techo\n", ""));
  EXPECT_EQ(state.textmate().grammar_name(), "Plain Text");
}

TEST(TextMateWalk, AMegabyteLineIsAParseErrorInTheOpenScopesColour) {
  HighlightWorkerState state;
  // At four characters a word this makes 262,144 keywords in one line.
  std::string words;
  while (words.size() < (1u << 20)) words += "int ";
  state.handle(tm_update(1, "class A {\n" + words + "\nint b;\n", "java"));
  const std::vector<HighlightedLine> lines = tm_serve(state, 1, 0, 3);
  ASSERT_EQ(lines.size(), 3u);
  // Every keyword is a match of its own: far past the line's budget, so
  // the line is one span and the next line goes on from the state before it.
  ASSERT_EQ(lines[1].spans.size(), 1u);
  tm_expect_covering(lines[1], words.size());
  EXPECT_EQ(tm_color_at(lines[2], 0), *highlight::highlight_color("keyword", true));
}

TEST(TextMateWalk, ColoursComeFromTheInnermostNamedScopeAtAnyDepth) {
  // A small grammar with three rules: parens that nest through $self, strings with digits inside,
  // and bare numbers. Nothing gives meta.paren a colour, so what it alone covers takes the default
  // text colour.
  const textmate::GrammarSet set(
      {textmate::GrammarEntry{"deep", "source.deep", {"deep"}}},
      {R"j({"scopeName":"source.deep","patterns":[
        {"begin":"\\(","end":"\\)","name":"meta.paren","patterns":[{"include":"$self"}]},
        {"begin":"\"","end":"\"","name":"string.quoted","patterns":[{"match":"\\d","name":"constant.numeric"}]},
        {"match":"\\d+","name":"constant.numeric"}]})j"});
  TextMateEngine engine(set);
  engine.select_language("deep");
  // Twenty thousand open parens, one a line: the scope stack of the last
  // line is that deep.
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "(\n";
  text += "1 \"a2\" x\n";
  const Rope rope = Rope::from_utf8(text);
  const highlight::HighlightedLines lines = engine.walk(rope, 0, 20002);
  ASSERT_EQ(lines.size(), 20002u);
  // The engine answers with bare spans; this wraps them for the helpers above, which take a
  // worker's line.
  auto as_line = [](const std::vector<highlight::HighlightSpan>& spans, std::size_t n) {
    HighlightedLine line;
    line.spans = spans;
    line.line = n;
    return line;
  };
  const HighlightedLine last = as_line(lines[20000], 20000);
  tm_expect_covering(last, 8);
  const Rgba number = *highlight::highlight_color("number", true);
  const Rgba string = *highlight::highlight_color("string", true);
  EXPECT_EQ(tm_color_at(last, 0), number);
  EXPECT_EQ(tm_color_at(last, 1), highlight::kDefaultTextDark);
  EXPECT_EQ(tm_color_at(last, 2), string);
  EXPECT_EQ(tm_color_at(last, 4), number);  // a digit inside the string
  EXPECT_EQ(tm_color_at(last, 5), string);
  EXPECT_EQ(tm_color_at(last, 7), highlight::kDefaultTextDark);
  EXPECT_EQ(tm_color_at(as_line(lines[19999], 19999), 0), highlight::kDefaultTextDark);
  // The light palette after a brightness change, from line 0 again.
  engine.set_dark(false);
  const highlight::HighlightedLines light = engine.walk(rope, 20000, 20001);
  ASSERT_EQ(light.size(), 1u);
  EXPECT_EQ(engine.last_walk_start(), 0u);
  EXPECT_EQ(tm_color_at(as_line(light[0], 20000), 0), *highlight::highlight_color("number", false));
}

}  // namespace
}  // namespace vessarin::editor::highlight_worker
