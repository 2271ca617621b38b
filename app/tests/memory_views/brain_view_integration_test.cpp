// The brain map follows its files: a MemoryRemember that the headless driver
// serves (through the built-in MCP server's handler) in the shown workspace
// becomes a node once the refresh job has run.
#include <gtest/gtest.h>

#include "memory_views/brain_view.hpp"
#include "platform/process.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"
#include "support/wait.hpp"

namespace vessarin::memory_views {
namespace {

TEST(BrainViewDriver, ADriversMemoryRememberAddsANode) {
  ::vessarin::testing::TempDir dir;
  const stdfs::path ws = dir.path();
  MemoryViewServices s = default_memory_view_services({}, NoticeSink::standard_error(), {});
  BrainView view(s);  // jobs on the blocking pool, as in the window
  double now = 0;
  const auto settle = [&](std::size_t nodes) {
    return ::vessarin::testing::wait_until([&] {
      now += 1.0;
      view.refresh(ws, now);
      return view.graph() && view.update_model({}).nodes.size() == nodes;
    });
  };
  ASSERT_TRUE(settle(0));

  platform::ProcessSpec spec;
  spec.argv = {(::vessarin::testing::bin_dir() / "vessarin-agent").string(), "mcp", "request", "--workspace",
               ws.string()};
  spec.stdin_payload =
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"MemoryRemember",)"
      R"("arguments":{"text":"The map follows its files","kind":"fact"}}})";
  spec.timeout = std::chrono::seconds(60);
  auto run = platform::run_process(spec);
  ASSERT_TRUE(run.ok()) << run.error().message;
  ASSERT_TRUE(run->success()) << run->stderr_text;
  ASSERT_NE(run->stdout_text.find("Stored memory mem_"), std::string::npos) << run->stdout_text;

  ASSERT_TRUE(settle(1));
  const auto& node = view.model().nodes.at(0);
  EXPECT_NE(run->stdout_text.find(node.id), std::string::npos);
  EXPECT_EQ(node.label, "The map follows its files");
  EXPECT_EQ(view.node_kind(0), brain::view3d::GraphNodeKind::Memory);
}

}  // namespace
}  // namespace vessarin::memory_views
