/*
 * Checks the question that OpenProject asks from inside its own body when it is given a prompt.
 * The asker is installed once for the tools and is not handed a run; a ScopedAskSink ties the
 * current context to a sink while the tool executes. With a sink the question goes out as an
 * AskUser event and the scripted answer decides whether a request is queued in the context;
 * without one the call must fail and queue nothing.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "agent/tool_phase/app_control_asker.hpp"
#include "agent/tools/app_control/app_control.hpp"
#include "agent/tools/execute_tool.hpp"
#include "support.hpp"

namespace vessarin::tool_phase {
namespace {

using testing::attended_context;
using testing::Recorder;
using testing::TempDir;

// OpenProject with a prompt asks the operator from inside its body: the
// question must reach the run's sink as an AskUser card and the answer must
// decide whether anything is queued.
struct OpenProjectAsk : ::testing::Test {
  TempDir workspace;
  TempDir other;
  // A fresh registry for each test, holding only the app control tools that SetUp registers.
  tools::ToolRegistry registry;
  agent::RunContext ctx = attended_context(workspace.path());

  void SetUp() override {
    app_control::register_app_control_tools(registry);
    install_app_control_asker();
  }

  Json args() const {
    return Json{{"path", other.path().string()}, {"prompt", "fix the build"}};
  }
};

TEST_F(OpenProjectAsk, AllowQueuesTheWorkAndDenyQueuesNothing) {
  struct Case {
    std::string answer;
    bool ok;
    bool posted;
  };
  for (const Case& c : {Case{"Allow", true, true}, Case{"Deny", false, false}}) {
    SCOPED_TRACE(c.answer);
    // Both rounds use the same context, so the request queued by "Allow" has to be cleared or the
    // "Deny" round would find it.
    ctx.app_control_request->clear();
    Recorder rec(ctx.operator_channel);
    rec.script({c.answer});
    tools::ToolOutput out;
    {
      // Has to be alive during the call; the inner block ends it before the results are checked.
      const ScopedAskSink scope(ctx, rec.sink());
      out = tools::execute_tool("OpenProject", args(), ctx, registry);
    }
    EXPECT_EQ(out.ok, c.ok) << out.text;
    ASSERT_EQ(rec.of<agent::ev::AskUser>().size(), 1u);
    EXPECT_EQ(rec.of<agent::ev::AskUser>()[0].options, (std::vector<std::string>{"Deny", "Allow"}));
    EXPECT_EQ(ctx.app_control_request->has_value(), c.posted);
    // A refusal must be recognisable in the tool's text, since that is what the agent reads.
    if (!c.ok) EXPECT_NE(out.text.find("[denied]"), std::string::npos) << out.text;
  }
}

TEST_F(OpenProjectAsk, WithoutARunSinkNothingIsAskedOrQueued) {
  // Starts from an empty slot, so that the last check can only see what this call has queued.
  ctx.app_control_request->clear();
  const tools::ToolOutput out = tools::execute_tool("OpenProject", args(), ctx, registry);
  EXPECT_FALSE(out.ok);
  EXPECT_NE(out.text.find("cannot be asked"), std::string::npos) << out.text;
  EXPECT_FALSE(ctx.app_control_request->has_value());
}

}  // namespace
}  // namespace vessarin::tool_phase
