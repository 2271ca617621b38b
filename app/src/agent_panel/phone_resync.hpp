// The full resync a forced phone mirror sends before its job list: the MCP
// view and the roster (read on the pool, sent when they arrive), the Grok
// sign-in, the model choices, the file list, the shown chat's history, its
// running call and open tool calls, its started dispatch cards, its mission
// and checklist, and its open question.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "agent/events.hpp"
#include "chat_text/notice_records.hpp"

namespace vessarin::agent_panel {

class AgentPanel;
class PhoneInbox;
struct ChatChannel;

// The model choices as the phones list them: the Grok, Codex and Copilot
// groups while signed in, then each usable account; the current choice marked.
std::vector<agent::ModelEntry> phone_model_entries(const AgentPanel& panel, std::string_view grok_model);


// The events for the shown chat's run in progress: its kept RunStart (marked
// established), then each tool call still without a result with its last
// progress line.
std::vector<agent::AgentEvent> phone_open_run_events(const ChatChannel& chat);

// The resync's events, in order; the MCP view and the roster arrive from a
// pool job (`jobs` counts it while it runs).
void phone_full_resync(AgentPanel& panel, const std::shared_ptr<PhoneInbox>& inbox,
                       const std::optional<std::filesystem::path>& workspace, std::string_view grok_model);

}  // namespace vessarin::agent_panel
