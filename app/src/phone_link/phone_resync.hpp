// The full resync a forced phone mirror sends before its job list: the MCP
// view, the roster and the slash catalogue (read on the pool, sent when they
// arrive), the Grok sign-in, the model choices, the file list, the shown
// chat's history, its running call and open tool calls, its started
// dispatch cards, its mission and checklist, and its open question.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/model/events.hpp"
#include "chat_text/notice_records.hpp"

namespace vessarin::brain::missions {
class MissionEngine;
}

namespace vessarin::agent_panel {

class PhoneInbox;
struct ChatChannel;
struct ModelListState;
struct PanelPhoneState;
struct PanelServices;

// Reads the slash catalogue of a project (`missions` may be none); the
// panel's (agent_panel/phone/phone_slash_catalog.hpp), called on the pool.
using PhoneSlashCatalogRead = agent::ev::SlashCatalog (*)(brain::missions::MissionEngine* missions,
                                                          const std::filesystem::path& workspace);

// The events for the shown chat's run in progress: its kept RunStart (marked
// established), then each tool call still without a result with its last
// progress line.
std::vector<agent::AgentEvent> phone_open_run_events(const ChatChannel& chat);

// The resync's events, in order; the MCP view, the roster and the slash
// catalogue arrive from a pool job (`resync_jobs` counts it while it runs).
// `file_index`: the open project's file list (still being read while
// `file_index_loading`).
void phone_full_resync(PanelServices& services, PanelPhoneState& phone, const ChatChannel& chat,
                       const std::vector<std::string>& file_index, bool file_index_loading,
                       const ModelListState& model_lists, PhoneSlashCatalogRead read_slash_catalog,
                       const std::shared_ptr<PhoneInbox>& inbox, const std::optional<std::filesystem::path>& workspace,
                       std::string_view grok_model);

}  // namespace vessarin::agent_panel
