// The App's side of opening a workspace: open_workspace in its fixed order,
// the fresh-open steps, the announcement, the chat switch and the project
// listing.
#include <iostream>
#include <system_error>

#include "agent/mcp_client/mcp_connections.hpp"
#include "agent/roster/roster.hpp"
#include "agent/vessarin/timeline.hpp"
#include "agent_panel/session_save.hpp"
#include "brain/layout.hpp"
#include "brain/missions/campaign_recovery.hpp"
#include "extension_dockable/extensions_feature.hpp"
#include "main/agent_side/agent_side.hpp"
#include "main/app.hpp"
#include "main/phone_feature.hpp"
#include "source_control/source_control_feature.hpp"
#include "main/folder_watchers.hpp"
#include "platform/paths.hpp"
#include "relaunch/mission_board.hpp"
#include "remote/mod/hub.hpp"
#include "workspace/local_state.hpp"
#include "util/blocking_pool.hpp"
#include "workspace/workspace_paths.hpp"

namespace vessarin::app {

namespace {

constexpr std::size_t kMaxRecents = 5;
constexpr double kListingMaxAge = 0.5;
// The open's tidy aborts empty shells idle for six hours.
constexpr std::uint64_t kOpenTidyIdleSeconds = 21600;

}  // namespace

void App::open_workspace(const stdfs::path& requested) {
  // "a/b/" and "a/./b" are the folder "a/b" (kept in the recents as such).
  const stdfs::path folder = workspace::normalize_path(requested);
  // 1. The active project itself: nothing to do.
  if (active_project_.workspace && workspace::paths_equal(*active_project_.workspace, folder)) return;

  // 2. Folders of the first release get their current names.
  (void)workspace::migrate_legacy_folders(folder, std::cerr);

  // 3. The project being left keeps its editor layout.
  std::optional<stdfs::path> old_workspace = active_project_.workspace;
  if (old_workspace) save_workspace_ui_states();

  // 4. A folder inside a known project opens as its own project, with a
  // warning (the open goes on either way).
  {
    std::optional<stdfs::path> outer;
    for (const stdfs::path& r : settings_.recents) {
      if (!outer && workspace::is_nested_in(folder, r)) outer = r;
    }
    for (const ProjectRecord& w : warm_projects_) {
      if (!outer && w.workspace && workspace::is_nested_in(folder, *w.workspace)) outer = w.workspace;
    }
    if (!outer && old_workspace && workspace::is_nested_in(folder, *old_workspace)) outer = old_workspace;
    if (outer) nested_project_notice_ = workspace::nested_project_message(folder, *outer);
  }

  // 5. A warm project is swapped back in as it is (no preparation, no lock);
  // any other folder gets a fresh record.
  std::optional<std::size_t> warm_at;
  for (std::size_t i = 0; i < warm_projects_.size(); ++i) {
    const auto& w = warm_projects_[i].workspace;
    if (w && workspace::paths_equal(*w, folder)) {
      warm_at = i;
      break;
    }
  }
  if (warm_at && !old_workspace) {
    active_project_ = std::move(warm_projects_[*warm_at]);
    warm_projects_.erase(warm_projects_.begin() + static_cast<std::ptrdiff_t>(*warm_at));
    announce_workspace(folder);
  } else if (warm_at) {
    std::swap(active_project_, warm_projects_[*warm_at]);
    ProjectRecord left = std::move(warm_projects_[*warm_at]);
    warm_projects_.erase(warm_projects_.begin() + static_cast<std::ptrdiff_t>(*warm_at));
    (void)park_warm_project(warm_projects_, std::move(left), std::cerr);
    announce_workspace(folder);
  } else if (old_workspace) {
    ProjectRecord left = std::exchange(active_project_, ProjectRecord{});
    (void)park_warm_project(warm_projects_, std::move(left), std::cerr);
    init_project_record(folder);
  } else {
    init_project_record(folder);
  }

  // Opening a project lets the saved-chat restore run again for it.
  agent_side_->panel().restore_session_id.reset();
  agent_side_->panel().restore_attempted = false;

  // 6. The chats follow the project.
  if (old_workspace && !workspace::paths_equal(*old_workspace, folder)) switch_agent_panel(*old_workspace, folder);

  // 7. Recent projects, first-edit review, last workspace; saved.
  bool known = false;
  std::vector<stdfs::path> recents{folder};
  for (const stdfs::path& r : settings_.recents) {
    if (workspace::paths_equal(r, folder)) {
      known = true;
    } else {
      recents.push_back(r);
    }
  }
  if (recents.size() > kMaxRecents) recents.resize(kMaxRecents);
  settings_.recents = std::move(recents);
  if (!known && !settings_.edit_review) settings_.review_first_edit = true;
  settings_.last_workspace = folder;
  (void)settings_.save(*settings_file_);

  // 8. Every view's project listing shows the change at once.
  // (While App::create runs on the boot worker the UI thread owns the
  // toolkit's clock: the listing is stamped 0 then.)
  (void)cached_listing(constructed_ ? ctx_.time() : 0.0, true);
  ctx_.request_repaint("workspace opened");
}

void App::init_project_record(const stdfs::path& folder) {
  const platform::WorkspacePaths paths{folder};
  // 1. The local-state folder and its starter files.
  workspace::prepare_local_state(folder, mcp_address_);

  // 2. The session lock: another live instance on this project raises the
  // (advisory) warning.
  active_project_.session_lock.reset();
  active_project_.session_lock.emplace(workspace::SessionLock::take(folder));
  workspace_lock_warning_ = active_project_.session_lock->conflict();

  // 3. Brain and roster upkeep, results ignored. No session of an earlier
  // process can still hold a mission, so the board tidy releases their
  // claims (the conductor's stay) and sweeps the board. It waits on the
  // brain lock, so it runs on the blocking pool and the open goes on.
  // 4. After the tidy, in the same job, the campaign a relaunch armed is
  // recovered (its flag cleared either way); the logic pass hands the one to
  // resume to the panel while this folder is still the shown project.
  (void)brain::ensure_brain_layout(folder);
  (void)agent::roster::seed_default_agents(folder, engine_->roster());
  if (const auto& board = engine_->mission_board()) {
    BlockingPool::global().post([board, missions = engine_->mission_engine(), folder, done = board_tidies_] {
      BoardTidyDone out{folder, 0, std::nullopt, std::nullopt};
      auto report = board->board_hygiene(folder, kOpenTidyIdleSeconds, true);
      if (report) {
        out.leases_cleared = report->leases_cleared;
      } else {
        out.error = report.error().message;
      }
      out.resume_campaign = brain::missions::recover_campaigns_at_open(missions, folder);
      (void)done->send(std::move(out));
    });
  }

  // 5. The setup runbook job (pending_setup_scans, write_setup_runbook)
  // joins with the project scan.
  // 6. The source-control state is its feature's, not the record's: it is
  // reset by the announcement below, as for a warm project.

  // 7. The local-state watcher on `.vessarin`.
  active_project_.state_changed = std::make_shared<std::atomic<bool>>(false);
  active_project_.state_watcher = start_folder_watcher(paths.dot(), active_project_.state_changed, ctx_, idle_trace_);

  // 8. The file tree binds to the folder, then the file index, which starts
  // its first job; the workspace watcher's files-changed flag refreshes the
  // tree and restarts the index from then on (logic pass step 16).
  active_project_.file_tree.open_workspace(folder);
  active_project_.file_index.open_workspace(folder, file_index_services());

  // 9. The record belongs to the folder now.
  active_project_.workspace = folder;

  // 10. The project's editor, and its saved layout kept on the record for it.
  active_project_.editor = std::make_unique<editor::Editor>(folder, editor_services());
  workspace::WorkspaceUiRead ui_state = workspace::read_workspace_ui(folder);
  if (ui_state.warning) std::cerr << *ui_state.warning << '\n';
  active_project_.editor_restore = std::move(ui_state.state);

  // 11. The announcement.
  announce_workspace(folder);
}

void App::announce_workspace(const stdfs::path& folder) {
  // Source control follows the folder: its state is reset, its watcher and
  // its first status job start.
  feature<source_control::SourceControlFeature>().open_workspace(folder);
  // One project's extension data and form texts never show in another.
  feature<extension_dockable::ExtensionsFeature>().forget_workspace_data();
  // The MCP client acts on this project's servers now (forgetting a server,
  // storing its discovered tools).
  engine_->mcp_connections().active_workspace().set(folder);
  // The phones' routes and greetings name this project now.
  feature<PhoneFeature>().announce_project(folder);
  // The built-in MCP server's workspace is handed the folder by the window
  // when that server is built. The project's timeline notes the open, so an
  // agent reading ProjectEvents sees when work here resumed; a failed append
  // changes nothing of the open.
  (void)agent::vessarin::append_timeline_event(folder, "session", "workspace opened");
}

void App::switch_agent_panel(const stdfs::path& old_workspace, const stdfs::path& folder) {
  agent_panel::AgentPanel& panel = agent_side_->panel();
  if (!panel.visible().project_folder) panel.visible().project_folder = old_workspace;
  if (workspace::paths_equal(*panel.visible().project_folder, folder)) return;
  panel.chats_changed = true;
  // A close waiting for its confirmation names a chat of the project left.
  panel.pending_close.reset();
  // The chats of the project left are saved before they are parked, so a
  // crash while that project is in the background loses nothing.
  agent_panel::save_project_chats(panel.services, panel.shown(), *panel.visible().project_folder);
  panel.show_project(old_workspace, folder);
}

const std::vector<ProjectListEntry>& App::cached_listing(double now, bool force) {
  if (!force && !project_listing_.empty() && now - project_listing_built_at_ < kListingMaxAge) {
    return project_listing_;
  }
  std::vector<ProjectListEntry> listing;
  auto add = [&](const stdfs::path& p, bool active) {
    const std::string shown = workspace::display_path(p);
    for (const ProjectListEntry& e : listing) {
      if (e.path == shown) return;
    }
    listing.push_back(ProjectListEntry{workspace::project_display_name(p), shown, active, agent_side_->panel().project_busy(p)});
  };
  if (active_project_.workspace) add(*active_project_.workspace, true);
  for (const ProjectRecord& w : warm_projects_) {
    if (w.workspace) add(*w.workspace, false);
  }
  for (const stdfs::path& r : settings_.recents) add(r, false);
  project_listing_ = std::move(listing);
  project_listing_built_at_ = now;
  return project_listing_;
}

}  // namespace vessarin::app
