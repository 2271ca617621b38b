// The extension host against a real MCP server (server-everything over
// stdio, from an accepted mcp.json): a project extension's list loads its
// rows on a worker that asks for a repaint, and a row's "invoke-mcp" echo
// shows the server's answer on the status line.
#include <gtest/gtest.h>

#include "agent/mcp_client/mcp_acceptance.hpp"
#include "main/extension_host_fixture.hpp"
#include "support/mcp_node_fixture.hpp"
#include "support/peers.hpp"
#include "support/test_env.hpp"
#include "util/time.hpp"

namespace vessarin::app::testing {
namespace {

using extensions::ExtAction;

constexpr const char* kEverythingMain = "@modelcontextprotocol/server-everything/dist/index.js";

TEST(ExtensionHostPeer, AListBoundToServerEverythingLoadsAndAnEchoReachesTheStatusLine) {
  REQUIRE_NPM_PACKAGE(kEverythingMain);
  const std::string server_path = (vessarin::testing::npm_dir() / kEverythingMain).string();
  ExtensionHostApp f([&](const stdfs::path& project) {
    // get-env answers with the server's environment as one JSON object: one row.
    write_project_extension(project, R"("lists":[{"title":"Env","source":"mcp.result","refresh":"on-open",
        "mcp":{"server":"everything","tool":"get-env"},"map":{"items":".","title":"PATH"}}])");
    vessarin::testing::write_text(project / ".vessarin" / "mcp.json",
                                  R"({"servers":[{"name":"everything","command":"node","args":[")" + server_path +
                                      R"(","stdio"]}]})");
  });
  const workspace::AcceptedFiles store = workspace::AcceptedFiles::per_user();
  auto review = agent::mcp_client::review_mcp_config(f.project.path(), store);
  ASSERT_TRUE(review) << review.error().message;
  ASSERT_TRUE(agent::mcp_client::accept_mcp_config(f.project.path(), store, *review, system_clock()));

  f.extensions().selected_extension_view() = extensions::ExtensionViewSelection{"proj", "v"};
  f.frame();
  ASSERT_TRUE(f.extensions().extension_host().view_data_in_flight());
  f.ctx.take_due_repaints(ui::Context::Clock::now());
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return f.ctx.repaint_requested(); }));
  ASSERT_TRUE(f.frames_until([&] { return f.entry("proj", "v", "list:Env:everything:get-env") != nullptr; }));
  const auto* e = f.entry("proj", "v", "list:Env:everything:get-env");
  ASSERT_FALSE(e->message) << *e->message;
  ASSERT_EQ(e->items.size(), 1u);
  EXPECT_FALSE(e->items[0].title.empty());

  const auto args = std::make_shared<const Json>(Json::parse(R"({"message":"from a row"})"));
  f.extensions().run_extension_action(ExtAction{ExtAction::InvokeMcp{"everything", "echo", args}}, "proj", "v");
  ASSERT_TRUE(f.frames_until([&] { return f.status().find("Echo") != std::string::npos; })) << f.status();
  EXPECT_EQ(f.status(), "Echo: from a row");
}

}  // namespace
}  // namespace vessarin::app::testing
