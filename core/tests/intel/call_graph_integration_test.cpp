// Callers and Callees over real workspace folders: exact answers, the walk's
// rules (order, skipped entries, size and encoding limits, the 80-file cap,
// links never followed) and the argument edge cases.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <string>

#include "intel/call_graph.hpp"
#include "intel_fixture.hpp"

namespace vessarin::intel {
namespace {

using testing::TempWorkspace;

tools::ToolOutput callers(const TempWorkspace& ws, Json args) {
  return call_graph_tool(args, ws.root(), CallDirection::Callers);
}

std::size_t row_count(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) - 1 -
         (text.find("…(truncated") != std::string::npos ? 1 : 0);
}

class CallGraph : public ::testing::Test {
 protected:
  void SetUp() override {
    ws.write("src/engine.rs",
             "pub fn run(n: u32) -> u32 {\n"
             "    n + 1\n"
             "}\n"
             "\n"
             "pub fn start() {\n"
             "    run(1); run(2);\n"
             "}\n");
    ws.write("src/app/main.rs",
             "fn main() {\n"
             "    let e = Engine::new();\n"
             "    e.run(5);\n"
             "}\n"
             "\n"
             "fn helper() { crate::engine::run(7); }\n");
  }
  TempWorkspace ws;
};

TEST_F(CallGraph, CallersOfRun) {
  tools::ToolOutput out = callers(ws, Json{{"symbol", "run"}});
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.text,
            "Callers of `run` — 3 functions that call `run` (tree-sitter call edges; not dumped as a graph):\n"
            "src/app/main.rs:3:7  main  e.run(5);\n"
            "src/app/main.rs:6:30  helper  fn helper() { crate::engine::run(7); }\n"
            "src/engine.rs:6:5  start  run(1); run(2);\n");
}

TEST_F(CallGraph, CalleesOfStartAndOfMain) {
  EXPECT_EQ(call_graph_tool(Json{{"symbol", "start"}}, ws.root(), CallDirection::Callees).text,
            "Callees of `start` — 1 calls inside `start` (tree-sitter call edges; not dumped as a graph):\n"
            "src/engine.rs:6:5  run  run(1); run(2);\n");
  EXPECT_EQ(call_graph_tool(Json{{"symbol", "main"}}, ws.root(), CallDirection::Callees).text,
            "Callees of `main` — 2 calls inside `main` (tree-sitter call edges; not dumped as a graph):\n"
            "src/app/main.rs:2:21  new  let e = Engine::new();\n"
            "src/app/main.rs:3:7  run  e.run(5);\n");
}

TEST_F(CallGraph, NoEdgesAnswer) {
  tools::ToolOutput out = callers(ws, Json{{"symbol", "missing_fn"}});
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.text,
            "Callers of `missing_fn` — no tree-sitter call edges found. This is a parse-tree call graph (not "
            "identifier-level References / ChangeImpact).");
}

TEST_F(CallGraph, FilePathWalksItsFolderWithPathsRelativeToIt) {
  EXPECT_EQ(callers(ws, Json{{"symbol", "run"}, {"path", "src/engine.rs"}}).text,
            "Callers of `run` — 3 functions that call `run` (tree-sitter call edges; not dumped as a graph):\n"
            "app/main.rs:3:7  main  e.run(5);\n"
            "app/main.rs:6:30  helper  fn helper() { crate::engine::run(7); }\n"
            "engine.rs:6:5  start  run(1); run(2);\n");
  EXPECT_EQ(callers(ws, Json{{"symbol", "run"}, {"path", " src/app "}}).text,
            "Callers of `run` — 2 functions that call `run` (tree-sitter call edges; not dumped as a graph):\n"
            "main.rs:3:7  main  e.run(5);\n"
            "main.rs:6:30  helper  fn helper() { crate::engine::run(7); }\n");
}

TEST_F(CallGraph, SymbolFromAPositionAndItsFailures) {
  // line 6, column 31 is on "run" inside helper.
  EXPECT_TRUE(callers(ws, Json{{"path", "src/app/main.rs"}, {"line", 6}, {"column", 31}})
                  .text.starts_with("Callers of `run` — 2 functions that call `run`"));  // the file's folder only
  // A given symbol wins over the position.
  EXPECT_TRUE(callers(ws, Json{{"symbol", "start"}, {"path", "src/app/main.rs"}, {"line", 6}, {"column", 31}})
                  .text.starts_with("Callers of `start` — no tree-sitter call edges found."));
  const tools::ToolOutput missing = tools::ToolOutput::error(
      "Callers/Callees need `symbol`, or `path`+`line`+`column` so the identifier can be inferred.");
  EXPECT_EQ(callers(ws, Json::object()), missing);
  EXPECT_EQ(callers(ws, Json{{"symbol", "   "}}), missing);
  EXPECT_EQ(callers(ws, Json{{"path", "src/app/main.rs"}, {"line", 0}, {"column", 3}}), missing);
  EXPECT_EQ(callers(ws, Json{{"path", "src/app/main.rs"}, {"line", 99}, {"column", 3}}), missing);
  EXPECT_EQ(callers(ws, Json{{"path", "src/app/main.rs"}, {"line", 4}, {"column", 99}}), missing);  // "}" only
  EXPECT_EQ(callers(ws, Json{{"path", "src/app/main.rs"}, {"line", "6"}, {"column", 31}}), missing);
}

TEST_F(CallGraph, RefusedPathIsAnError) {
  tools::ToolOutput out = callers(ws, Json{{"symbol", "run"}, {"path", "../.."}});
  EXPECT_FALSE(out.ok);
  EXPECT_TRUE(out.text.starts_with("Refused: ")) << out.text;
}

TEST(CallGraphLimits, MaxIsClampedAndTruncationIsNoted) {
  TempWorkspace ws;
  std::string source;
  for (int i = 0; i < 100; ++i) source += "fn f" + std::to_string(i) + "() { tick(); }\n";
  ws.write("many.rs", source);
  struct Case {
    Json max;
    std::size_t rows;
    bool truncated;
  };
  const std::vector<Case> cases = {
      {nullptr, 40, true}, {"5", 40, true}, {3.9, 3, true},  {0, 1, true},     {-4, 1, true},
      {1, 1, true},        {79, 79, true},  {80, 80, false}, {1000, 80, false}, {200, 80, false},
  };
  for (const Case& c : cases) {
    Json args{{"symbol", "tick"}};
    if (!c.max.is_null()) args["max"] = c.max;
    std::string text = call_graph_tool(args, ws.root(), CallDirection::Callers).text;
    EXPECT_EQ(row_count(text), c.rows) << c.max.dump();
    EXPECT_TRUE(text.starts_with("Callers of `tick` — " + std::to_string(c.rows) + " functions")) << c.max.dump();
    EXPECT_EQ(text.ends_with("…(truncated — raise `max` or narrow with `path`.)\n"), c.truncated) << c.max.dump();
  }
}

TEST(CallGraphWalk, SkipsWhatItMustAndReadsInNameOrder) {
  TempWorkspace ws;
  const std::string call = "fn caller() { target(); }\n";
  ws.write("b.rs", call);
  ws.write("a.rs", call);
  ws.write("B_upper.rs", call);
  ws.write("upper.RS", call);
  ws.write("notes.txt", call);
  ws.write(".hidden/x.rs", call);
  ws.write("target/debug/x.rs", call);
  ws.write("build/x.rs", call);
  ws.write("dist/x.rs", call);
  ws.write("node_modules/x/x.rs", call);
  ws.write("latin1.rs", "fn caller() { target(); } // caf\xE9\n");
  ws.write("huge.rs", call + std::string(kCallGraphMaxFileBytes, ' '));
  ws.write("sub/deep/z.rs", call);
  std::vector<std::string> keys;
  for (const CallGraphSource& s : walk_call_graph_files(ws.root())) keys.push_back(s.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"B_upper.rs", "a.rs", "b.rs", "sub/deep/z.rs"}));
}

TEST(CallGraphWalk, StopsAfterEightyFiles) {
  TempWorkspace ws;
  for (int i = 0; i < 85; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%02d.rs", i);
    ws.write(name, "fn caller_" + std::to_string(i) + "() { target(); }\n");
  }
  std::vector<CallGraphSource> files = walk_call_graph_files(ws.root());
  ASSERT_EQ(files.size(), 80u);
  EXPECT_EQ(files.back().key, "f79.rs");
  std::string text = call_graph_tool(Json{{"symbol", "target"}, {"max", 80}}, ws.root(), CallDirection::Callers).text;
  EXPECT_EQ(row_count(text), 80u);
  EXPECT_EQ(text.find("caller_80"), std::string::npos);
}

TEST(CallGraphWalk, FolderLinksAreNeverFollowed) {
  TempWorkspace ws;
  TempWorkspace outside;
  outside.write("evil.rs", "fn escaped() { target(); }\n");
  ws.write("src/real.rs", "fn inside() { target(); }\n");
  stdfs::create_directory_symlink(ws.root() / "src", ws.root() / "src" / "loop");  // a cycle
  stdfs::create_directory_symlink(ws.root(), ws.root() / "src" / "up");            // another
  stdfs::create_directory_symlink(outside.root(), ws.root() / "src" / "away");     // an escape
  stdfs::create_symlink(outside.root() / "evil.rs", ws.root() / "src" / "linked.rs");
  std::vector<std::string> keys;
  for (const CallGraphSource& s : walk_call_graph_files(ws.root())) keys.push_back(s.key);
  EXPECT_EQ(keys, std::vector<std::string>{"src/real.rs"});
  EXPECT_EQ(call_graph_tool(Json{{"symbol", "target"}}, ws.root(), CallDirection::Callers).text,
            "Callers of `target` — 1 functions that call `target` (tree-sitter call edges; not dumped as a graph):\n"
            "src/real.rs:1:15  inside  fn inside() { target(); }\n");
}

TEST(CallGraphWalk, MissingBaseGivesNoFiles) {
  TempWorkspace ws;
  EXPECT_TRUE(walk_call_graph_files(ws.root() / "nope").empty());
  EXPECT_TRUE(call_graph_tool(Json{{"symbol", "x"}, {"path", "nope"}}, ws.root(), CallDirection::Callees)
                  .text.starts_with("Callees of `x` — no tree-sitter call edges found."));
}

}  // namespace
}  // namespace vessarin::intel
