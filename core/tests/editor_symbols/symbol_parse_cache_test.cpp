// The kept parses of documents read for symbols: a reading after an edit
// starts from the old tree and finds what a fresh reading finds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/symbols/tree_symbols.hpp"

namespace vessarin::editor::symbols {
namespace {

std::string rust_items(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    out += "pub struct Item" + n + " { value: i64 }\n\nfn helper" + n + "(x: i64) -> i64 { x }\n\n";
  }
  return out;
}

TEST(SymbolParseCache, AnEditIsReadFromTheOldTreeAsAFreshParseReadsIt) {
  SymbolParseCache cache;
  std::string text = rust_items(400);
  EXPECT_EQ(cache.extract("src/a.rs", "rs", "src/a.rs", text, 200), extract_symbols("rs", "src/a.rs", text, 200));
  EXPECT_EQ(cache.fresh_parses(), 1u);
  // A rename near the top, and a new function at the end.
  text.replace(text.find("Item1 "), 5, "Renamed1");
  text += "fn appended() {}\n";
  const std::vector<EditorSymbol> after = cache.extract("src/a.rs", "rs", "src/a.rs", text, 1000);
  EXPECT_EQ(cache.incremental_parses(), 1u);
  EXPECT_EQ(cache.fresh_parses(), 1u);
  EXPECT_EQ(after, extract_symbols("rs", "src/a.rs", text, 1000));
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.back().name, "appended");
  // Only the first `max` symbols are read.
  EXPECT_EQ(cache.extract("src/a.rs", "rs", "src/a.rs", text, 3).size(), 3u);
}

TEST(SymbolParseCache, KeepsAFewDocumentsAndReadsEachByItsOwnGrammar) {
  SymbolParseCache cache(2);
  (void)cache.extract("a.rs", "rs", "a.rs", rust_items(3), 200);
  (void)cache.extract("b.py", "py", "b.py", "def one():\n    pass\n", 200);
  (void)cache.extract("c.go", "go", "c.go", "package c\nfunc Two() {}\n", 200);
  EXPECT_EQ(cache.size(), 2u);
  // The same key in another language starts afresh with that grammar.
  const std::vector<EditorSymbol> py = cache.extract("c.go", "py", "c.go", "def three():\n    pass\n", 200);
  ASSERT_EQ(py.size(), 1u);
  EXPECT_EQ(py[0].name, "three");
  EXPECT_EQ(cache.fresh_parses(), 4u);
  // Over the size limit: nothing read, as `extract_symbols`.
  EXPECT_TRUE(cache.extract("big.rs", "rs", "big.rs", std::string(kMaxSymbolTextBytes + 1, ' '), 200).empty());
}

}  // namespace
}  // namespace vessarin::editor::symbols
