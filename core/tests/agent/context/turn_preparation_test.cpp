// Scope nudges, the run's MCP tool list and the images of a request.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "agent/context/turn_preparation.hpp"

namespace vessarin::agent::context {
namespace {

TEST(ScopeCheckNudge, ComesAtTwoThirdsAndNineTenths) {
  auto turns_with_nudge = [](std::uint32_t limit) {
    std::vector<std::uint32_t> at;
    for (std::uint32_t t = 0; t <= limit; ++t) {
      if (scope_check_nudge(t, limit, false)) at.push_back(t);
    }
    return at;
  };
  EXPECT_EQ(turns_with_nudge(10), (std::vector<std::uint32_t>{6, 9}));
  EXPECT_EQ(turns_with_nudge(30), (std::vector<std::uint32_t>{20, 27}));
  EXPECT_EQ(turns_with_nudge(31), (std::vector<std::uint32_t>{20, 27}));
  EXPECT_EQ(turns_with_nudge(200), (std::vector<std::uint32_t>{133, 180}));
  EXPECT_TRUE(turns_with_nudge(9).empty());
  EXPECT_FALSE(scope_check_nudge(20, 30, true));

  EXPECT_EQ(*scope_check_nudge(9, 10, false),
            "[scope check] You're at 9 of 10 turns \u2014 nearly out. Land what you have NOW: finish or safely "
            "checkpoint the core task, write a brief handoff/lesson (MemoryRemember) for anything unfinished, and "
            "stop expanding scope. Running out of turns mid-edit loses work.");
  EXPECT_TRUE(scope_check_nudge(6, 10, false)->starts_with("[scope check] You've used 6 of 10 turns on this task."));
}

McpToolServices fake_mcp(bool lazy) {
  McpToolServices s;
  s.lazy_tools_enabled = [lazy] { return lazy; };
  s.servers = [](const std::filesystem::path&) {
    return std::vector<McpServerTools>{
        {"docs", true, {Json{{"name", "search"}}, Json{{"name", "write"}}}},
        {"off", false, {Json{{"name", "hidden"}}}},
        {"db", true, {Json{{"name", "query"}}}},
    };
  };
  s.definition = [](const McpServerTools& server, const Json& tool, bool plan_mode) -> std::optional<Json> {
    const std::string name = tool["name"].get<std::string>();
    if (plan_mode && name == "write") return std::nullopt;
    return Json{{"type", "function"}, {"function", {{"name", "mcp__" + server.name + "__" + name}}}};
  };
  return s;
}

std::vector<std::string> names(const std::vector<Json>& defs) {
  std::vector<std::string> out;
  for (const Json& d : defs) out.push_back(d["function"]["name"].get<std::string>());
  return out;
}

TEST(McpToolsForRun, EnabledServersInOrderUnlessHeldBack) {
  const std::filesystem::path ws = "/ws";
  EXPECT_EQ(names(mcp_tools_for_run(ws, false, false, false, fake_mcp(false))),
            (std::vector<std::string>{"mcp__docs__search", "mcp__docs__write", "mcp__db__query"}));
  EXPECT_EQ(names(mcp_tools_for_run(ws, true, false, false, fake_mcp(false))),
            (std::vector<std::string>{"mcp__docs__search", "mcp__db__query"}));
  EXPECT_TRUE(mcp_tools_for_run(ws, false, false, false, fake_mcp(true)).empty());
  EXPECT_EQ(mcp_tools_for_run(ws, false, false, true, fake_mcp(true)).size(), 3u);
  EXPECT_TRUE(mcp_tools_for_run(ws, false, true, true, fake_mcp(false)).empty());
  EXPECT_TRUE(mcp_tools_for_run(ws, false, false, true, McpToolServices{}).empty());
}

TEST(RequestImages, APendingImageGoesAloneOnItsOwnMessage) {
  auto slot = std::make_shared<SharedSlot<std::string>>();
  Conversation c = {ChatMessage::system("s"), ChatMessage::user("look")};
  const ImageAttachments prompt{{"data:image/png;base64,PROMPT"}, 1};

  EXPECT_EQ(request_images(slot, c, prompt).urls, prompt.urls);
  EXPECT_EQ(c.size(), 2u);

  slot->put("data:image/png;base64,FIRST");
  slot->put("data:image/png;base64,SECOND");  // two reads in one turn: the second wins
  const ImageAttachments out = request_images(slot, c, prompt);
  EXPECT_EQ(out.urls, std::vector<std::string>{"data:image/png;base64,SECOND"});
  EXPECT_EQ(out.message_index, 2u);
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[2].as<UserMessage>()->text, "[An image is attached below.]");
  EXPECT_FALSE(slot->has_value());

  // The next turn carries the prompt's images again; no slot at all works the same.
  EXPECT_EQ(request_images(slot, c, prompt).message_index, 1u);
  EXPECT_EQ(request_images(nullptr, c, ImageAttachments{{}, 1}).urls.size(), 0u);
  EXPECT_EQ(c.size(), 3u);
}

}  // namespace
}  // namespace vessarin::agent::context
