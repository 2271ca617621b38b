// Semantic tokens and inlay hints from real servers in the editor's headless
// frames, with both settings on: typescript-language-server colours a class,
// a function and a variable name by its own legend; clangd 14, which takes no range
// requests, draws nothing; a scripted python3 server answers the inlay hint
// and range token requests (no pinned server gives standard inlay hints for
// the client's fixed capabilities), one that lets the first ones go
// unanswered is asked again, and one without range support is never asked
// for tokens.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "editor/editor_support.hpp"
#include "editor/lsp/lsp_client.hpp"
#include "editor/view/semantic.hpp"
#include "support/files.hpp"
#include "support/peers.hpp"
#include "support/scoped_env.hpp"
#include "support/test_env.hpp"
#include "support/wait.hpp"
#include "util/env.hpp"

namespace vessarin::editor {
namespace semantic_peer_test {

namespace vt = vessarin::testing;
namespace stdfs = std::filesystem;
using testing::EditorRig;

constexpr ui::Color32 kClass = ui::Color32::rgb(90, 209, 230);
constexpr ui::Color32 kFunction = ui::Color32::rgb(136, 170, 204);
constexpr ui::Color32 kVariable = ui::Color32::rgb(216, 162, 0);

struct SemanticRig {
  EditorRig rig;
  SemanticRig() {
    rig.settings().semantic_highlight = true;
    rig.settings().inlay_hints = true;
  }
  OpenTab& tab() { return rig.editor().tabs()[rig.editor().active()]; }
  EditorView& view() { return tab().view; }
  EditorDocument& doc() { return tab().file.document; }
  // The span over exactly [start, end), if any.
  std::optional<ui::Color32> span_over(std::size_t start, std::size_t end) {
    for (const SemanticSpan& s : view().language_state.semantic.items) {
      if (s.start == start && s.end == end) return s.color;
    }
    return std::nullopt;
  }
  std::size_t at(std::string_view needle) { return doc().to_utf8().find(needle); }
};

TEST(SemanticPeer, TypescriptColoursAClassAndAFunctionByItsLegend) {
  REQUIRE_PEER("node");
  const stdfs::path bin = vt::npm_dir() / ".bin";
  if (!stdfs::exists(bin / "typescript-language-server")) {
    PEER_UNAVAILABLE("typescript-language-server is missing from " + vt::npm_dir().string() + "; run scripts/deps");
  }
  vt::ScopedEnv path("PATH", bin.string() + ":" + env::text("PATH").value_or("/usr/bin:/bin"));
  SemanticRig r;
  r.rig.file("tsconfig.json", R"({"compilerOptions":{"strict":true}})");
  r.rig.open_kept("src/shapes.ts",
                  "export class Square {\n  side = 2;\n}\n\nexport function area(s: Square): number {\n"
                  "  return s.side * s.side;\n}\n\nexport const unit = new Square();\n");
  const std::size_t square = r.at("Square");
  const std::size_t area = r.at("area");
  const std::size_t unit = r.at("unit");
  ASSERT_TRUE(vt::wait_until(
      [&] {
        r.rig.frame();
        return r.span_over(square, square + 6) && r.span_over(area, area + 4) && r.span_over(unit, unit + 4);
      },
      std::chrono::seconds(90)))
      << r.view().language_state.semantic.items.size() << " spans";
  EXPECT_EQ(*r.span_over(square, square + 6), kClass);
  EXPECT_EQ(*r.span_over(area, area + 4), kFunction);
  // The function's colour is also the fallback; a variable's is its own.
  EXPECT_EQ(*r.span_over(unit, unit + 4), kVariable);
  EXPECT_TRUE(r.view().language_state.semantic.version.is_for(r.doc().version()));
}

TEST(SemanticPeer, ClangdTakesNoRangeRequestsAndDrawsNothing) {
  REQUIRE_PEER("clangd");
  SemanticRig r;
  r.rig.open_kept("c/main.c", "int twice(int x) { return 2 * x; }\nint main(void) { return twice(1); }\n");
  const std::string uri = lsp::file_uri_from_path(r.tab().file.path);
  // The outline's answer shows the server is up and answering.
  ASSERT_TRUE(vt::wait_until(
      [&] {
        r.rig.frame();
        return !r.rig.editor().lsp_client().document_symbols_by_uri[uri].empty();
      },
      std::chrono::seconds(60)));
  for (int i = 0; i < 20; ++i) r.rig.frame();
  EXPECT_TRUE(r.view().language_state.range_request) << "the view did ask";
  EXPECT_TRUE(r.view().language_state.semantic.items.empty());
  EXPECT_TRUE(r.view().language_state.inlay.items.empty());
}

// Answers initialize with a legend of its own ("range" as given on the
// command line), semanticTokens/range with a variable and a class token on
// the first line, inlayHint with a type and a parameter hint; every method
// it is sent is appended to the log named on the command line.
constexpr const char* kOverlayServer = R"PY(
import json, sys
log = open(sys.argv[1], "a")
offers_range = sys.argv[2] == "range"
# "late": the first request of each method a view asks once per version
# goes unanswered, as from a server still reading its project.
late = len(sys.argv) > 3 and sys.argv[3] == "late"
ignored = set()
def read():
    length = 0
    while True:
        line = sys.stdin.buffer.readline()
        if not line:
            sys.exit(0)
        line = line.strip()
        if not line:
            break
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":")[1])
    return json.loads(sys.stdin.buffer.read(length))
def send(message):
    body = json.dumps(message).encode()
    sys.stdout.buffer.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
    sys.stdout.buffer.flush()
while True:
    m = read()
    method = m.get("method")
    if method:
        log.write(method + "\n")
        log.flush()
    once_per_version = ("textDocument/semanticTokens/range", "textDocument/inlayHint",
                        "textDocument/foldingRange", "textDocument/documentSymbol")
    if late and method in once_per_version and method not in ignored:
        ignored.add(method)
        continue
    if method == "initialize":
        tokens = {"legend": {"tokenTypes": ["class", "variable"], "tokenModifiers": []}, "range": offers_range}
        send({"jsonrpc": "2.0", "id": m["id"], "result": {"capabilities": {"textDocumentSync": 1,
              "semanticTokensProvider": tokens, "inlayHintProvider": True}}})
    elif method == "shutdown":
        send({"jsonrpc": "2.0", "id": m["id"], "result": None})
    elif method == "exit":
        sys.exit(0)
    elif method == "textDocument/semanticTokens/range":
        send({"jsonrpc": "2.0", "id": m["id"], "result": {"data": [0, 0, 5, 1, 0, 0, 8, 5, 0, 0]}})
    elif method == "textDocument/inlayHint":
        hints = [{"position": {"line": 0, "character": 5}, "label": ": Thing", "kind": 1},
                 {"position": {"line": 1, "character": 5}, "label": [{"value": "size"}, {"value": ":"}], "kind": 2}]
        send({"jsonrpc": "2.0", "id": m["id"], "result": hints})
    elif method == "textDocument/foldingRange":
        send({"jsonrpc": "2.0", "id": m["id"], "result": [{"startLine": 0, "endLine": 1}]})
    elif method == "textDocument/documentSymbol":
        where = {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 5}}
        send({"jsonrpc": "2.0", "id": m["id"], "result": [{"name": "alpha", "kind": 13, "range": where,
              "selectionRange": where}]})
    elif "id" in m:
        send({"jsonrpc": "2.0", "id": m["id"], "result": None})
)PY";

struct ScriptedRig : SemanticRig {
  stdfs::path log;
  explicit ScriptedRig(bool offers_range, bool late = false) {
    const stdfs::path script = rig.file("overlay_server.py", kOverlayServer);
    log = rig.root() / "methods.log";
    lsp::LspWorkerConfig& config = rig.editor().lsp_client().worker_config;
    config.server_override = lsp::LspWorkerConfig::ServerOverride{
        *vt::find_program("python3"),
        {script.string(), log.string(), offers_range ? "range" : "none", late ? "late" : "prompt"}};
    if (late) config.request_timeout = std::chrono::milliseconds(500);
    rig.open_kept("m.py", "alpha = Thing\nmake(3)\n");
  }
  bool logged(const std::string& method) { return times_logged(method) > 0; }
  std::size_t times_logged(const std::string& method) {
    if (!stdfs::exists(log)) return 0;
    const std::string text = vt::read_text(log);
    std::size_t n = 0;
    for (std::size_t at = text.find(method + "\n"); at != std::string::npos; at = text.find(method + "\n", at + 1)) {
      ++n;
    }
    return n;
  }
};

TEST(SemanticPeer, AScriptedServersHintsAndTokensAreShown) {
  REQUIRE_PEER("python3");
  ScriptedRig r(true);
  ASSERT_TRUE(vt::wait_until(
      [&] {
        r.rig.frame();
        return r.view().language_state.inlay.items.size() == 2 && r.view().language_state.semantic.items.size() == 2;
      },
      std::chrono::seconds(30)))
      << r.view().language_state.inlay.items.size() << " hints, " << r.view().language_state.semantic.items.size()
      << " spans";
  EXPECT_EQ(r.view().language_state.inlay.items[0], (InlayHint{": Thing", 5}));
  EXPECT_EQ(r.view().language_state.inlay.items[1], (InlayHint{"size:", 14 + 5}));
  EXPECT_EQ(r.span_over(0, 5), kVariable) << "type 1 is the server's variable";
  EXPECT_EQ(r.span_over(8, 13), kClass) << "type 0 is the server's class";
}

// A server busy past the request timeout loses the first answers; the view
// asks again for its tokens, hints and outline at the same version, instead
// of going without them until the text changes.
TEST(SemanticPeer, WhatALateServerLeftUnansweredIsAskedAgain) {
  REQUIRE_PEER("python3");
  ScriptedRig r(true, true);
  LspClient& client = r.rig.editor().lsp_client();
  const std::string uri = lsp::file_uri_from_path(r.tab().file.path);
  const std::uint64_t version = r.doc().version();
  ASSERT_TRUE(vt::wait_until(
      [&] {
        r.rig.frame();
        return r.view().language_state.inlay.items.size() == 2 && r.view().language_state.semantic.items.size() == 2 &&
               !client.document_symbols_by_uri[uri].empty() && !client.folding_ranges_by_uri[uri].empty();
      },
      std::chrono::seconds(30)))
      << r.view().language_state.inlay.items.size() << " hints, " << r.view().language_state.semantic.items.size()
      << " spans, " << client.document_symbols_by_uri[uri].size() << " symbols, "
      << client.folding_ranges_by_uri[uri].size() << " folds";
  EXPECT_EQ(r.doc().version(), version) << "asked again at the same text";
  for (const char* method : {"textDocument/semanticTokens/range", "textDocument/inlayHint",
                             "textDocument/foldingRange", "textDocument/documentSymbol"}) {
    EXPECT_GE(r.times_logged(method), 2u) << method << ": unanswered, then asked again";
  }
}

TEST(SemanticPeer, AServerWithoutRangeTokensIsAskedOnlyForHints) {
  REQUIRE_PEER("python3");
  ScriptedRig r(false);
  ASSERT_TRUE(vt::wait_until(
      [&] {
        r.rig.frame();
        return r.view().language_state.inlay.items.size() == 2;
      },
      std::chrono::seconds(30)));
  // Edited, so the view asks again after the handshake.
  r.doc().insert(0, "#");
  ASSERT_TRUE(vt::wait_until(
      [&] {
        r.rig.frame();
        return r.view().language_state.inlay.version.is_for(r.doc().version());
      },
      std::chrono::seconds(30)));
  EXPECT_TRUE(r.logged("textDocument/inlayHint"));
  EXPECT_FALSE(r.logged("textDocument/semanticTokens/range"));
  EXPECT_TRUE(r.view().language_state.semantic.items.empty());
}

}  // namespace semantic_peer_test
}  // namespace vessarin::editor
