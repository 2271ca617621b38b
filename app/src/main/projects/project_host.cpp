// Opening a workspace in its fixed order, the fresh-open steps, the
// announcement, the project listing, the project actions, the boards and the
// active project's editor.
#include "main/projects/project_host.hpp"

#include <algorithm>
#include <iostream>
#include <system_error>
#include <utility>

#include "agent/roster/roster.hpp"
#include "agent/vessarin/timeline.hpp"
#include "brain/base/layout.hpp"
#include "brain/missions/campaign_recovery.hpp"
#include "brand/brand.hpp"
#include "chat_parts/dispatch_board.hpp"
#include "engine/engine.hpp"
#include "main/shell/folder_watchers.hpp"
#include "main/projects/project_peers.hpp"
#include "main/shell/shell_state.hpp"
#include "perf/job_gate.hpp"
#include "platform/paths.hpp"
#include "project_setup/setup_runbook.hpp"
#include "relaunch/mission_board.hpp"
#include "sessions/session_store.hpp"
#include "system_open/system_open.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"
#include "util/blocking_pool.hpp"
#include "util/text.hpp"
#include "util/time.hpp"
#include "workspace/local_state.hpp"
#include "workspace/workspace_paths.hpp"

namespace vessarin::app {

namespace {

constexpr std::size_t kMaxRecents = 5;
constexpr double kListingMaxAge = 0.5;
// The open's tidy aborts empty shells idle for six hours.
constexpr std::uint64_t kOpenTidyIdleSeconds = 21600;

// Only markdown opens as a preview; another file asked for one is not opened.
bool previews_as_markdown(const stdfs::path& path) {
  const std::string ext = text::to_lower_ascii(path.extension().string());
  return ext == ".md" || ext == ".markdown";
}

}  // namespace

ProjectHost::ProjectHost(ProjectHostParts parts) : parts_(std::move(parts)) {
  board_tidies_->set_waker([ctx = parts_.ctx, alive = std::weak_ptr<const void>(alive_)] {
    if (alive.lock()) ctx.request_repaint("board tidy");
  });
}

ProjectHost::~ProjectHost() = default;

void ProjectHost::register_places(Registry& registry) {
  registry.add_retained_state(this);
  // The Projects home: every open and recent project as a card; it shows
  // with or without an open project.
  registry.add(CentreViewEntry{CentreView::Projects, "Projects", ui::code_point(ui::Icon::FolderOpen),
                               [this](ui::Context& ctx, const ViewFrame&) {
                                 ui::scroll_area(ctx, "projects_home_scroll", {}, [&] { draw_projects_home(ctx); });
                               },
                               {}});
  // The active project's editor: its tabs and the open files.
  registry.add(CentreViewEntry{CentreView::Editor, "Editor", ui::code_point(ui::Icon::FileText),
                               [this](ui::Context& ctx, const ViewFrame&) { draw_editor(ctx); },
                               [this] { return active_.editor != nullptr; }});
}

void ProjectHost::retained_state_rows(RetainedStateRows& rows) const {
  if (active_.editor) rows.set(RetainedRow::EditorDocs, active_.editor->retained_state_text());
}

void ProjectHost::install_commands(CommandHandlers& on) {
  on.on<cmd::OpenWorkspace>([this](const cmd::OpenWorkspace& open) { request_open_workspace(open.folder); });
  on.on<cmd::RemoveRecentProject>([this](const cmd::RemoveRecentProject& remove) {
    remove_recent_project(remove.folder);
  });
  on.on<cmd::PreviewMarkdown>([this](const cmd::PreviewMarkdown& preview) { preview_in_editor(preview); });
  on.on<cmd::OpenPastConversations>([this](const cmd::OpenPastConversations&) {
    show_past_conversations();
    parts_.ctx.request_repaint("past conversations");
  });
}

void ProjectHost::run_command(const AppCommand& command) {
  if (!parts_.handlers.run(command)) refuse_command(command);
}

FileIndexServices ProjectHost::file_index_services() const {
  return window_file_index_services(parts_.job_gate, parts_.ctx);
}

struct ProjectHost::OpenAsk {
  stdfs::path folder;
  bool fresh = false;
  std::vector<std::pair<stdfs::path, workspace::WorkspaceUiRecord>> layouts;
  std::optional<std::string> mcp_address;
  std::shared_ptr<const agent::roster::RosterServices> roster;
};

ProjectHost::OpenAsk ProjectHost::open_ask(const stdfs::path& folder) {
  OpenAsk ask;
  ask.folder = folder;
  ask.fresh = std::none_of(warm_.begin(), warm_.end(), [&](const ProjectRecord& w) {
    return w.workspace && workspace::paths_equal(*w.workspace, folder);
  });
  // The project being left keeps its editor layout.
  if (active_.workspace) ask.layouts = workspace_ui_snapshots();
  ask.mcp_address = parts_.mcp_address;
  ask.roster = parts_.engine.shared_roster();
  return ask;
}

WorkspaceOpenPrep ProjectHost::prepare_open(OpenAsk ask) {
  WorkspaceOpenPrep prep;
  prep.folder = ask.folder;
  prep.fresh = ask.fresh;
  const stdfs::path& folder = ask.folder;
  // Folders of the first release get their current names.
  (void)workspace::migrate_legacy_folders(folder, std::cerr);
  // The left projects' layouts.
  for (const auto& [root, record] : ask.layouts) workspace::write_workspace_ui(root, record, std::cerr);
  if (ask.fresh) {
    // Fresh record: the local-state folder and its starter files.
    workspace::prepare_local_state(folder, ask.mcp_address);
    // Step 2: the session lock; another live instance on this project raises
    // the (advisory) warning.
    prep.session_lock.emplace(workspace::SessionLock::take(folder));
    // Step 3: brain and roster upkeep, results ignored.
    (void)brain::ensure_brain_layout(folder);
    if (ask.roster) (void)agent::roster::seed_default_agents(folder, *ask.roster);
    // Step 10's read: the saved editor layout.
    prep.ui_state = workspace::read_workspace_ui(folder);
  }
  // The project's timeline notes the open, so an agent reading ProjectEvents
  // sees when work here resumed; a failed append changes nothing of the open.
  (void)agent::vessarin::append_timeline_event(folder, "session", "workspace opened");
  return prep;
}

void ProjectHost::open_workspace(const stdfs::path& requested) {
  // "a/b/" and "a/./b" are the folder "a/b" (kept in the recents as such).
  const stdfs::path folder = workspace::normalize_path(requested);
  // The active project itself: nothing to do.
  if (active_.workspace && workspace::paths_equal(*active_.workspace, folder)) return;
  finish_open(folder, prepare_open(open_ask(folder)));
}

void ProjectHost::release_on_disk_lane(std::optional<workspace::SessionLock> lock) {
  if (!lock) return;
  // Reading the lock file back and removing it is disk work: it runs in the
  // lane, after the take of an earlier open and before that of a later one.
  if (!disk_lane_) disk_lane_ = std::make_shared<agent_panel::DispatchGitLanes>();
  auto held = std::make_shared<std::optional<workspace::SessionLock>>(std::move(lock));
  disk_lane_->post({}, [held] { held->reset(); });
}

void ProjectHost::park_left_project(ProjectRecord left) {
  // The warm record of the same folder is replaced, and a third warm record
  // evicts the oldest: their locks are let go of in the disk lane.
  std::size_t kept = 0;
  for (ProjectRecord& w : warm_) {
    if (left.workspace && w.workspace && workspace::paths_equal(*w.workspace, *left.workspace)) {
      release_on_disk_lane(w.take_session_lock());
    } else {
      ++kept;
    }
  }
  if (kept >= kMaxWarmProjects) {
    for (ProjectRecord& w : warm_) {
      if (left.workspace && w.workspace && workspace::paths_equal(*w.workspace, *left.workspace)) continue;
      release_on_disk_lane(w.take_session_lock());
      break;
    }
  }
  (void)park_warm_project(warm_, std::move(left), std::cerr);
}

void ProjectHost::request_open_workspace(const stdfs::path& requested, std::function<void()> then) {
  open_queue_.push_back(PendingOpen{workspace::normalize_path(requested), std::move(then)});
  // A `then` that asks for another open has it wait its turn.
  if (!opening_ && !starting_open_) start_next_open();
}

void ProjectHost::start_next_open() {
  opening_.reset();
  starting_open_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done_starting{starting_open_};
  while (!open_queue_.empty()) {
    PendingOpen& next = open_queue_.front();
    // The active project itself: nothing to do.
    if (active_.workspace && workspace::paths_equal(*active_.workspace, next.folder)) {
      std::function<void()> then = std::move(next.then);
      open_queue_.pop_front();
      if (then) then();
      continue;
    }
    opening_ = next.folder;
    if (!disk_lane_) disk_lane_ = std::make_shared<agent_panel::DispatchGitLanes>();
    auto ask = std::make_shared<OpenAsk>(open_ask(next.folder));
    disk_lane_->post({}, [ask, done = open_preps_, ctx = parts_.ctx, alive = std::weak_ptr<const void>(alive_)] {
      (void)done->send(prepare_open(std::move(*ask)));
      if (alive.lock()) ctx.request_repaint("workspace prepared");
    });
    parts_.ctx.request_repaint("workspace opening");
    return;
  }
}

void ProjectHost::take_workspace_opens() {
  while (auto prep = open_preps_->try_recv()) {
    // Only the open waited for is finished.
    if (open_queue_.empty() || !workspace::paths_equal(open_queue_.front().folder, prep->folder)) {
      release_on_disk_lane(std::move(prep->session_lock));
      continue;
    }
    const stdfs::path folder = open_queue_.front().folder;
    const bool warm = std::any_of(warm_.begin(), warm_.end(), [&](const ProjectRecord& w) {
      return w.workspace && workspace::paths_equal(*w.workspace, folder);
    });
    if (prep->fresh == warm) {
      // The warm record was dropped (or made) meanwhile: the disk half is
      // done again for what the folder needs now.
      release_on_disk_lane(std::move(prep->session_lock));
      start_next_open();
      continue;
    }
    std::function<void()> then = std::move(open_queue_.front().then);
    open_queue_.pop_front();
    finish_open(folder, std::move(*prep));
    if (then) then();
    start_next_open();
  }
}

void ProjectHost::finish_open(const stdfs::path& folder, WorkspaceOpenPrep prep) {
  const settings::Settings& settings = parts_.settings;
  if (active_.workspace && workspace::paths_equal(*active_.workspace, folder)) return;
  std::optional<stdfs::path> old_workspace = active_.workspace;

  // A folder inside a known project opens as its own project, with a
  // warning (the open goes on either way).
  {
    std::optional<stdfs::path> outer;
    for (const stdfs::path& r : settings.recents) {
      if (!outer && workspace::is_nested_in(folder, r)) outer = r;
    }
    for (const ProjectRecord& w : warm_) {
      if (!outer && w.workspace && workspace::is_nested_in(folder, *w.workspace)) outer = w.workspace;
    }
    if (!outer && old_workspace && workspace::is_nested_in(folder, *old_workspace)) outer = old_workspace;
    if (outer) nested_project_notice_ = workspace::nested_project_message(folder, *outer);
  }

  // A warm project is swapped back in as it is (no preparation, no lock);
  // any other folder gets a fresh record.
  std::optional<std::size_t> warm_at;
  for (std::size_t i = 0; i < warm_.size(); ++i) {
    const auto& w = warm_[i].workspace;
    if (w && workspace::paths_equal(*w, folder)) {
      warm_at = i;
      break;
    }
  }
  if (warm_at && !old_workspace) {
    active_ = std::move(warm_[*warm_at]);
    warm_.erase(warm_.begin() + static_cast<std::ptrdiff_t>(*warm_at));
    announce_workspace(folder);
  } else if (warm_at) {
    std::swap(active_, warm_[*warm_at]);
    ProjectRecord left = std::move(warm_[*warm_at]);
    warm_.erase(warm_.begin() + static_cast<std::ptrdiff_t>(*warm_at));
    park_left_project(std::move(left));
    announce_workspace(folder);
  } else if (old_workspace) {
    ProjectRecord left = std::exchange(active_, ProjectRecord{});
    park_left_project(std::move(left));
    init_project_record(folder, prep);
  } else {
    init_project_record(folder, prep);
  }

  // Opening a project lets the saved-chat restore run again for it.
  parts_.chats.allow_restore();

  // The chats follow the project.
  if (old_workspace && !workspace::paths_equal(*old_workspace, folder)) {
    parts_.chats.follow_project(*old_workspace, folder);
  }

  // Recent projects, first-edit review, last workspace; saved.
  if (remember_opens_) remember_opened_folder(folder);

  // Every view's project listing shows the change at once.
  // (While the window is built on the boot worker the UI thread owns the
  // toolkit's clock: the listing is stamped 0 then.)
  (void)cached_listing(started_ ? parts_.ctx.time() : 0.0, true);
  parts_.ctx.request_repaint("workspace opened");
}

void ProjectHost::init_project_record(const stdfs::path& folder, WorkspaceOpenPrep& prep) {
  const platform::WorkspacePaths paths{folder};
  engine::Engine& engine = parts_.engine;
  // The local-state folder and its starter files: written by the disk half.

  // The session lock (taken by the disk half): another live instance on
  // this project raises the (advisory) warning.
  release_on_disk_lane(active_.take_session_lock());
  active_.session_lock = std::move(prep.session_lock);
  workspace_lock_warning_ = active_.session_lock && active_.session_lock->conflict();

  // Brain and roster upkeep (done by the disk half). No session of an
  // earlier process can still hold a mission, so the board tidy releases their
  // claims (the conductor's stay) and sweeps the board. It waits on the
  // brain lock, so it runs on the blocking pool and the open goes on.
  // After the tidy, in the same job, the campaign a relaunch armed is
  // recovered (its flag cleared either way); the logic pass hands the one to
  // resume to the panel while this folder is still the shown project.
  if (const auto& board = engine.mission_board()) {
    BlockingPool::global().post([board, missions = engine.mission_engine(), folder, done = board_tidies_] {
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

  // The brain's setup runbook (written once per project): a pool job that
  // scans the folder; background work that must see it waits on
  // pending_setup_scans.
  {
    project_setup::SetupRunbookServices runbook;
    runbook.refresh_recall_index = [&recall = engine.recall()](const stdfs::path& workspace) {
      (void)recall.index_for(workspace);
    };
    project_setup::start_setup_runbook(folder, std::move(runbook));
  }
  // The source-control state is its feature's, not the record's: it is
  // reset by the announcement below, as for a warm project.

  // The local-state watcher on `.vessarin`.
  active_.state_changed = std::make_shared<std::atomic<bool>>(false);
  active_.state_watcher = start_folder_watcher(paths.dot(), active_.state_changed, parts_.ctx, parts_.idle_trace);

  // The file tree binds to the folder, then the file index, which starts
  // its first job; the workspace watcher's files-changed flag refreshes the
  // tree and restarts the index from then on.
  active_.file_tree.open_workspace(folder);
  active_.file_index.open_workspace(folder, file_index_services());

  // The record belongs to the folder now.
  active_.workspace = folder;

  // The project's editor, and its saved layout (read by the disk half)
  // kept on the record for it.
  active_.editor = std::make_unique<editor::Editor>(folder, editor_services());
  if (prep.ui_state.warning) std::cerr << *prep.ui_state.warning << '\n';
  active_.editor_restore = std::move(prep.ui_state.state);

  // The announcement.
  announce_workspace(folder);
}

void ProjectHost::announce_workspace(const stdfs::path& folder) {
  // Source control, the extensions' data, the MCP client and the phones
  // follow the folder.
  parts_.followers.workspace_opened(folder);
  // The built-in MCP server's workspace is handed the folder by the window
  // when that server is built. (The timeline's note of the open is written
  // by the open's disk half.)
}

const std::vector<ProjectListEntry>& ProjectHost::cached_listing(double now, bool force) {
  if (!force && !listing_.empty() && now - listing_built_at_ < kListingMaxAge) return listing_;
  std::vector<ProjectListEntry> listing;
  auto add = [&](const stdfs::path& p, bool active) {
    const std::string shown = workspace::display_path(p);
    for (const ProjectListEntry& e : listing) {
      if (e.path == shown) return;
    }
    listing.push_back(ProjectListEntry{workspace::project_display_name(p), shown, active, parts_.chats.project_busy(p)});
  };
  if (active_.workspace) add(*active_.workspace, true);
  for (const ProjectRecord& w : warm_) {
    if (w.workspace) add(*w.workspace, false);
  }
  for (const stdfs::path& r : parts_.settings.recents) add(r, false);
  listing_ = std::move(listing);
  listing_built_at_ = now;
  return listing_;
}

void ProjectHost::handle_switcher_action(const SwitcherAction& action) {
  switch (action.kind) {
    case SwitcherAction::Kind::Switch:
      request_open_workspace(action.path);
      break;
    case SwitcherAction::Kind::RemoveFromList:
      remove_recent_project(action.path);
      break;
    case SwitcherAction::Kind::OpenFolder:
      run_command(cmd::PickWorkspace{});
      break;
    case SwitcherAction::Kind::PastConversations:
      show_past_conversations();
      break;
    case SwitcherAction::Kind::ProjectsHome:
      parts_.shell.centre_view = CentreView::Projects;
      break;
    case SwitcherAction::Kind::CloseProject:
      close_project();
      break;
  }
  parts_.ctx.request_repaint("project action");
}

void ProjectHost::remove_recent_project(const stdfs::path& path) {
  if (active_.workspace && workspace::paths_equal(*active_.workspace, path)) {
    parts_.chats.post_notice("Close the open project first, then remove it from the list.");
    return;
  }
  if (parts_.chats.parked_run_active(path)) {
    parts_.chats.post_notice("Stop the run on that project before removing it from the list.");
    return;
  }
  // The parked chats are saved, then the group goes.
  parts_.chats.drop_parked_chats(path);
  for (ProjectRecord& w : warm_) {
    if (w.workspace && workspace::paths_equal(*w.workspace, path)) {
      release_on_disk_lane(w.take_session_lock());
    }
  }
  std::erase_if(warm_, [&](const ProjectRecord& w) { return w.workspace && workspace::paths_equal(*w.workspace, path); });
  settings::ProjectsSettings projects = settings::section_of<settings::ProjectsSettings>(parts_.settings);
  const std::size_t before = projects.recents.size();
  std::erase_if(projects.recents, [&](const stdfs::path& r) { return workspace::paths_equal(r, path); });
  const bool last_cleared = projects.last_workspace && workspace::paths_equal(*projects.last_workspace, path);
  if (last_cleared) projects.last_workspace.reset();
  if (projects.recents.size() != before || last_cleared) {
    run_command(cmd::SetSettings<settings::ProjectsSettings>{std::move(projects)});
    (void)cached_listing(parts_.ctx.time(), true);
  }
}

void ProjectHost::open_workspace_without_remembering(const stdfs::path& folder) {
  remember_opens_ = false;
  open_workspace(folder);
  remember_opens_ = true;
}

void ProjectHost::remember_opened_folder(const stdfs::path& folder) {
  const settings::Settings& settings = parts_.settings;
  bool known = false;
  std::vector<stdfs::path> recents{folder};
  for (const stdfs::path& r : settings.recents) {
    if (workspace::paths_equal(r, folder)) {
      known = true;
    } else {
      recents.push_back(r);
    }
  }
  if (recents.size() > kMaxRecents) recents.resize(kMaxRecents);
  // A project opened for the first time has its first edit reviewed again.
  if (!known && !settings.edit_review && !settings.review_first_edit) {
    settings::SafetySettings safety = settings::section_of<settings::SafetySettings>(settings);
    safety.review_first_edit = true;
    run_command(cmd::SetSettings<settings::SafetySettings>{std::move(safety)});
  }
  settings::ProjectsSettings projects = settings::section_of<settings::ProjectsSettings>(settings);
  projects.recents = std::move(recents);
  projects.last_workspace = folder;
  run_command(cmd::SetSettings<settings::ProjectsSettings>{std::move(projects)});
}

void ProjectHost::close_project() { close_project_and(true); }

void ProjectHost::close_project_keeping_settings() { close_project_and(false); }

void ProjectHost::close_project_and(bool forget_last) {
  if (!active_.workspace) return;
  if (parts_.chats.any_run_active()) {
    parts_.chats.post_notice("Finish or stop the current run before closing the project.");
    return;
  }
  const stdfs::path folder = *active_.workspace;
  {
    // The layouts are written in the disk lane, before a later open reads one back.
    if (!disk_lane_) disk_lane_ = std::make_shared<agent_panel::DispatchGitLanes>();
    auto layouts = std::make_shared<std::vector<std::pair<stdfs::path, workspace::WorkspaceUiRecord>>>(
        workspace_ui_snapshots());
    disk_lane_->post({}, [layouts] {
      for (const auto& [root, record] : *layouts) workspace::write_workspace_ui(root, record, std::cerr);
    });
  }
  // The project's chats are saved; closing replaces them, not the panel.
  parts_.chats.close_project_chats(folder);
  // Discarded, not parked: its lock (let go of in the disk lane) and watcher
  // go with it, and source control lets go of its repository.
  release_on_disk_lane(active_.take_session_lock());
  active_ = ProjectRecord{};
  parts_.followers.workspace_closed();
  if (forget_last) {
    settings::ProjectsSettings projects = settings::section_of<settings::ProjectsSettings>(parts_.settings);
    projects.last_workspace.reset();
    run_command(cmd::SetSettings<settings::ProjectsSettings>{std::move(projects)});
  }
  parts_.shell.centre_view = CentreView::Editor;
  (void)cached_listing(parts_.ctx.time(), true);
}

void ProjectHost::save_workspace_ui_states() {
  // The active project first, then the warm ones. A layout read but not yet
  // taken by a drawn editor is taken now, so a project left before its first
  // frame keeps its saved tabs.
  const auto save = [](ProjectRecord& record) {
    if (!record.editor) return;
    if (auto saved = record.take_editor_restore()) record.editor->restore_workspace_ui(*saved);
    record.editor->save_workspace_ui_state(std::cerr);
  };
  save(active_);
  for (ProjectRecord& warm : warm_) save(warm);
}

std::vector<std::pair<stdfs::path, workspace::WorkspaceUiRecord>> ProjectHost::workspace_ui_snapshots() {
  std::vector<std::pair<stdfs::path, workspace::WorkspaceUiRecord>> out;
  // A layout read but not yet taken by a drawn editor is taken now, so a
  // project left before its first frame keeps its saved tabs.
  const auto snap = [&](ProjectRecord& record) {
    if (!record.editor || !record.workspace) return;
    if (auto saved = record.take_editor_restore()) record.editor->restore_workspace_ui(*saved);
    out.emplace_back(*record.workspace, record.editor->workspace_ui_record());
  };
  snap(active_);
  for (ProjectRecord& warm : warm_) snap(warm);
  return out;
}

void ProjectHost::rebuild_past_conversations() {
  auto reading = std::make_shared<agent::SharedSlot<std::vector<SavedChatGroup>>>();
  past_conversations_reading_ = reading;
  BlockingPool::global().post([reading, active = active_.workspace, recents = parts_.settings.recents, ctx = parts_.ctx] {
    reading->put(build_saved_chat_groups(active, recents, [](const stdfs::path& p) { return sessions::list_saved_sessions(p); }));
    ctx.request_repaint("past conversations listed");
  });
}

bool ProjectHost::take_past_conversations() {
  if (!past_conversations_reading_) return false;
  std::optional<std::vector<SavedChatGroup>> groups = past_conversations_reading_->take();
  if (!groups) return false;
  past_conversations_ = std::move(*groups);
  past_conversations_reading_.reset();
  return true;
}

void ProjectHost::show_past_conversations() {
  rebuild_past_conversations();
  past_conversations_open_ = true;
}

void ProjectHost::open_saved_chat(const stdfs::path& project, const std::string& session_id) {
  const bool same_project = active_.workspace && workspace::paths_equal(*active_.workspace, project);
  if (same_project && parts_.chats.shown_session_id() == session_id) return;
  // A run in progress keeps the operator where the run is: refused before any
  // project switch, so a refused open never leaves them elsewhere.
  if (parts_.chats.shown_project_running()) {
    parts_.chats.post_notice("Finish or stop the current run before opening another conversation.");
    return;
  }
  const auto open_chat = [this, project, session_id] {
    if (!active_.workspace || !workspace::paths_equal(*active_.workspace, project)) return;
    parts_.chats.open_saved_chat(project, session_id);
    parts_.ctx.request_repaint("saved conversation opened");
  };
  if (same_project) {
    open_chat();
  } else {
    request_open_workspace(project, open_chat);
  }
}

board::BoardTab* ProjectHost::project_board(const stdfs::path& root) { return parts_.chats.board_of(root); }

std::optional<board::BoardServices> ProjectHost::board_services() const {
  if (!parts_.engine.mission_engine()) return std::nullopt;
  board::BoardServices services;
  services.engine = parts_.engine.mission_engine();
  services.roster = parts_.engine.shared_roster();
  return services;
}

board::BoardTab* ProjectHost::refreshed_board() {
  const std::optional<stdfs::path>& root = active_.workspace;
  if (!root) return nullptr;
  const std::optional<board::BoardServices> services = board_services();
  board::BoardTab* board = project_board(*root);
  if (!services || board == nullptr) return nullptr;
  board->refresh_if_changed(*services, *root);
  return board;
}

std::uint64_t ProjectHost::ready_campaigns() {
  // The board is read again only when its files changed.
  if (const board::BoardTab* board = refreshed_board()) ready_campaigns_ = board->ready_for_review_count();
  return ready_campaigns_;
}

void ProjectHost::take_board_tidies() {
  while (auto tidy = board_tidies_->try_recv()) {
    // A campaign found for a project left since waits for that project's
    // next open (its flag is cleared, so it is not resumed behind the
    // operator's back).
    if (tidy->resume_campaign && active_.workspace && workspace::paths_equal(*active_.workspace, tidy->folder)) {
      parts_.chats.resume_campaign(*tidy->resume_campaign);
    }
    last_board_tidy_ = std::move(*tidy);
  }
}

void ProjectHost::open_in_editor(const stdfs::path& file, std::optional<std::uint32_t> line,
                                 std::optional<std::string> text, bool take_keyboard) {
  if (active_.editor) {
    active_.editor->open_file(file, line, std::move(text));
    if (take_keyboard) active_.editor->focus_text();
  } else {
    parked_for_editor_.push_back(cmd::OpenFile{file, line, std::nullopt, std::move(text), take_keyboard});
  }
  parts_.ctx.request_repaint();
}

void ProjectHost::preview_in_editor(const cmd::PreviewMarkdown& preview) {
  if (previews_as_markdown(preview.path)) {
    if (active_.editor) {
      active_.editor->open_preview(preview.path);
    } else {
      parked_for_editor_.push_back(preview);
    }
    parts_.ctx.request_repaint("markdown preview");
  }
  parts_.shell.centre_view = CentreView::Editor;
}

namespace {

// The window's system for the editors: the system opener and the program's logo.
class WindowEditorSide final : public editor::EditorSystemSide {
 public:
  explicit WindowEditorSide(SystemOpener opener) : opener_(std::move(opener)) {}
  std::optional<std::string> open_with_system(const stdfs::path& path) override {
    return opener_.open_with_system(path);
  }
  void open_link(std::string_view target) override { opener_.open_external_link_reporting(target); }
  std::span<const std::uint8_t> watermark_png() override { return app_logo_png(); }

 private:
  const SystemOpener opener_;
};

}  // namespace

editor::EditorServices ProjectHost::editor_services() const {
  editor::EditorServices services;
  services.clock = &system_clock();
  services.pool = &BlockingPool::global();
  services.wake = [ctx = parts_.ctx] { ctx.request_repaint("editor files"); };
  services.system = std::make_shared<WindowEditorSide>(parts_.opener);
  return services;
}

void ProjectHost::draw_editor(ui::Context& ctx) {
  editor::Editor* editor = active_.editor.get();
  if (editor == nullptr) return;
  // The saved layout is taken on the editor's first frame.
  if (auto saved = active_.take_editor_restore()) editor->restore_workspace_ui(*saved);
  // What was asked while no editor existed, in the order asked.
  for (const AppCommand& parked : parked_for_editor_) {
    if (const auto* open = std::get_if<cmd::OpenFile>(&parked)) {
      editor->open_file(open->path, open->line, open->text);
      if (open->take_keyboard) editor->focus_text();
    }
    if (const auto* preview = std::get_if<cmd::PreviewMarkdown>(&parked)) editor->open_preview(preview->path);
  }
  parked_for_editor_.clear();
  editor->ui(ctx, parts_.settings.editor);
}

}  // namespace vessarin::app
