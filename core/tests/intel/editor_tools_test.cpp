// Diagnostics, DocumentSymbols and WorkspaceSymbols over the editor bridge,
// and their answers without one.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "editor_bridge/editor_intelligence.hpp"
#include "intel/editor_tools.hpp"
#include "intel/intel_tools.hpp"

namespace vessarin::intel {
namespace {

using editor_bridge::EditorDiagnostic;
using editor_bridge::EditorIntelligenceBridge;
using editor_bridge::EditorIntelligenceSnapshot;
using editor_bridge::EditorLocation;
using editor_bridge::SharedEditorSnapshot;

struct Bridge {
  std::shared_ptr<SharedEditorSnapshot> snapshot = std::make_shared<SharedEditorSnapshot>();
  IntelligenceHandle handle = std::make_shared<EditorIntelligenceBridge>(snapshot);
};

EditorDiagnostic diagnostic(std::string path, std::string message, std::uint8_t severity) {
  EditorDiagnostic d;
  d.path = std::move(path);
  d.message = std::move(message);
  d.severity = severity;
  d.start_line = 3;
  d.start_column = 5;
  d.end_line = 3;
  d.end_column = 9;
  return d;
}

EditorLocation location(std::string path, std::string name, std::uint16_t kind) {
  EditorLocation l;
  l.path = std::move(path);
  l.name = std::move(name);
  l.kind = kind;
  l.start = {1, 4};
  l.end = {1, 9};
  return l;
}

TEST(EditorTools, WithoutAHandleEachToolSaysSoInOneLine) {
  const stdfs::path root = "/nowhere";
  EXPECT_EQ(diagnostics_tool(Json::object(), root, nullptr),
            tools::ToolOutput::success(
                R"json({"status":"unavailable","reason":"editor intelligence is unavailable in this context (the desktop editor has not provided an LSP/diagnostics snapshot)","diagnostics":[],"truncated":false})json"));
  EXPECT_EQ(document_symbols_tool(Json::object(), root, nullptr),
            tools::ToolOutput::success(
                R"json({"status":"unavailable","reason":"editor intelligence is unavailable in this context (the desktop editor has not provided a document symbol snapshot)","symbols":[],"truncated":false})json"));
  EXPECT_EQ(workspace_symbols_tool(Json{{"query", "x"}}, root, nullptr),
            tools::ToolOutput::success(
                R"json({"status":"unavailable","reason":"editor intelligence is unavailable in this context (the desktop editor has not provided a workspace symbol snapshot)","symbols":[],"truncated":false})json"));
}

TEST(EditorTools, DiagnosticsFromThePublishedSnapshot) {
  Bridge bridge;
  EditorIntelligenceSnapshot snap;
  snap.ready = true;
  snap.diagnostics_included = true;
  snap.diagnostics.push_back(diagnostic("src/main.rs", "mismatched types", 1));
  snap.diagnostics.back().source = "rustc";
  snap.diagnostics.back().code = "E0308";
  snap.diagnostics.push_back(diagnostic("src/lib.rs", "unused variable", 2));
  snap.diagnostics.push_back(diagnostic("lib/src/main.rs", "odd", 7));
  bridge.snapshot->publish(snap);

  tools::ToolOutput out = diagnostics_tool(Json{{"path", " src/main.rs "}, {"max", 1}}, "/w", bridge.handle);
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.text, R"json({
  "status": "available",
  "reason": null,
  "diagnostics": [
    {
      "file_path": "src/main.rs",
      "range": {
        "start": {
          "line": 3,
          "column": 5
        },
        "end": {
          "line": 3,
          "column": 9
        }
      },
      "severity": "error",
      "message": "mismatched types",
      "source": "rustc",
      "code": "E0308"
    }
  ],
  "truncated": true
})json");

  Json all = Json::parse(diagnostics_tool(Json::object(), "/w", bridge.handle).text);
  ASSERT_EQ(all["diagnostics"].size(), 3u);
  EXPECT_EQ(all["diagnostics"][1]["severity"], "warning");
  EXPECT_EQ(all["diagnostics"][2]["severity"], "unknown");
  EXPECT_TRUE(all["diagnostics"][1]["source"].is_null());
  EXPECT_EQ(all["truncated"], false);
}

TEST(EditorTools, MaxIsClampedAndIllTypedMaxKeepsTheDefault) {
  Bridge bridge;
  EditorIntelligenceSnapshot snap;
  snap.ready = true;
  snap.diagnostics_included = true;
  for (int i = 0; i < 250; ++i) snap.diagnostics.push_back(diagnostic("a.rs", "d" + std::to_string(i), 1));
  bridge.snapshot->publish(snap);
  auto count = [&](Json max) {
    Json args = Json::object();
    if (!max.is_null()) args["max"] = max;
    return Json::parse(diagnostics_tool(args, "/w", bridge.handle).text)["diagnostics"].size();
  };
  EXPECT_EQ(count(nullptr), 80u);
  EXPECT_EQ(count("5"), 80u);
  EXPECT_EQ(count(3.9), 3u);
  EXPECT_EQ(count(0), 1u);
  EXPECT_EQ(count(-7), 1u);
  EXPECT_EQ(count(1000), 200u);
}

TEST(EditorTools, UnavailableSnapshotGivesItsReason) {
  Bridge bridge;
  EXPECT_EQ(diagnostics_tool(Json::object(), "/w", bridge.handle).text, R"json({
  "status": "unavailable",
  "reason": "editor diagnostics are not available",
  "diagnostics": [],
  "truncated": false
})json");
  EditorIntelligenceSnapshot snap;
  snap.status = "rust-analyzer is starting";
  bridge.snapshot->publish(snap);
  Json symbols = Json::parse(document_symbols_tool(Json::object(), "/w", bridge.handle).text);
  EXPECT_EQ(symbols["status"], "unavailable");
  EXPECT_EQ(symbols["reason"], "rust-analyzer is starting");
}

TEST(EditorTools, SymbolsFilterByPathOrQuery) {
  Bridge bridge;
  EditorIntelligenceSnapshot snap;
  snap.ready = true;
  snap.symbols_included = true;
  snap.symbols = {location("src/main.rs", "parse_args", 12), location("src/lib.rs", "Parser", 23),
                  location("src/lib.rs", "LIMIT", 14), location("src/lib.rs", "utils", 2)};
  bridge.snapshot->publish(snap);

  Json doc = Json::parse(document_symbols_tool(Json{{"path", "src/lib.rs"}}, "/w", bridge.handle).text);
  ASSERT_EQ(doc["symbols"].size(), 3u);
  EXPECT_EQ(doc["symbols"][0].dump(),
            R"json({"file_path":"src/lib.rs","name":"Parser","kind":"type","range":{"start":{"line":1,"column":4},"end":{"line":1,"column":9}},"is_definition":true,"source":"lsp"})json");
  EXPECT_EQ(doc["symbols"][1]["kind"], "constant");
  EXPECT_EQ(doc["symbols"][2]["kind"], "module");

  Json ws = Json::parse(workspace_symbols_tool(Json{{"query", "  Parse "}, {"path", "src/lib.rs"}}, "/w",
                                               bridge.handle)
                            .text);
  ASSERT_EQ(ws["symbols"].size(), 2u);  // the path argument is not a WorkspaceSymbols filter
  EXPECT_EQ(ws["symbols"][0]["name"], "parse_args");
  EXPECT_EQ(ws["symbols"][0]["kind"], "function");
  EXPECT_EQ(ws["symbols"][1]["name"], "Parser");
}

TEST(EditorTools, RegisteredHandlersReadTheHeldBridgeAtCallTime) {
  tools::ToolRegistry registry;
  editor_bridge::EditorIntelligenceHolder editor;
  register_intel_tools(registry, editor);
  for (const char* name : {"Diagnostics", "DocumentSymbols", "WorkspaceSymbols", "Definition", "References", "Callers",
                           "Callees", "ChangeImpact"}) {
    EXPECT_TRUE(registry.handler(name).has_value()) << name;
  }
  agent::RunContext ctx;
  ctx.workspace_root = "/nowhere";
  EXPECT_EQ((*registry.handler("Diagnostics"))(Json::object(), tools::call_context_without_run(ctx)).text,
            R"json({"status":"unavailable","reason":"editor intelligence is unavailable in this context (the desktop editor has not provided an LSP/diagnostics snapshot)","diagnostics":[],"truncated":false})json");

  Bridge bridge;
  // Published after registration, still found.
  editor.publish(bridge.handle);
  EXPECT_EQ(Json::parse((*registry.handler("Diagnostics"))(Json::object(), tools::call_context_without_run(ctx)).text)["reason"],
            "editor diagnostics are not available");
}

TEST(EditorTools, KindAndSeverityWords) {
  EXPECT_EQ(symbol_kind_word(6), "function");
  EXPECT_EQ(symbol_kind_word(23), "type");
  EXPECT_EQ(symbol_kind_word(8), "field");
  EXPECT_EQ(symbol_kind_word(13), "variable");
  EXPECT_EQ(symbol_kind_word(0), "unknown");
  EXPECT_EQ(symbol_kind_word(999), "unknown");
  EXPECT_EQ(severity_word(3), "information");
  EXPECT_EQ(severity_word(4), "hint");
  EXPECT_EQ(severity_word(0), "unknown");
}

}  // namespace
}  // namespace vessarin::intel
