// The injection engine against tree-sitter's own WebAssembly build
// (web-tree-sitter) run by node with the grammar packages' .wasm files: on
// HTML, JavaScript and Rust documents with nested languages, the layers
// (language, depth, byte ranges) must be the ones the peer's injections
// queries give, and every byte must take the highlight that the peer's
// captures of all layers give by the highlighter's rules: of the captures
// of one node the first pattern's, names fitted onto HIGHLIGHT_NAMES, the
// innermost capture and the deepest layer colouring a byte.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "editor/highlight/highlight_configs.hpp"
#include "editor/highlight/injection_highlighter.hpp"
#include "injection_support.hpp"
#include "support/peers.hpp"
#include "support/web_tree_sitter.hpp"

namespace vessarin::editor::highlight {
namespace {

using Json = nlohmann::json;
using ByteHighlights = std::vector<std::optional<std::size_t>>;
// (depth, language, ranges)
using LayerKey = std::tuple<std::size_t, std::string, std::vector<std::pair<std::uint32_t, std::uint32_t>>>;

// Both views point at string literals, which live as long as the program. The root must be a key
// of the set's configurations, since the test looks it up with at().
struct PeerCase {
  std::string_view root;
  std::string_view text;
};

// The texts must stay plain ASCII and each must yield at least one nested layer; the test asserts
// both.
const PeerCase kCases[] = {
    {"html",
     "<!DOCTYPE html>\n<html>\n<head>\n<style>\nbody { color: #fff; margin: 0 }\n.note::before { content: \"x\"; }\n"
     "</style>\n<script>\nconst sheet = css`\n  .a { color: red; }\n`;\nfunction greet(name) { return `hi ${name}`; }\n"
     "// a comment\nlet re = /ab+c/;\n</script>\n</head>\n<body><p class=\"x\">Text &amp; more</p></body>\n</html>\n"},
    {"javascript",
     "const style = css`div { margin: 0 }`;\nconst page = html`<p>${style}</p>`;\nconst q = sql`select 1`;\n"
     "obj.css`a { b: c }`;\n/* doc */ function f(x) { return x * 2; }\nclass A extends B { get v() { return 1; } }\n"},
    {"javascript", "const a = css`x { y: z }`;\nconst b = css`p { q: r }`;\nlet n = 1;\n"},
    {"rust",
     "macro_rules! square { ($x:expr) => { $x * $x }; }\nfn main() {\n    let v = vec![1, 2, 3];\n"
     "    println!(\"{} {}\", square!(2), v.len());\n    assert_eq!(v.len(), 3, \"length\");\n}\n"},
};

// The path is relative, for example tree-sitter-html/tree-sitter-html.wasm for Html.
std::string injection_wasm_of(code::Grammar grammar) {
  const std::string name(code::grammar_name(grammar));
  return "tree-sitter-" + name + "/tree-sitter-" + name + ".wasm";
}

// Every byte's highlight from the engine's events (the top of the stack).
ByteHighlights our_bytes(const std::vector<HighlightEvent>& events, std::size_t size) {
  // Bytes outside every highlight stay without a value, which is what peer_bytes leaves for them
  // too, so the two results can be compared directly.
  ByteHighlights out(size);
  std::vector<std::size_t> stack;
  for (const HighlightEvent& e : events) {
    if (e.kind == HighlightEvent::Kind::Start) stack.push_back(e.highlight);
    if (e.kind == HighlightEvent::Kind::End && !stack.empty()) stack.pop_back();
    if (e.kind == HighlightEvent::Kind::Source && !stack.empty()) {
      for (std::uint32_t b = e.start; b < e.end && b < size; ++b) out[b] = stack.back();
    }
  }
  return out;
}

// Every byte's highlight from the peer's captures, by the rules above.
ByteHighlights peer_bytes(const Json& layers, std::size_t size) {
  // Works like a painter: whatever is painted later covers what was there. Layers go from shallow
  // to deep and captures from outer to inner, so the last value written to a byte is that of the
  // innermost capture in the deepest layer.
  ByteHighlights out(size);
  std::vector<const Json*> ordered;
  for (const Json& l : layers) ordered.push_back(&l);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const Json* a, const Json* b) { return (*a)["depth"].get<int>() < (*b)["depth"].get<int>(); });
  for (const Json* layer : ordered) {
    struct Paint {
      std::uint32_t start, end;
      std::size_t highlight;
    };
    std::vector<Paint> paints;
    // Kept per layer, since a node id only tells nodes apart within one parsed tree.
    std::set<std::uint64_t> seen_nodes;
    for (const Json& c : (*layer)["captures"]) {
      // The node is marked as seen before its name is fitted. A first capture whose name fits
      // nothing therefore still shuts out the later ones, and the node stays unpainted.
      if (!seen_nodes.insert(c[3].get<std::uint64_t>()).second) continue;  // a later pattern of the same node
      auto fit = fit_highlight_name(c[0].get<std::string>());
      if (fit) paints.push_back(Paint{c[1].get<std::uint32_t>(), c[2].get<std::uint32_t>(), *fit});
    }
    // Orders by start, and at equal starts puts the longer one first, so that an enclosing capture
    // is painted before the ones inside it. Captures 0-3, 5-8 and 0-10 become 0-10, 0-3, 5-8, and
    // bytes 3 and 4 keep the outer highlight. The stable sort leaves equal ranges in the order of
    // the captures.
    std::stable_sort(paints.begin(), paints.end(), [](const Paint& a, const Paint& b) {
      return a.start != b.start ? a.start < b.start : a.end > b.end;
    });
    for (const Paint& p : paints) {
      for (std::uint32_t b = p.start; b < p.end && b < size; ++b) out[b] = p.highlight;
    }
  }
  return out;
}

TEST(InjectionsPeer, LayersAndHighlightsAsWebTreeSitter) {
  REQUIRE_PEER("node");
  HighlightConfigSet set = build_highlight_configs();

  // The peer gets the same queries and the same names for languages.
  Json grammars = Json::object();
  // These four grammars include every root in kCases and the languages nested in them. The peer
  // gets the query texts as published, so a difference in the result comes from the engines and
  // not from the queries.
  for (code::Grammar g : {code::Grammar::Html, code::Grammar::JavaScript, code::Grammar::Css, code::Grammar::Rust}) {
    const std::string name(code::grammar_name(g));
    std::string highlights = std::string(code::published_query(g, code::QueryFile::Highlights));
    const std::string_view injections = code::published_query(g, code::QueryFile::Injections);
    grammars[name] = Json{{"wasm", injection_wasm_of(g)}, {"highlights", highlights}, {"injections", std::string(injections)}};
  }
  // With an empty injections query a css layer opens no further layers on the peer's side.
  grammars["css"]["injections"] = "";
  Json aliases = Json::object();
  for (std::string_view name : {"html", "htm", "xml", "javascript", "js", "css", "rust", "rs", "regex", "jsdoc",
                                "sql", "glimmer"}) {
    // A name without a grammar gets no alias, so the peer resolves a language name through the
    // same table as the engine.
    if (auto g = code::grammar_for_language(name)) aliases[std::string(name)] = std::string(code::grammar_name(*g));
  }
  Json cases = Json::array();
  for (const PeerCase& c : kCases) cases.push_back(Json{{"root", std::string(c.root)}, {"text", std::string(c.text)}});

  Json parsed = vessarin::testing::run_web_tree_sitter("core/tests/editor_highlight/injections_peer.mjs",
                                                      Json{{"grammars", grammars}, {"aliases", aliases}, {"cases", cases}});
  ASSERT_FALSE(parsed.is_discarded());
  // Results are matched to cases by index below, so their number has to agree first.
  ASSERT_EQ(parsed["results"].size(), std::size(kCases));

  const InjectionLookup lookup = test::config_lookup(set);
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const PeerCase& c = kCases[i];
    SCOPED_TRACE(std::string(c.root) + " case " + std::to_string(i));
    // In ASCII text one UTF-16 unit is one byte, so the peer's offsets can be used as byte
    // offsets.
    for (char ch : c.text) ASSERT_LT(static_cast<unsigned char>(ch), 0x80);  // the peer counts UTF-16 units
    std::vector<HighlightLayer> layers;
    auto events = set.highlighter.highlight(set.configurations.at(std::string(c.root)), c.text, lookup, &layers);
    ASSERT_TRUE(events.ok());

    std::vector<LayerKey> ours;
    for (const HighlightLayer& l : layers) {
      std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
      for (const auto& r : l.ranges) {
        // A range of the engine may end beyond the text, so its end is cut to the text's size
        // before it is compared.
        ranges.emplace_back(r.start_byte, std::min<std::uint32_t>(r.end_byte, static_cast<std::uint32_t>(c.text.size())));
      }
      ours.emplace_back(l.depth, l.language, std::move(ranges));
    }
    std::vector<LayerKey> theirs;
    for (const Json& l : parsed["results"][i]) {
      std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
      for (const Json& r : l["ranges"]) ranges.emplace_back(r[0].get<std::uint32_t>(), r[1].get<std::uint32_t>());
      theirs.emplace_back(l["depth"].get<std::size_t>(), l["language"].get<std::string>(), std::move(ranges));
    }
    // The order in which layers are found is not part of the comparison, but the order of the
    // ranges inside one layer is, as only the outer lists are sorted.
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    // Guards against an empty success: if both sides found just the root layer, the comparison
    // below would pass without testing injections.
    EXPECT_GT(ours.size(), 1u);
    EXPECT_EQ(ours, theirs);

    const ByteHighlights mine = our_bytes(*events, c.text.size());
    const ByteHighlights peer = peer_bytes(parsed["results"][i], c.text.size());
    // Stops at the first byte that differs, since one wrong span would otherwise report each of
    // its bytes. The context starts eight bytes before it, or at the start of the text when there
    // are fewer, and is at most 16 bytes long.
    for (std::size_t b = 0; b < c.text.size(); ++b) {
      if (mine[b] == peer[b]) continue;
      ADD_FAILURE() << "byte " << b << " ('" << c.text[b] << "', context \"" << c.text.substr(b > 8 ? b - 8 : 0, 16)
                    << "\"): ours " << (mine[b] ? std::string(HIGHLIGHT_NAMES[*mine[b]]) : "none") << ", peer's "
                    << (peer[b] ? std::string(HIGHLIGHT_NAMES[*peer[b]]) : "none");
      break;
    }
  }
}

}  // namespace
}  // namespace vessarin::editor::highlight
