// The editor's frames against the real worker and the scripted python3
// server: the server's log shows what the shown files made the editor send.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "editor/editor_support.hpp"
#include "editor/lsp/lsp_client.hpp"
#include "lsp/file_uri.hpp"
#include "support/peers.hpp"
#include "support/test_env.hpp"
#include "support/wait.hpp"

namespace vessarin::editor {
namespace {

namespace vt = vessarin::testing;
using testing::EditorRig;

struct ScriptedRig {
  EditorRig rig;
  std::filesystem::path log = rig.root() / ".vessarin" / "server.log";
  ScriptedRig() {
    auto python = vt::find_program("python3");
    lsp::LspWorkerConfig& config = rig.editor().lsp_client().worker_config;
    config.server_override = lsp::LspWorkerConfig::ServerOverride{
        python ? *python : std::filesystem::path("python3"),
        {(vt::source_dir() / "core/tests/lsp/fixtures/fake/worker_server.py").string(), log.string()}};
  }
  // The notifications and requests the server read, by method, with the
  // document URI each named.
  std::vector<std::pair<std::string, std::string>> read() const {
    std::vector<std::pair<std::string, std::string>> out;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
      const auto j = nlohmann::json::parse(line, nullptr, false);
      if (j.is_discarded()) continue;
      const auto& m = j["message"];
      std::string uri;
      if (m.contains("params") && m["params"].contains("textDocument")) {
        uri = m["params"]["textDocument"].value("uri", "");
      }
      out.emplace_back(m.value("method", ""), uri);
    }
    return out;
  }
  std::size_t count(const std::string& method) const {
    std::size_t n = 0;
    for (const auto& [m, uri] : read()) n += m == method;
    return n;
  }
  // Frames until the log holds `n` messages of `method`.
  bool wait_count(const std::string& method, std::size_t n) {
    return vt::wait_until([&] {
      rig.frame();
      return count(method) >= n;
    });
  }
};

TEST(LspLinkScripted, ShownFilesAreOpenedChangedOnceAFrameAndClosedWithTheirTab) {
  REQUIRE_PEER("python3");
  ScriptedRig s;
  s.rig.open_kept("a.py", "a = 1\n");
  ASSERT_TRUE(s.wait_count("textDocument/didOpen", 1));
  EXPECT_EQ(s.count("initialize"), 1u);
  s.rig.open_kept("b.py", "b = 2\n");
  ASSERT_TRUE(s.wait_count("textDocument/didOpen", 2));
  OpenTab& b = s.rig.editor().tabs()[s.rig.editor().active()];
  const std::string b_uri = lsp::file_uri_from_path(b.file.path);
  b.file.document.insert(0, "x");
  b.file.document.insert(1, "y");
  b.file.document.insert(2, "z");
  ASSERT_TRUE(s.wait_count("textDocument/didChange", 1));
  s.rig.editor().close_tab(s.rig.editor().active());
  ASSERT_TRUE(s.wait_count("textDocument/didClose", 1));
  // One server for both files (same root), one handshake, the changes in one.
  EXPECT_EQ(s.count("initialize"), 1u);
  EXPECT_EQ(s.count("textDocument/didChange"), 1u);
  std::vector<std::string> closed;
  for (const auto& [m, uri] : s.read()) {
    if (m == "textDocument/didClose") closed.push_back(uri);
  }
  EXPECT_EQ(closed, std::vector<std::string>{b_uri});
}

}  // namespace
}  // namespace vessarin::editor
