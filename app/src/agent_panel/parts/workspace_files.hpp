// The shown project's file list, offered by the composer's @-mentions. The
// panel keeps the folder the list belongs to; when it changes, the list is
// emptied, marked loading and a job on the blocking pool lists the new
// folder once the operator's input has been quiet (the window's job gate,
// one of its two slots), then sends (folder, list) on the panel's file-index
// channel and asks for a frame. The event drain keeps only the list of the
// folder asked for last, so a slow walk of a project left meanwhile never
// shows.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "ui/context.hpp"

namespace vessarin::agent_panel {
struct WorkspaceFileList;

class AgentPanel;

// A job waiting at the gate looks again after this long.
inline constexpr std::chrono::milliseconds kFileListGatePoll{12};

// No workspace: the folder, the list and the loading mark are cleared. A
// folder other than the stored one (or none stored): stored, the list
// emptied, loading set and the job started. The same folder: nothing.
void restart_file_index(PanelServices& panel, WorkspaceFileList& file_list, const ui::Context& ctx,
                        const std::optional<std::filesystem::path>& workspace);

}  // namespace vessarin::agent_panel
