// Small steps of preparing a turn's request: the scope-check nudge as the
// turn limit approaches, the MCP tool definitions the run offers, and the
// images that go with the request.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/chat_message.hpp"
#include "agent/provider_adapter.hpp"
#include "agent/shared_cells.hpp"
#include "util/json.hpp"

namespace vessarin::agent::context {

// The nudge due before the turn with `turns_taken` earlier turns, or nullopt:
// none for delegated runs or limits below 10; the "nearly out" text at
// limit * 9 / 10, the "drifted" text at limit * 2 / 3.
std::optional<std::string> scope_check_nudge(std::uint32_t turns_taken, std::uint32_t turn_limit, bool delegated);

// A configured MCP server as the run's tool list sees it.
struct McpServerTools {
  std::string name;
  bool enabled = false;
  std::vector<Json> tools;  // the cached tool list, in cache order
};

// What the MCP tool list needs from its neighbours.
struct McpToolServices {
  // Whether deferred tools are held back until unlocked.
  std::function<bool()> lazy_tools_enabled;
  // The workspace's configured servers with their cached tools; empty when
  // the configuration cannot be read.
  std::function<std::vector<McpServerTools>(const std::filesystem::path& workspace_root)> servers;
  // The definition offered for one cached tool ("mcp__{server}__{tool}"), or
  // nullopt (in plan mode only read-only tools get one).
  std::function<std::optional<Json>(const McpServerTools& server, const Json& tool, bool plan_mode)> definition;
};

// The MCP tool definitions of a run: none for delegated runs, none while
// deferred tools are held back and still locked, else every enabled server's
// cached tools in configuration and cache order. Missing services give none.
std::vector<Json> mcp_tools_for_run(const std::filesystem::path& workspace_root, bool plan_mode, bool delegated,
                                    bool deferred_unlocked, const McpToolServices& services);

inline constexpr std::string_view kImageAttachedText = "[An image is attached below.]";

// The images of this turn's request. A pending image left by a tool (the slot
// is emptied) goes alone, on a new User message "[An image is attached
// below.]" appended to the conversation; otherwise the prompt's images on
// their own message.
ImageAttachments request_images(const std::shared_ptr<SharedSlot<std::string>>& pending_image,
                                Conversation& conversation, const ImageAttachments& prompt_images);

}  // namespace vessarin::agent::context
