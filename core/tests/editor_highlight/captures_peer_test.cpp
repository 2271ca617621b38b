// Our query engine's captures against tree-sitter's own WebAssembly build
// (web-tree-sitter, the same library core compiled to WebAssembly) run by
// node with each grammar package's own .wasm file: for every grammar's
// sample and highlights query, the captures (name, byte range, in order,
// after the text predicates) must be the same.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "code/syntax_tree.hpp"
#include "editor/highlight/grammar_queries.hpp"
#include "editor_highlight/grammar_samples.hpp"
#include "platform/process.hpp"
#include "support/peers.hpp"
#include "support/test_env.hpp"

namespace vessarin::editor::highlight {
namespace {

using Capture = std::tuple<std::string, std::uint32_t, std::uint32_t>;
using Json = nlohmann::json;

// Gives the path of a grammar's .wasm file without the modules directory, which the node script
// receives as an argument of its own. The default covers packages that use one name throughout: a
// grammar named "json" gives "tree-sitter-json/tree-sitter-json.wasm". The listed ones differ
// because two grammars share a package or the package sits under a scope.
std::string wasm_of(code::Grammar grammar) {
  switch (grammar) {
    case code::Grammar::TypeScript: return "tree-sitter-typescript/tree-sitter-typescript.wasm";
    case code::Grammar::Tsx: return "tree-sitter-typescript/tree-sitter-tsx.wasm";
    case code::Grammar::Toml: return "@tree-sitter-grammars/tree-sitter-toml/tree-sitter-toml.wasm";
    case code::Grammar::Yaml: return "@tree-sitter-grammars/tree-sitter-yaml/tree-sitter-yaml.wasm";
    default: {
      std::string name(code::grammar_name(grammar));
      return "tree-sitter-" + name + "/tree-sitter-" + name + ".wasm";
    }
  }
}

// Prefers the query the editor itself uses, which may be joined from several published ones. HTML
// has no such entry, so its sample falls back to the query published with the grammar. Both
// engines must be given this same text for the comparison to mean anything.
std::string query_of(code::Grammar grammar, std::string_view language_id) {
  if (auto g = grammar_highlight_query(language_id)) return g->query;
  return std::string(code::published_query(grammar, code::QueryFile::Highlights));
}

// Collects captures as (name, start byte, end byte) in the order the engine reports them. When
// parsing or compiling fails the list comes back empty, and the caller's check for an empty list
// then fails the test for that language.
std::vector<Capture> our_captures(code::Grammar grammar, const std::string& query_text, std::string_view text) {
  std::vector<Capture> out;
  auto parser = code::Parser::create(grammar);
  auto tree = parser->parse(text);
  auto query = code::SyntaxQuery::compile(grammar, query_text);
  EXPECT_TRUE(query.ok()) << query.error().message;
  if (!tree.ok() || !query.ok()) return out;
  // The range from 0 to UINT32_MAX takes in the whole text, since the other engine is not limited
  // to a part of it either.
  query->for_each_capture_in_order(*tree, text, 0, UINT32_MAX, [&](const code::QueryCapture& c) {
    out.emplace_back(std::string(query->capture_name(c.index)), c.node.start_byte(), c.node.end_byte());
    return true;
  });
  return out;
}

TEST(HighlightCapturesPeer, SameCapturesAsWebTreeSitter) {
  REQUIRE_PEER("node");
  const std::filesystem::path modules = vessarin::testing::npm_dir();
  ASSERT_TRUE(std::filesystem::exists(modules / "web-tree-sitter"))
      << "web-tree-sitter is missing from " << modules << "; run scripts/deps";

  std::vector<const vessarin::testing::GrammarSample*> samples;
  Json cases = Json::array();
  for (const auto& sample : vessarin::testing::grammar_samples()) {
    // The Markdown package ships no .wasm build.
    if (sample.grammar == code::Grammar::Markdown || sample.grammar == code::Grammar::MarkdownInline) continue;
    // web-tree-sitter counts UTF-16 units; ASCII samples make both counts bytes.
    for (char c : sample.text) ASSERT_LT(static_cast<unsigned char>(c), 0x80) << sample.language_id;
    // The pointers stay valid because the samples live in a static vector that is never changed. A
    // sample and its case are added in the same pass, so result i below belongs to samples[i].
    samples.push_back(&sample);
    cases.push_back(Json{{"wasm", wasm_of(sample.grammar)},
                         {"query", query_of(sample.grammar, sample.language_id)},
                         {"text", std::string(sample.text)}});
  }
  // Sixteen samples less the two Markdown ones. A new grammar sample needs this number raised.
  ASSERT_EQ(samples.size(), 14u);

  platform::ProcessSpec spec;
  spec.argv = {"node", (vessarin::testing::source_dir() / "core/tests/editor_highlight/captures_peer.mjs").string(),
               modules.string()};
  // All cases go to one node process through standard input, so the timeout covers the whole batch
  // and not a single grammar.
  spec.stdin_payload = Json{{"cases", cases}}.dump();
  spec.timeout = std::chrono::seconds(120);
  auto run = platform::run_process(spec);
  ASSERT_TRUE(run.ok());
  ASSERT_TRUE(run->success()) << run->stderr_text;
  // With the last argument false, bad JSON gives a discarded value in place of an exception, and
  // the next check can print the start of what node wrote.
  Json parsed = Json::parse(run->stdout_text, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded()) << run->stdout_text.substr(0, 500);
  ASSERT_EQ(parsed["results"].size(), samples.size());

  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto& sample = *samples[i];
    SCOPED_TRACE(std::string(sample.language_id));
    std::vector<Capture> theirs;
    for (const Json& c : parsed["results"][i]) {
      theirs.emplace_back(c[0].get<std::string>(), c[1].get<std::uint32_t>(), c[2].get<std::uint32_t>());
    }
    std::vector<Capture> ours = our_captures(sample.grammar, query_of(sample.grammar, sample.language_id), sample.text);
    // Two empty lists would compare equal, so an engine that found nothing has to be caught before
    // the comparison.
    EXPECT_FALSE(ours.empty());
    EXPECT_EQ(ours, theirs);
  }
}

}  // namespace
}  // namespace vessarin::editor::highlight
