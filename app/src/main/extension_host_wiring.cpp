// What the window hands its extension host, and the host's steps in the
// logic pass. The MCP client's header stays in this one file of the window.
#include "agent/mcp_client/mcp_tool_calls.hpp"
#include "main/app.hpp"
#include "main/app_start_steps.hpp"
#include "main/shell_state.hpp"
#include "terminal/panel.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::app {

namespace {

// The window's side of its extension host. It is shared with the host's
// workers; the host waits for them before the engine goes (it is declared
// after it), so the connections outlive every call.
class AppHostWindow final : public extension_dockable::HostWindow {
 public:
  AppHostWindow(App& app, ui::Context ctx, std::shared_ptr<CommandList> commands,
                std::shared_ptr<const tools::McpServerList> servers, agent::mcp_client::McpConnections* connections)
      : app_(app), ctx_(std::move(ctx)), commands_(std::move(commands)), servers_(std::move(servers)),
        connections_(connections), repaint_(request_repaint_hook(ctx_)) {}

  void set_notice(std::string text) override {
    app_.agent_panel().set_notice(std::move(text));
    ctx_.request_repaint("extension notice");
  }
  std::optional<std::string> open_link(std::string_view target) override { return open_external_link(target); }
  bool opens_externally(const stdfs::path& path) override { return ::vessarin::app::opens_externally(path); }
  std::optional<std::string> open_with_system(const stdfs::path& path) override {
    return ::vessarin::app::open_with_system(path);
  }
  void show_panel(std::string_view name) override { app_.open_panel_by_name(name); }
  CommandList& commands() override { return *commands_; }
  // The accepted list only: an unaccepted one gives its refusal text.
  Result<std::vector<tools::McpServerConfig>> load_mcp_servers(const stdfs::path& workspace) override {
    if (!servers_) return std::vector<tools::McpServerConfig>{};
    return servers_->load(workspace);
  }
  Result<std::string> call_tool(const stdfs::path& workspace, const std::string& tool_id, const Json& arguments,
                                const CancelFlag& cancel) override {
    return agent::mcp_client::call_mcp_tool(*connections_, workspace, tool_id, arguments, &cancel);
  }
  void post(std::function<void()> job) override { BlockingPool::global().post(std::move(job)); }
  void repaint() override { repaint_(); }

 private:
  App& app_;
  ui::Context ctx_;
  std::shared_ptr<CommandList> commands_;
  std::shared_ptr<const tools::McpServerList> servers_;
  agent::mcp_client::McpConnections* connections_;
  std::function<void()> repaint_;
};

}  // namespace

std::shared_ptr<extension_dockable::HostWindow> App::extension_host_window() {
  return std::make_shared<AppHostWindow>(*this, ctx_, commands_, engine_->mcp_servers(), &engine_->mcp_connections());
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
