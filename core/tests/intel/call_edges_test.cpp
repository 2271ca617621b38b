// Call edges over in-memory sources: which call sites count, how they are
// attributed, and which duplicates collapse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "intel/call_graph.hpp"

namespace vessarin::intel {
namespace {

// Parses each text as Rust under the given key, so no files are needed. The parser check is
// EXPECT_TRUE because ASSERT_ macros return without a value and do not compile in a function that
// returns one.
SyntaxTreeCache cache_of(const std::vector<std::pair<std::string, std::string>>& files) {
  auto parser = code::Parser::create(code::Grammar::Rust);
  EXPECT_TRUE(parser.ok());
  SyntaxTreeCache cache(std::move(*parser));
  for (const auto& [key, text] : files) cache.update(key, text);
  return cache;
}

// Turns each row into one line of text, so a failed comparison prints readable differences.
std::vector<std::string> rows_text(const std::vector<CallEdgeRow>& rows) {
  std::vector<std::string> out;
  for (const CallEdgeRow& r : rows) {
    out.push_back(r.path + ":" + std::to_string(r.line) + ":" + std::to_string(r.column) + " " + r.name + " | " +
                  r.snippet);
  }
  return out;
}

constexpr const char* kKinds = R"(const LIMIT: u32 = run();
fn plain() { run(); }
fn method(x: &X) { x.run(); }
fn path() { worker::run(); }
fn mac() { run!(); }
fn twice() { run(); run(); }
fn closure() {
    let f = || run();
    f();
}
)";

TEST(CallEdges, EveryCallFormCountsAndStaticInitialisersDoNot) {
  SyntaxTreeCache cache = cache_of({{"kinds.rs", kKinds}});
  auto rows = collect_call_edges(cache, "run", CallDirection::Callers, 50);
  // Lines and columns count from one, and the column points at the called name: in "x.run()" that
  // is 22, not the 20 of x. LIMIT has no enclosing function and gives no row, the two calls in
  // twice collapse into the first, and a call inside a closure belongs to <closure>.
  EXPECT_EQ(rows_text(rows), (std::vector<std::string>{
                                 "kinds.rs:2:14 plain | fn plain() { run(); }",
                                 "kinds.rs:3:22 method | fn method(x: &X) { x.run(); }",
                                 "kinds.rs:4:21 path | fn path() { worker::run(); }",
                                 "kinds.rs:5:12 mac | fn mac() { run!(); }",
                                 "kinds.rs:6:14 twice | fn twice() { run(); run(); }",
                                 "kinds.rs:8:16 <closure> | let f = || run();",
                             }));
  for (const CallEdgeRow& r : rows) EXPECT_EQ(r.symbol, "run");
}

TEST(CallEdges, CalleesKeepOneRowPerNameAndLineAndSkipClosures) {
  SyntaxTreeCache cache = cache_of({{"a.rs",
                                     "fn work() {\n"
                                     "    alpha(); beta(); alpha();\n"
                                     "    let g = || gamma();\n"
                                     "    println!(\"{}\", delta());\n"
                                     "}\n"}});
  auto rows = collect_call_edges(cache, "work", CallDirection::Callees, 50);
  EXPECT_EQ(rows_text(rows), (std::vector<std::string>{
                                 "a.rs:2:5 alpha | alpha(); beta(); alpha();",
                                 "a.rs:2:14 beta | alpha(); beta(); alpha();",
                                 "a.rs:4:5 println | println!(\"{}\", delta());",
                             }));
}

TEST(CallEdges, CaseSensitiveAndLimited) {
  SyntaxTreeCache cache = cache_of({{"a.rs", "fn a() { Run(); }\nfn b() { run(); }\nfn c() { run(); }\n"},
                                    {"b.rs", "fn d() { run(); }\n"}});
  EXPECT_EQ(collect_call_edges(cache, "run", CallDirection::Callers, 50).size(), 3u);
  auto two = collect_call_edges(cache, "run", CallDirection::Callers, 2);
  // Three functions call run: b, c and d. A limit of 2 keeps the first two in file and line order
  // and cuts d from b.rs.
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].name, "b");
  EXPECT_EQ(two[1].name, "c");
  EXPECT_TRUE(collect_call_edges(cache, "RUN", CallDirection::Callers, 50).empty());
}

TEST(CallEdges, SnippetIsTrimmedAndCutTo120Characters) {
  std::string long_line = "fn f() { run(); /* " + std::string(200, 'x') + " */ }\n";
  SyntaxTreeCache cache = cache_of({{"a.rs", "   \t" + long_line}});
  auto rows = collect_call_edges(cache, "run", CallDirection::Callers, 5);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].snippet, long_line.substr(0, 120));
  // Four bytes of white space plus the nine of "fn f() { " put run at column 14; the tab counts as
  // one.
  EXPECT_EQ(rows[0].column, 14u);  // byte column, leading white space included
}

// The second function never closes its parameter list. The error must not cost the rows of the
// intact function before it.
TEST(CallEdges, BrokenSourceStillYieldsTheCallsThatParse) {
  SyntaxTreeCache cache = cache_of({{"a.rs", "fn ok() { run(); }\nfn broken( { \n"}});
  auto rows = collect_call_edges(cache, "run", CallDirection::Callers, 5);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "ok");
}

}  // namespace
}  // namespace vessarin::intel
