#include "engine/builtin_tools.hpp"

#include "agent/vessarin/dispatcher.hpp"
#include "app_control/app_control.hpp"
#include "brain/base/tool_labels.hpp"
#include "catalogue/catalogue.hpp"
#include "catalogue/load_tools.hpp"
#include "desktop/register_desktop_tools.hpp"
#include "files/file_tools.hpp"
#include "intel/intel_tools.hpp"
#include "sandbox/bwrap_sandbox.hpp"
#include "search/search_tools.hpp"
#include "tools/bash/shell_tools.hpp"
#include "tools/github/pr_tools.hpp"
#include "tools/verify/verify_tools.hpp"
#include "tools/web/web_tools.hpp"

namespace vessarin::engine {

void register_builtin_tools(tools::ToolRegistry& registry, const BuiltinToolServices& services) {
  files::register_file_tools(registry, services.project_memories);
  intel::register_intel_tools(registry, services.editor);
  search::register_search_tools(registry);
  tools::bash::register_shell_tools(registry, services.jobs, services.sandbox);
  tools::verify::register_verify_tools(
      registry, tools::verify::VerifyServices{services.jobs, services.sandbox.wrapper(), services.mission_board});
  tools::github::register_github_tools(registry, system_clock());
  tools::web::register_web_tools(registry);
  app_control::register_app_control_tools(registry, services.app_control);
  // The catalogue wraps the brain dispatcher to answer LoadTools, so the
  // brain tools come first.
  agent::vessarin::register_brain_tools(registry, brain_tool_services(services));
  catalogue::register_catalogue_tools(registry, services.withheld, services.delegated_withheld);
  desktop::register_desktop_tools(registry, services.desktop_control, services.desktop);
  registry.set_brain_label(brain::brain_tool_call_label);
}

agent::vessarin::BrainToolServices brain_tool_services(const BuiltinToolServices& services) {
  agent::vessarin::BrainToolServices brain;
  brain.board = services.mission_board;
  brain.memory = services.memory_env;
  brain.recall = services.recall;
  brain.signals = services.recall_signals;
  brain.briefing = services.briefing;
  brain.jobs = &services.jobs;
  brain.os_sandbox = services.sandbox.wrapper();
  brain.mcp = services.mcp;
  brain.mcp_servers = services.mcp_servers;
  brain.extensions = services.extensions;
  brain.dispatch = services.dispatch;
  if (const NoticeSink* notices = services.notices) {
    brain.notify_operator = [notices](const std::string& text) { notices->notify(text); };
  }
  return brain;
}

catalogue::BrainDefinitionsSource default_brain_definitions() {
  return [] { return catalogue::offered_brain_tool_definitions(); };
}

}  // namespace vessarin::engine
