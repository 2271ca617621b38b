// What the window hands its extension host, and the host's steps in the
// logic pass. The MCP client's header stays in this one file of the window.
#include "agent/mcp_client/mcp_tool_calls.hpp"
#include "main/app.hpp"
#include "terminal/panel.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::app {

extension_dockable::HostServices App::extension_host_services() {
  extension_dockable::HostServices s;
  s.set_notice = [this](std::string text) {
    agent_panel_->set_notice(std::move(text));
    ctx_.request_repaint("extension notice");
  };
  s.open_link = [](std::string_view target) { return open_external_link(target); };
  s.opens_externally = [](const stdfs::path& path) { return opens_externally(path); };
  s.open_with_system = [](const stdfs::path& path) { return open_with_system(path); };
  s.show_panel = [this](std::string_view name) { open_panel_by_name(name); };
  s.commands = commands_;
  // The accepted list only: an unaccepted one gives its refusal text.
  s.load_mcp_servers = [servers = engine_->mcp_servers()](const stdfs::path& workspace)
      -> Result<std::vector<tools::McpServerConfig>> {
    if (!servers) return std::vector<tools::McpServerConfig>{};
    return servers->load(workspace);
  };
  // The host waits for its workers before the engine goes (it is declared
  // after it), so the connections outlive every call.
  s.call_tool = [connections = &engine_->mcp_connections()](const stdfs::path& workspace, const std::string& tool_id,
                                                             const Json& arguments, const CancelFlag& cancel) {
    return agent::mcp_client::call_mcp_tool(*connections, workspace, tool_id, arguments, &cancel);
  };
  s.post = [](std::function<void()> job) { BlockingPool::global().post(std::move(job)); };
  s.repaint = request_repaint_hook(ctx_);
  return s;
}

void App::run_extension_action(const extensions::ExtAction& action, std::string_view extension_id,
                               std::optional<std::string_view> view_id) {
  extension_host_->run_command(extension_scene(), action, extension_id, view_id);
  extension_host_->spawn_extension_mcp_worker();
}

void App::extension_host_step() {
  extension_dockable::ExtensionHost& host = *extension_host_;
  // The side bar's extension view loads its "on-open" records while it is
  // chosen (nothing is read when nothing is due).
  if (selected_extension_view_) {
    const extensions::ExtensionViewSelection selected = *selected_extension_view_;
    host.refresh_extension_view(extension_scene(), selected.extension_id, selected.view_id, false);
  }
  // A project extension's command runs in the open workspace's embedded
  // terminal (the logic pass drains its output later in the same pass).
  if (std::optional<std::string> command = host.take_terminal_command()) {
    const Status ran = terminal_->run_in_terminal(active_project_.workspace, *command);
    if (!ran) agent_panel_->set_notice("Couldn't open terminal: " + ran.error().message);
  }
  host.poll();
}

}  // namespace vessarin::app
