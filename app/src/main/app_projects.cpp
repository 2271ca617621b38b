// What the project side asks of the rest of the window, answered over the
// agent panel (the chats of every open project) and the features that follow
// the open folder.
#include "agent/mcp_client/mcp_connections.hpp"
#include "agent_panel/parts/session_save.hpp"
#include "extension_dockable/extensions_feature.hpp"
#include "main/agent_side/agent_side.hpp"
#include "main/app.hpp"
#include "main/mcp_endpoint.hpp"
#include "phone_companion/phone_feature.hpp"
#include "main/projects/project_host.hpp"
#include "main/projects/project_peers.hpp"
#include "source_control/source_control_feature.hpp"
#include "workspace/workspace_paths.hpp"
#include "agent_panel/agent_panel.hpp"

namespace vessarin::app {

class App::ProjectPeers final : public ProjectChats, public ProjectFollowers {
 public:
  explicit ProjectPeers(App& app) : app_(app) {}

  void follow_project(const stdfs::path& left, const stdfs::path& folder) override {
    agent_panel::AgentPanel& panel = app_.agent_side_->panel();
    if (!panel.visible().project_folder) panel.visible().project_folder = left;
    if (workspace::paths_equal(*panel.visible().project_folder, folder)) return;
    panel.note_chats_changed();
    // A close waiting for its confirmation names a chat of the project left.
    panel.pending_close.reset();
    // The chats of the project left are saved before they are parked, so a
    // crash while that project is in the background loses nothing.
    agent_panel::save_project_chats(panel.services, panel.shown(), *panel.visible().project_folder);
    panel.show_project(left, folder);
  }

  void allow_restore() override {
    app_.agent_side_->panel().restore.session_id.reset();
    app_.agent_side_->panel().restore.attempted = false;
  }

  void close_project_chats(const stdfs::path& folder) override {
    agent_panel::AgentPanel& panel = app_.agent_side_->panel();
    if (!panel.visible().project_folder) panel.visible().project_folder = folder;
    agent_panel::save_project_chats(panel.services, panel.shown(), *panel.visible().project_folder);
    (void)panel.replace_project_chats();
    panel.note_chats_changed();
    panel.restore.session_id.reset();
    panel.restore.attempted = false;
  }

  bool any_run_active() const override { return app_.agent_side_->any_run_active(); }
  bool shown_project_running() const override { return app_.agent_side_->panel().project_running(); }
  bool shown_chat_running() const override { return app_.agent_side_->panel().visible().run.running; }
  std::optional<bool> project_busy(const stdfs::path& folder) const override {
    return app_.agent_side_->panel().project_busy(folder);
  }
  std::optional<agent_panel::ProjectRunStatus> run_status(const stdfs::path& folder) const override {
    return app_.agent_side_->panel().project_has_active_run(folder);
  }
  std::vector<SwitcherEntry> open_projects(const std::optional<stdfs::path>& active) const override {
    return switcher_open_list(app_.agent_side_->panel(), active);
  }

  bool parked_run_active(const stdfs::path& folder) const override {
    bool running = false;
    agent_panel::for_each_parked_session(app_.agent_side_->panel(), [&](const agent_panel::ProjectSession& p) {
      running = running || (workspace::paths_equal(p.folder, folder) && p.running());
    });
    return running;
  }

  void drop_parked_chats(const stdfs::path& folder) override {
    agent_panel::AgentPanel& panel = app_.agent_side_->panel();
    agent_panel::save_parked_project(panel.services, panel.open_sessions(), folder);
    panel.drop_parked_sessions(folder);
  }

  std::optional<std::string> shown_session_id() const override { return app_.agent_side_->panel().visible().record.session_id; }
  void open_saved_chat(const stdfs::path& project, const std::string& session_id) override {
    (void)app_.agent_side_->panel().open_saved_conversation(app_.ctx_, project, session_id);
  }

  board::BoardTab* board_of(const stdfs::path& root) override {
    if (!app_.agent_side_) return nullptr;
    agent_panel::ProjectSession* session = app_.agent_side_->panel().session_of(root);
    return session != nullptr ? &session->board : nullptr;
  }

  void resume_campaign(const std::string& campaign) override {
    app_.agent_side_->panel().restore.restart_resume_campaign = campaign;
  }
  void post_notice(const std::string& text) override { app_.push_toast(text); }

  void workspace_opened(const stdfs::path& folder) override {
    // Source control follows the folder: its state is reset, its watcher and
    // its first status job start.
    app_.feature<source_control::SourceControlFeature>().open_workspace(folder);
    // One project's extension data and form texts never show in another.
    app_.feature<extension_dockable::ExtensionsFeature>().forget_workspace_data();
    // The MCP client acts on this project's servers now (forgetting a server,
    // storing its discovered tools).
    app_.engine_->mcp_connections().active_workspace().set(folder);
    // The built-in MCP server serves it too, so the two agree.
    app_.mcp_->serve(folder);
    // The phones' routes and greetings name this project now.
    app_.feature<PhoneFeature>().announce_project(folder);
  }

  void workspace_closed() override {
    app_.feature<source_control::SourceControlFeature>().forget_workspace_data();
    app_.feature<extension_dockable::ExtensionsFeature>().forget_workspace_data();
    app_.engine_->mcp_connections().active_workspace().set(std::nullopt);
    app_.mcp_->serve(std::nullopt);
    // The phones' routes and greetings have no project now.
    app_.feature<PhoneFeature>().announce_project(std::nullopt);
  }

 private:
  App& app_;
};

void App::DropProjectPeers::operator()(ProjectPeers* peers) const { delete peers; }

void App::make_project_host() {
  project_peers_.reset(new ProjectPeers(*this));
  projects_ = std::make_unique<ProjectHost>(ProjectHostParts{ctx_, settings_, *engine_, shell_,
                                                             handlers_, *commands_, *project_peers_, *project_peers_,
                                                             job_gate_, mcp_->url, switches_.idle_trace,
                                                             SystemOpener(NoticeSink::to_channel(operator_notices_))});
}

}  // namespace vessarin::app
