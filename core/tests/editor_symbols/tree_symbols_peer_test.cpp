// Symbols against tree-sitter's WebAssembly build (web-tree-sitter) run by
// node with the grammar packages' .wasm files: the peer's matches of each
// tags query, read by the symbol rules (the "name" capture, the first
// definition kind or else the last reference kind, names of two characters
// or more, one symbol per name and place with a definition kept), must give
// the symbols extract_symbols gives, in the same order.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "editor/symbols/tree_symbols.hpp"
#include "support/peers.hpp"
#include "support/web_tree_sitter.hpp"

namespace vessarin::editor::symbols {
namespace {

using Json = nlohmann::json;

// One fixture: `language_id` picks the query and the grammar on our side, `wasm` names the grammar
// file the node script loads, and `text` is parsed by both. The views point at string literals, so
// they stay valid for the whole run.
struct TagsCase {
  std::string_view language_id;
  std::string_view wasm;
  std::string_view text;
};

// Results come back from the peer as an array in this order and are paired by index. A text must
// stay ASCII and give four symbols or more, or the test below fails.
const TagsCase kTagsCases[] = {
    {"rs", "tree-sitter-rust/tree-sitter-rust.wasm",
     "mod geo {\n    pub struct Point { pub x: f64 }\n    pub enum Dir { N, S }\n    pub trait Area { fn area(&self) -> f64; }\n"
     "    impl Area for Point { fn area(&self) -> f64 { helper(self.x) } }\n    fn helper(x: f64) -> f64 { x.abs() }\n}\n"
     "macro_rules! twice { ($e:expr) => { $e * 2 } }\nfn main() { let p = geo::Point { x: 1.0 }; p.area(); twice!(3); }\n"},
    {"go", "tree-sitter-go/tree-sitter-go.wasm",
     "package main\n\nimport \"fmt\"\n\ntype Shape interface { Area() float64 }\ntype Rect struct { W, H float64 }\n\n"
     "func (r Rect) Area() float64 { return r.W * r.H }\n\nfunc main() {\n\tvar s Shape = Rect{1, 2}\n\tfmt.Println(s.Area())\n}\n"},
    {"py", "tree-sitter-python/tree-sitter-python.wasm",
     "LIMIT = 10\n\nclass Shape:\n    def area(self):\n        return compute(self)\n\ndef compute(s):\n    return len(str(s))\n\n"
     "print(Shape().area())\n"},
    {"cpp", "tree-sitter-cpp/tree-sitter-cpp.wasm",
     "namespace geo {\nstruct Point { double x; };\nclass Shape {\n public:\n  virtual double area() const;\n};\n"
     "double Shape::area() const { return 0; }\n}\ntypedef int Count;\nint main() { return 0; }\n"},
    {"js", "tree-sitter-javascript/tree-sitter-javascript.wasm",
     "class Shape extends Base {\n  area() { return compute(this); }\n}\nfunction compute(s) { return s.size * 2; }\n"
     "const double = (x) => x * 2;\nlet shape = new Shape();\nshape.area();\nmodule.exports = { compute };\n"},
};

struct Kind {
  lsp::SymbolCategory kind;
  bool is_definition;
};

// Reads the kind word after the prefix, so "definition.method" gives "method", hence a Function
// definition. The prefix "definition." is 11 characters long and the size must exceed that, so the
// bare prefix is no kind. The "name" capture and other captures give nullopt.
std::optional<Kind> kind_of_capture(std::string_view name) {
  if (name.size() > 11 && name.starts_with("definition.")) {
    return Kind{symbol_kind_for(category_for_kind(name.substr(11))), true};
  }
  if (name.size() >= 10 && name.starts_with("reference.")) {
    return Kind{symbol_kind_for(category_for_kind(name.substr(10))), false};
  }
  return std::nullopt;
}

// Counts UTF-8 characters by skipping continuation bytes, whose top bits are 10. The two bytes of
// "é", 0xC3 0xA9, count as one.
std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// Each match is an array of captures, and a capture is itself an array: name, start row, start
// column, end row, end column, text. Rows and columns come zero-based and gain one here. `seen`
// maps a name and its start to its index in `out`, so that a repeat updates the first symbol and
// leaves the order alone.
std::vector<EditorSymbol> read_peer_matches(const Json& matches, std::string_view path) {
  std::vector<EditorSymbol> out;
  std::map<std::tuple<std::string, std::uint64_t, std::uint64_t>, std::size_t> seen;
  for (const Json& match : matches) {
    const Json* name = nullptr;
    std::optional<Kind> kind;
    for (const Json& c : match) {
      const std::string capture = c[0].get<std::string>();
      if (capture == "name") {
        name = &c;
      } else if (auto k = kind_of_capture(capture)) {
        // A definition, once found, stays, while a reference gives way to whatever kind comes
        // later. Captures reference.call, definition.struct, definition.module therefore end as
        // struct.
        if (!kind || !kind->is_definition) kind = k;
      }
    }
    if (name == nullptr || !kind) continue;
    const std::string text = (*name)[5].get<std::string>();
    if (char_count(text) < 2) continue;
    // ASCII fixtures: the peer's columns are bytes and characters alike.
    const std::uint64_t line = (*name)[1].get<std::uint64_t>() + 1;
    const std::uint64_t column = (*name)[2].get<std::uint64_t>() + 1;
    auto key = std::tuple{text, line, column};
    if (auto at = seen.find(key); at != seen.end()) {
      EditorSymbol& known = out[at->second];
      // A definition upgrades a reference already stored at this place. A later reference, or a
      // second definition, changes nothing.
      if (kind->is_definition && !known.is_definition) {
        known.is_definition = true;
        known.kind = kind->kind;
      }
      continue;
    }
    EditorSymbol s;
    s.file_path = std::string(path);
    s.name = text;
    s.start_line = line;
    s.start_column = column;
    s.end_line = (*name)[3].get<std::uint64_t>() + 1;
    s.end_column = (*name)[4].get<std::uint64_t>() + 1;
    s.is_definition = kind->is_definition;
    s.kind = kind->kind;
    // The index is taken before the push, when `out.size()` is still the place the new symbol will
    // get. Swapping the two lines would store an index one too high.
    seen.emplace(std::move(key), out.size());
    out.push_back(std::move(s));
  }
  return out;
}

TEST(TreeSymbolsPeer, SameSymbolsAsWebTreeSitter) {
  REQUIRE_PEER("node");
  Json cases = Json::array();
  for (const TagsCase& c : kTagsCases) {
    // Tree-sitter columns are turned into character columns by our side but used as they come in
    // `read_peer_matches`. The two agree only while a character is one byte.
    for (char ch : c.text) ASSERT_LT(static_cast<unsigned char>(ch), 0x80) << c.language_id;
    auto q = symbol_query_for_language(c.language_id);
    ASSERT_TRUE(q.has_value()) << c.language_id;
    cases.push_back(Json{{"wasm", std::string(c.wasm)}, {"query", std::string(q->tags)}, {"text", std::string(c.text)}});
  }
  Json parsed = vessarin::testing::run_web_tree_sitter("core/tests/editor_symbols/tags_peer.mjs", Json{{"cases", cases}});
  ASSERT_FALSE(parsed.is_discarded());
  // The loop below indexes the results by case, so a short answer must stop the test here.
  ASSERT_EQ(parsed["results"].size(), std::size(kTagsCases));
  for (std::size_t i = 0; i < std::size(kTagsCases); ++i) {
    const TagsCase& c = kTagsCases[i];
    SCOPED_TRACE(std::string(c.language_id));
    const auto theirs = read_peer_matches(parsed["results"][i], "fixture");
    const auto ours = extract_symbols(c.language_id, "fixture", c.text, 10000);
    // Without this floor, two empty lists would count as agreement.
    EXPECT_GE(ours.size(), 4u);
    EXPECT_EQ(ours.size(), theirs.size());
    // Stops at the shorter list, so that a difference in length is reported above and the symbols
    // both sides have are still compared.
    for (std::size_t k = 0; k < std::min(ours.size(), theirs.size()); ++k) {
      EXPECT_EQ(ours[k], theirs[k]) << "symbol " << k << ": ours " << ours[k].name << " at " << ours[k].start_line
                                    << ":" << ours[k].start_column << ", peer's " << theirs[k].name << " at "
                                    << theirs[k].start_line << ":" << theirs[k].start_column;
    }
  }
}

}  // namespace
}  // namespace vessarin::editor::symbols
