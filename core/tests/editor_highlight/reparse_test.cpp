/*
 * Checks that highlighting carried through edits ends up the same as highlighting done from
 * nothing. The tests go from the bottom layer up: byte offsets become row and column points, two
 * texts give one edit that uses those points, and a re-parse takes the old tree with its text and
 * hands back the new pair. Each result is moved into the next call, so the steps inside a test
 * depend on their order. The highlighter tests keep one engine alive over many texts, mark it
 * stale before each new text, and compare it with a reference that has no tree to reuse.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "editor/highlight/grammar_queries.hpp"
#include "editor/highlight/query_highlighter.hpp"
#include "editor/highlight/reparse.hpp"
#include "highlight_support.hpp"

namespace vessarin::editor::highlight {
namespace {

using code::TextPoint;

TEST(ByteToPoint, RowsAndByteColumns) {
  // Columns count bytes, not characters: "c" is byte 3 and "é" takes bytes 4 and 5, so the newline
  // at offset 6 is row 1, column 6 - 3 = 3. Offset 9 is the text's size, which is a valid position
  // too.
  const std::string text = "ab\ncé\n\nx";
  struct Case {
    std::size_t offset;
    TextPoint point;
  };
  const Case cases[] = {{0, {0, 0}}, {2, {0, 2}}, {3, {1, 0}}, {4, {1, 1}}, {6, {1, 3}},
                        {7, {2, 0}}, {8, {3, 0}}, {9, {3, 1}}};
  for (const Case& c : cases) EXPECT_EQ(byte_to_point(text, c.offset), c.point) << c.offset;
}

TEST(EditBetween, CoversTheChangedMiddle) {
  struct Case {
    std::string old_text;
    std::string new_text;
    std::uint32_t start, old_end, new_end;
  };
  // The ends are the sizes less the common suffix. For "abc" to "abXc" the prefix is 2 and the
  // suffix "c" is 1, so the old end is 3 - 1 = 2 and the new end is 4 - 1 = 3.
  const Case cases[] = {
      {"abc", "abXc", 2, 2, 3},
      {"abc", "ac", 1, 2, 1},
      {"aaa", "aaaa", 3, 3, 4},  // the suffix may not reach back over the prefix
      {"x\ny", "x\nzy", 2, 2, 3},
      // è (C3 A8) typed before é (C3 A9): the common prefix would end inside
      // é; the edit starts at its first byte.
      {"aé", "aèé", 1, 1, 3},
      // é replaced by è: the shared lead byte is part of the edit.
      {"aéb", "aèb", 1, 3, 3},
  };
  for (const Case& c : cases) {
    code::TextEdit edit = edit_between(c.old_text, c.new_text);
    EXPECT_EQ(edit.start_byte, c.start) << c.old_text << " -> " << c.new_text;
    EXPECT_EQ(edit.old_end_byte, c.old_end) << c.old_text << " -> " << c.new_text;
    EXPECT_EQ(edit.new_end_byte, c.new_end) << c.old_text << " -> " << c.new_text;
    // Start and old end are located in the old text, the new end in the new one, because an
    // inserted or removed newline puts the two ends on different rows.
    EXPECT_EQ(edit.start_point, byte_to_point(c.old_text, c.start));
    EXPECT_EQ(edit.old_end_point, byte_to_point(c.old_text, c.old_end));
    EXPECT_EQ(edit.new_end_point, byte_to_point(c.new_text, c.new_end));
  }
}

TEST(ReparseIncremental, EmptyOldTextParsesAfreshAndEqualTextKeepsTheTree) {
  auto parser = code::Parser::create(code::Grammar::Rust);
  ASSERT_TRUE(parser.ok());
  Reparsed first = reparse_incremental(*parser, {}, "", "fn a() {}");
  ASSERT_FALSE(first.tree.empty());
  code::SyntaxNode root = first.tree.root();
  Reparsed same = reparse_incremental(*parser, std::move(first.tree), first.text, "fn a() {}");
  EXPECT_EQ(same.tree.root().start_byte(), root.start_byte());
  // Clearing the text still yields a tree, one whose root ends at byte 0. That differs from the
  // empty tree of a parse that was given up.
  Reparsed cleared = reparse_incremental(*parser, std::move(same.tree), same.text, "");
  ASSERT_FALSE(cleared.tree.empty());
  EXPECT_EQ(cleared.tree.root().end_byte(), 0u);
  Reparsed typed = reparse_incremental(*parser, std::move(cleared.tree), cleared.text, "fn b() {}");
  EXPECT_FALSE(typed.tree.root().has_error());
  EXPECT_EQ(typed.text, "fn b() {}");
}

// A parse that yields no tree leaves no tree, from scratch or from an old
// tree; the next parse starts afresh from its own text (the parser does not
// resume the one given up, which had another text).
TEST(ReparseIncremental, AParseThatYieldsNoTreeLeavesNone) {
  auto parser = code::Parser::create(code::Grammar::Rust);
  ASSERT_TRUE(parser.ok());
  std::string text;
  // The text must be long enough for the parser to ask the callback before it finishes, or the
  // first parse would return a tree.
  for (int i = 0; i < 40; ++i) text += "fn f" + std::to_string(i) + "() { let x = " + std::to_string(i) + "; }\n";
  bool give_up = true;
  // The lambda reads the flag by reference, so flipping it switches later parses without setting
  // the callback again.
  parser->set_give_up([&] { return give_up; });

  Reparsed fresh = reparse_incremental(*parser, {}, "", text);
  EXPECT_TRUE(fresh.tree.empty());
  // The new text comes back even without a tree, so the pair can be passed on to the next call as
  // it is.
  EXPECT_EQ(fresh.text, text);

  give_up = false;
  Reparsed whole = reparse_incremental(*parser, {}, "", text);
  ASSERT_FALSE(whole.tree.empty());
  give_up = true;
  Reparsed edited = reparse_incremental(*parser, std::move(whole.tree), whole.text, text + "fn g() {}\n");
  EXPECT_TRUE(edited.tree.empty());

  give_up = false;
  const std::string other = "struct S { a: u8 }\n";
  Reparsed again = reparse_incremental(*parser, std::move(edited.tree), edited.text, other);
  ASSERT_FALSE(again.tree.empty());
  // A root that ends at the size of the short text shows that nothing of the longer, abandoned one
  // was carried over.
  EXPECT_EQ(again.tree.root().end_byte(), other.size());
  EXPECT_FALSE(again.tree.root().has_error());
  EXPECT_EQ(again.tree.root().kind(), "source_file");
}

TEST(QueryHighlighterEdits, DeleteAllThenTypeAndMultiByteNeighbours) {
  const GrammarHighlights rust = *grammar_highlight_query("rust");
  QueryHighlighter engine;
  engine.set_grammar(rust);
  // The step from "èé" to "èè" changes a single byte, A9 to A8, inside a two-byte character, and
  // "→" then brings in a three-byte one. The empty step makes the next text start without old
  // content.
  const std::vector<std::string> steps = {
      "fn a() { let s = \"é\"; }", "", "f", "fn b() { let s = \"é\"; }", "fn b() { let s = \"èé\"; }",
      "fn b() { let s = \"èè\"; }", "fn b() { let s = \"è→è\"; } // ü"};
  for (const std::string& text : steps) {
    engine.mark_stale();
    EXPECT_EQ(test::highlight_all(engine, text), test::highlight_fresh(rust, text)) << text;
  }
}

// Fixtures long enough for edits to land in many kinds of nodes.
constexpr std::string_view kCpp = R"(#include <vector>
namespace demo {
// A small class.
template <typename T>
class Stack {
 public:
  void push(const T& v) { items_.push_back(v); }
  bool empty() const noexcept { return items_.empty(); }
 private:
  std::vector<T> items_;
};
}  // namespace demo
int main() {
  demo::Stack<int> s;
  s.push(42);
  auto text = "done\n";
  return s.empty() ? 1 : 0;
}
)";

constexpr std::string_view kTypeScript = R"(// Shapes.
interface Shape { area(): number; name?: string }
export class Circle implements Shape {
  constructor(private readonly r: number) {}
  area(): number { return Math.PI * this.r ** 2; }
}
const shapes: Shape[] = [new Circle(1), new Circle(2.5)];
function total(list: Shape[]): number {
  return list.reduce((sum, s) => sum + s.area(), 0);
}
console.log(`total ${total(shapes)}`);
)";

constexpr std::string_view kPython = R"(import os
from typing import List


class Walker:
    """Walks a folder."""

    def __init__(self, root: str) -> None:
        self.root = root

    def files(self) -> List[str]:
        out = []
        for name in os.listdir(self.root):
            if not name.startswith("."):
                out.append(f"{self.root}/{name}")
        return out  # done


print(Walker(".").files())
)";

// Random insertions, deletions and replacements at character boundaries;
// after each, the incrementally kept tree highlights exactly like a fresh one.
TEST(QueryHighlighterEdits, IncrementalEqualsFreshOverRandomEdits) {
  struct Fixture {
    std::string_view language;
    std::string_view text;
  };
  const Fixture fixtures[] = {{"cpp", kCpp}, {"ts", kTypeScript}, {"py", kPython}};
  // Quotes, backticks and comment marks can change the meaning of everything after them, so a
  // small edit may recolour distant lines. The accented letters and the arrow keep multi-byte
  // characters next to later edits.
  const std::vector<std::string> pieces = {"a", "x1", " ", "\n", "(", ")", "{", "}", "\"", "'", "/*", "*/", "//",
                                           "#", ";", ":", "é", "→", "è", "def ", "class ", "return ", "\\n", "`",
                                           "    ", "0x1F", "<", ">", "=", "::"};
  // The fixed seed repeats the same edits with one standard library, though another may map the
  // draws differently. All fixtures share the generator, so a change to one alters the edits of
  // those after it.
  std::mt19937 rng(90);
  for (const Fixture& fixture : fixtures) {
    SCOPED_TRACE(std::string(fixture.language));
    const GrammarHighlights grammar = *grammar_highlight_query(fixture.language);
    QueryHighlighter incremental;
    incremental.set_grammar(grammar);
    QueryHighlighter fresh;
    fresh.set_grammar(grammar);
    std::string text(fixture.text);
    // Gives the engine a tree of the unedited fixture, so that step 0 already starts from an old
    // tree.
    test::highlight_all(incremental, text);
    for (int step = 0; step < 2000; ++step) {
      // A character boundary at random.
      auto boundary = [&](std::size_t limit) {
        // The limit is included, so the position may be the end of the text. A draw that lands on
        // the second byte of "é" moves on past it, as bytes of the form 10xxxxxx never start a
        // character.
        std::size_t at = std::uniform_int_distribution<std::size_t>(0, limit)(rng);
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
        return at;
      };
      std::size_t at = boundary(text.size());
      int kind = std::uniform_int_distribution<int>(0, 2)(rng);
      // Kind 0 inserts, 1 deletes and 2 replaces. At the end of the text there is nothing to
      // delete, so kind 2 only inserts there.
      if (kind != 0 && at < text.size()) {  // delete (and maybe replace) up to 8 bytes
        std::size_t end = std::min(text.size(), at + std::uniform_int_distribution<std::size_t>(1, 8)(rng));
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        text.erase(at, end - at);
      }
      // Below 200 bytes a deletion also inserts a piece, which keeps the text from shrinking away
      // over the 2000 accumulating steps.
      if (kind != 1 || text.size() < 200) {
        text.insert(at, pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(rng)]);
      }
      incremental.mark_stale();
      HighlightedLines got = test::highlight_all(incremental, text);
      // The reference parses from scratch: a text that follows an empty one
      // never reuses a tree (and the query stays compiled).
      fresh.mark_stale();
      fresh.highlight_lines("", 0, 1);
      fresh.mark_stale();
      HighlightedLines want = test::highlight_all(fresh, text);
      // The first mismatch ends the whole test, later fixtures included; the trace names the
      // language.
      ASSERT_EQ(got, want) << "after step " << step << ", text:\n" << text;
    }
  }
}

}  // namespace
}  // namespace vessarin::editor::highlight
