// The agent side of the main window, once per frame while the agent panel is
// shown: the panel's copies of the settings and its project lists, the
// results of the agent side's background work, the panel itself (with the
// model id it runs with and its preview windows; the profile button is the
// activity bar's), and
// then the requests the panel recorded during its frame. Nothing here
// blocks: slow work runs on job threads that leave results for a later
// frame.
#include <imgui.h>

#include <algorithm>
#include <type_traits>
#include <utility>

#include "agent_panel/agent_side_panel.hpp"
#include "agent_panel/composer/composer_toolbar.hpp"
#include "main/app.hpp"
#include "main/projects/project_host.hpp"
#include "perf/perf_recorder.hpp"
#include "credentials/grok_session.hpp"
#include "util/blocking_pool.hpp"
#include "util/time.hpp"
#include "agent_panel/view_options.hpp"
#include "workspace/local_state.hpp"

namespace vessarin::app {

namespace {

constexpr std::size_t kPanelProjectListMax = 8;
constexpr double kGrokStoreRecheckSeconds = 2.0;

void side_copy_settings_mirror(agent_panel::PanelServices::SettingsMirror& m, settings::Settings& s,
                               settings::SettingsFile& file) {
  m.mission_auto_continue = s.mission_auto_continue;
  m.agent_handles_campaigns = s.agent_handles_campaigns;
  m.agent_publishes_team_memory = s.agent_publishes_team_memory;
  m.busy_send_mode = s.busy_send_mode;
  m.manual_agent_pick = s.manual_agent_pick;
  m.sandbox_mode = s.sandbox_mode;
  m.grok_usage_url = s.grok_usage_url.value_or(std::string(agent_panel::kGrokUsageUrl));
  m.ask_timeout_secs = s.ask_timeout_secs;
  m.command_approval = s.command_approval;
  m.edit_review = s.edit_review;
  m.review_first_edit = s.review_first_edit;
  m.quality_gate = s.quality_gate;
  m.ci_auto_fix = s.ci_auto_fix;
  m.auto_draft_pr_on_campaign_finish = s.auto_draft_pr_on_campaign_finish;
  m.worktree_isolation = s.worktree_isolation;
  m.mission_concurrency = s.mission_concurrency;
  m.console_intro_seen = s.console_intro_seen;
  m.reduced_effects = s.reduced_effects;
  agent_panel::load_view_choices(m, s);
  // The codec's size and fold follow the settings unless the panel changed
  // them itself: then the panel's pair is kept.
  if (m.codec_change_pending) {
    s.codec_size = m.codec_size;
    s.codec_collapsed = m.codec_collapsed;
    (void)s.save(file);
    m.codec_change_pending = false;
  } else {
    m.codec_size = s.codec_size;
    m.codec_collapsed = s.codec_collapsed;
  }
}

// The table is shared, not copied: an index replaces its table when a result
// applies and a switch brings another record's, so a new pointer is exactly
// a new table; the generation tells the markdown cache to rewrite replies.
// The table let go of may be the last holder of 20,000 names: it is freed
// on the blocking pool, not in the frame.
void take_file_names(agent_panel::AgentPanel& panel, const FileIndex& index) {
  static_assert(std::is_same_v<git::FileNames, view_model::PathIndex>);
  if (panel.file_names == index.shared_unique_names()) return;
  std::shared_ptr<const view_model::PathIndex> old = panel.file_names;
  panel.file_names = index.shared_unique_names();
  if (old && !old->empty()) BlockingPool::global().post([old = std::move(old)] {});
  ++panel.file_names_generation;
}

}  // namespace

std::optional<credentials::GrokSession> App::profile_grok_session(double now) {
  credentials::GrokSessions& sessions = engine_->grok_sign_in();
  {
    auto access = sessions.lock_grok_session_cache();
    if (access.slot && !access.slot->access_token.empty()) return access.slot;
  }
  if (grok_store_checked_at_ && now >= *grok_store_checked_at_ && now - *grok_store_checked_at_ < kGrokStoreRecheckSeconds) {
    return std::nullopt;
  }
  grok_store_checked_at_ = now;
  // Fills the cache when a session is stored, so later frames read the cache.
  return sessions.current_grok_session();
}

void App::agent_side_frame(ui::Context& ctx, bool settling) {
  agent_panel::AgentPanel& panel = *agent_panel_;
  const double now = ctx.time();

  // 1. The panel's copies of the settings; the mode and model are
  // remembered for the final check after the panel ran.
  side_copy_settings_mirror(panel.services.settings_mirror, settings_, *settings_file_);
  const settings::PermissionMode mode_before = settings_.permission_mode;
  const std::string model_before = settings_.agent_model;

  // 2. The panel's project list: the recents, then the open projects not
  // among them, at most 8.
  {
    std::vector<stdfs::path> list;
    auto add = [&](const stdfs::path& p) {
      for (const stdfs::path& q : list) {
        if (workspace::paths_equal(p, q)) return;
      }
      list.push_back(p);
    };
    for (const stdfs::path& r : settings_.recents) add(r);
    if (projects_->workspace()) add(*projects_->workspace());
    agent_panel::for_each_parked_session(panel, [&](const agent_panel::ProjectSession& parked) { add(parked.folder); });
    if (list.size() > kPanelProjectListMax) list.resize(kPanelProjectListMax);
    panel.project_list = std::move(list);
  }

  // 3. A project switch asked for by a paired phone joins here with the
  // phone companion (its request box); none is part of this build.

  // 4-5. The memory maintenance outcome and the next maintenance tick join
  // here with the brain maintenance scheduler, which is not built
  // yet.

  // 6-7. The build-cache tidy's reports and the next tidy join here with the
  // build-cache tidy, which is not built yet.

  // 8. What the panel reads without locking: the known projects and the
  // file index's table of unique file names. The source-control summary
  // joins here with source control.
  {
    const std::vector<ProjectListEntry>& listing = projects_->cached_listing(now, false);
    panel.known_projects.clear();
    panel.known_projects.reserve(listing.size());
    for (const ProjectListEntry& e : listing) panel.known_projects.push_back({e.name, e.path, e.active});
  }
  take_file_names(panel, projects_->active_project().file_index);

  // 9. The phone's source-control requests join here with the phone
  // companion.

  // A prompt put in the composer slot (a board's compose request, a prompt
  // the window was asked to run) shows in the field, where the operator
  // reads it and sends it.
  if (window_.composer_prompt) {
    panel.visible().prompts.composer_text = std::move(*window_.composer_prompt);
    window_.composer_prompt.reset();
    panel.composer_state.composer_text_replaced = true;
    panel.composer_state.focus_composer_requested = true;
  }

  // 10. The panel with its own agent side steps around it: the model id,
  // the pass (which drains the runs' events once, at its step 3), the
  // queued messages modal and the previews. The profile button sits at the
  // activity bar's foot, so its menu is there with the panel hidden too.
  agent_panel::refresh_model_id(panel.services, settings_.agent_model);
  const bool started_run = run_agent_panel_pass(ctx, settling);
  agent_panel::store_run_choices(panel.services, settings_);
  shell_.agent_run_started = started_run;
  // The queued messages modal (queued_modal_open) joins here with the
  // composer's queue.
  agent_panel::show_attachment_previews(ctx, panel.image_preview, panel.document_preview);

  // 11. What the panel asked for.
  apply_panel_requests(ctx, started_run, mode_before, model_before);
}

}  // namespace vessarin::app
