// A background job started through one engine's registry lands in that
// engine's job table and nowhere else.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "jobs/job_table.hpp"
#include "engine/engine.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::engine {
namespace {

std::unique_ptr<Engine> make_engine() {
  EngineOptions options;
  options.sandbox_grants_record = std::nullopt;
  auto created = Engine::create(std::move(options));
  EXPECT_TRUE(created) << (created ? "" : created.error().message);
  return created ? std::move(*created) : nullptr;
}

TEST(EngineJobs, BashThroughOneEngineUsesItsOwnJobTable) {
  testing::TempDir ws{"vessarin-engine"};
  auto a = make_engine();
  auto b = make_engine();
  ASSERT_TRUE(a && b);

  agent::RunContext ctx;
  ctx.workspace_root = ws.path();
  ctx.project_root = ws.path();
  ctx.session_id = "chat-1";
  ctx.sandbox_mode = agent::SandboxMode::Off;

  const auto started = tools::execute_tool("Bash", Json{{"command", "sleep 30"}, {"run_in_background", true}}, ctx,
                                           a->tool_registry());
  ASSERT_TRUE(started.ok) << started.text;
  EXPECT_EQ(a->jobs().size(), 1u);
  EXPECT_EQ(b->jobs().size(), 0u);

  // The other engine's BashKill does not see the job; this engine's ends it.
  const auto elsewhere = tools::execute_tool("BashKill", Json{{"job_id", 1}}, ctx, b->tool_registry());
  EXPECT_FALSE(elsewhere.ok) << elsewhere.text;
  EXPECT_EQ(a->jobs().size(), 1u);
  const auto killed = tools::execute_tool("BashKill", Json{{"job_id", 1}}, ctx, a->tool_registry());
  EXPECT_TRUE(killed.ok) << killed.text;
  EXPECT_EQ(a->jobs().size(), 0u);
}

}  // namespace
}  // namespace vessarin::engine
