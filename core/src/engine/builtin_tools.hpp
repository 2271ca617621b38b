// Registers the bodies of every built-in tool with a registry, binding the
// engine's services into the handlers that need them. Engine::create calls it
// once; each tool area keeps its own register function and adds one line here.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "agent/vessarin/dispatch_launcher.hpp"
#include "agent/vessarin/dispatcher.hpp"
#include "agent/vessarin/recall_signals.hpp"
#include "app_control/app_control.hpp"
#include "brief/briefing.hpp"
#include "catalogue/brain_definitions.hpp"
#include "files/read_support.hpp"
#include "memory/ops.hpp"
#include "tools/base/execute_tool.hpp"
#include "tools/base/extension_services.hpp"
#include "tools/base/mcp_services.hpp"
#include "util/notice_sink.hpp"

namespace vessarin::jobs {
class JobTable;
}
namespace vessarin::sandbox {
class OsSandbox;
}
namespace vessarin::relaunch {
class MissionBoard;
}
namespace vessarin::brain::index {
class RecallService;
}
namespace vessarin::editor_bridge {
class EditorIntelligenceHolder;
}
namespace vessarin::desktop {
class ControlSession;
class DesktopBackend;
}  // namespace vessarin::desktop

namespace vessarin::engine {

// What the built-in handlers are bound to. Every object must outlive the
// registry's handlers.
struct BuiltinToolServices {
  jobs::JobTable& jobs;
  sandbox::OsSandbox& sandbox;
  const editor_bridge::EditorIntelligenceHolder& editor;
  desktop::ControlSession& desktop_control;
  desktop::DesktopBackend& desktop;
  // Read's memory note; empty: the built-in reader of the store file.
  files::ProjectMemoryLoader project_memories;
  // The window channel, DescribeApp's answer and RestartVessarin's collaborators.
  app_control::AppControlServices app_control;
  // Verify's missions; null: no mission board (no mission resolves).
  std::shared_ptr<relaunch::MissionBoard> mission_board;
  // The brain tools' memory operations (clock, consolidation, global brain).
  memory::MemoryOpsEnv memory_env;
  // The recall caches the recall tools and the briefing rank through; null:
  // those tools answer that recall is unavailable.
  brain::index::RecallService* recall = nullptr;
  // The recall and use recorders' services and the briefing's, for the
  // recall tools and VessarinPrepare.
  agent::vessarin::RecallSignalServices recall_signals;
  brief::BriefingServices briefing;
  // The MCP server tools' client and the extension tools' host; null until
  // each is built.
  std::shared_ptr<const tools::McpClient> mcp;
  // The saved MCP server list the MCP server tools read and edit; null: none.
  std::shared_ptr<const tools::McpServerList> mcp_servers;
  std::shared_ptr<const tools::ExtensionHost> extensions;
  // Dispatch's launcher; null: Dispatch starts nothing.
  std::shared_ptr<agent::vessarin::DispatchLauncher> dispatch;
  // The tools withheld for absent services, which LoadTools does not name,
  // and those withheld from a delegated run.
  std::vector<std::string> withheld;
  std::vector<std::string> delegated_withheld;
  // Where the brain tools tell the operator about a damaged file they moved
  // aside; null: nobody is told.
  const NoticeSink* notices = nullptr;
};

// Also installs the brain tools' call labels.
void register_builtin_tools(tools::ToolRegistry& registry, const BuiltinToolServices& services);

// The brain tools' services over the same engine services (the brain
// dispatcher's, and the built-in MCP server's).
agent::vessarin::BrainToolServices brain_tool_services(const BuiltinToolServices& services);

// The engine's default source of brain definitions: the brain catalogue less
// the tools whose bodies are not built yet (`catalogue::kWithheldBrainTools`;
// today all of them, so no brain tool is offered). A model calls the tools it
// is shown, and each such call would fail as an unknown tool.
catalogue::BrainDefinitionsSource default_brain_definitions();

}  // namespace vessarin::engine
