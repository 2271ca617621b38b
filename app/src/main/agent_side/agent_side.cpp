// The agent side of the main window: the panel and what it owns made, its
// command handlers, and its frame, once per frame while the agent panel is
// shown: the panel's copies of the settings and its project lists, the panel
// itself (with the model id it runs with and its preview windows; the profile
// button is the activity bar's, drawn through draw_profile_button), then the
// requests the panel recorded during its frame (agent_side_requests.cpp).
// Nothing here blocks: slow work runs on job threads that leave results for a
// later frame.
#include <imgui.h>

#include "main/agent_side/agent_side.hpp"

#include <algorithm>
#include <chrono>
#include <type_traits>
#include <utility>

#include "account_manager/account_manager.hpp"
#include "account_manager/model_picker.hpp"
#include "agent/roster/roster_services.hpp"
#include "agent_panel/agent_panel.hpp"
#include "agent_panel/agent_panel_pass.hpp"
#include "agent_panel/parts/agent_side_panel.hpp"
#include "agent_panel/runs/codec_step.hpp"
#include "composer/composer_actions.hpp"
#include "composer/composer_toolbar.hpp"
#include "agent_panel/hosts/panel_account_host.hpp"
#include "agent_panel/hosts/panel_chat_view_host.hpp"
#include "agent_panel/hosts/panel_mission_views_host.hpp"
#include "agent_panel/phone/panel_phone_link_host.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "agent_panel/parts/view_options.hpp"
#include "agent_panel/parts/welcome_screen.hpp"
#include "credentials/accounts.hpp"
#include "credentials/grok_session.hpp"
#include "desktop/control_session.hpp"
#include "engine/engine.hpp"
#include "main/projects/file_index.hpp"
#include "main/projects/workspace_open.hpp"
#include "mission_board/agent_router.hpp"
#include "mission_views/mission_resume.hpp"
#include "perf/perf_recorder.hpp"
#include "perf/startup_trace.hpp"
#include "settings/user_files.hpp"
#include "system_open/system_open.hpp"
#include "ui/widgets.hpp"
#include "util/blocking_pool.hpp"
#include "util/text.hpp"
#include "util/time.hpp"
#include "workspace/local_state.hpp"

namespace vessarin::app {

namespace {

constexpr std::size_t kPanelProjectListMax = 8;
constexpr double kGrokStoreRecheckSeconds = 2.0;

void side_copy_settings_mirror(agent_panel::PanelServices::SettingsMirror& m, const settings::Settings& s,
                               const SettingsStore& store) {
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
    settings::CodecSettings codec = s;
    codec.codec_size = m.codec_size;
    codec.codec_collapsed = m.codec_collapsed;
    m.codec_change_pending = false;
    store(std::move(codec));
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
  if (panel.file_index.names == index.shared_unique_names()) return;
  std::shared_ptr<const view_model::PathIndex> old = panel.file_index.names;
  panel.file_index.names = index.shared_unique_names();
  if (old && !old->empty()) BlockingPool::global().post([old = std::move(old)] {});
  ++panel.file_index.generation;
}

}  // namespace

// The panel's definition is known here only: the header holds it by pointer.
AgentSide::~AgentSide() = default;

void AgentSide::retained_state_rows(RetainedStateRows& rows) const { panel_->retained_state_rows(rows); }

AgentSide::AgentSide(const AgentSideParts& parts)
    : ctx_(parts.ctx),
      engine_(parts.engine),
      settings_(parts.settings),
      store_settings_(parts.store_settings),
      shell_(parts.shell),
      themes_(parts.themes),
      commands_(parts.commands),
      host_(parts.host),
      app_requests_(parts.app_requests),
      opener_(parts.opener) {
  // The agent panel, one per window, owning every open project's chats.
  panel_ = std::make_unique<agent_panel::AgentPanel>(agent_panel::AgentPanel::create(ctx_));
  agent_panel::AgentPanel& panel = *panel_;
  // The start card's folder test lists up to 720 entries: off the UI thread.
  panel.projects.folder_newness.scan_on(&BlockingPool::global(), [ctx = ctx_] { ctx.request_repaint("project start scan"); });
  panel.projects.initialised.read_on(&BlockingPool::global(), [ctx = ctx_] { ctx.request_repaint("project marker read"); });
  panel.markdown_cache.set_opener(opener_);
  panel.file_list.background_gate = parts.job_gate;
  agent_panel::adopt_model_choices(panel.services, parts.model_choices);
  account_manager_ = std::make_unique<accounts::AccountManager>();
  panel.services.run_services = agent_panel::panel_run_services(engine_, settings_);
  panel.services.run_services->stored_accounts_usable = [engine = &engine_] {
    const auto accounts = credentials::load_accounts(engine->notices());
    return !credentials::usable_accounts(accounts, engine->secrets()).empty();
  };
  // The credential files are read once here, before the first frame; the
  // frames read this answer and the pool renews it.
  agent_panel::read_model_connection_now(panel.services);
  // The panel asks the window for things on the window's own command list.
  panel.commands = commands_;
  panel.roster_cache.roster_services = std::make_shared<const agent::roster::RosterServices>(engine_.roster());
  panel.roster_cache.avatar_uploader = [ctx = ctx_](std::string_view name,
                                                    const ui::RgbaImage& image) -> std::optional<ui::Texture> {
    ui::GlTextures* textures = ctx.textures();
    if (!textures) return std::nullopt;
    return textures->load(name, image, ui::TextureFilter::Linear);
  };
  desktop::ControlSession* control = &engine_.desktop_control();
  panel.services.release_desktop_control = [control] { control->release(); };
  // The codec's clean-up check reads the engine's maintenance review.
  agent_panel::codec_side_of(panel.codec_side, ctx_).maintenance = engine_.maintenance().maintenance;
  panel.transcript_view =
      settings_.chat_focus_mode ? agent_panel::TranscriptView::Focus : agent_panel::TranscriptView::Timeline;
  // Opening the sound device waits on the sound server: it opens beside the
  // rest of start-up, and the first frame that plays a sound takes it.
  audio_opening_ = std::async(std::launch::async | std::launch::deferred, [] {
    perf::StartupStep step("audio output");
    return codec::AudioOutput::open_default();
  });
}

void AgentSide::take_audio(bool wait) const {
  if (!audio_opening_.valid()) return;
  // A deferred opening (no thread to spare) runs on the first ask.
  if (!wait && audio_opening_.wait_for(std::chrono::seconds(0)) == std::future_status::timeout) return;
  audio_ = audio_opening_.get();
  codec::CodecAudio player(audio_.get());
  player.muted = codec_audio_.muted;
  codec_audio_ = player;
}

void AgentSide::stop_runs() {
  agent_panel::stop_panel_runs(panel_->services, panel_->open_sessions());
  if (grok_store_check_.valid()) grok_store_check_.wait();
  if (panel_->automations.check_job.valid()) panel_->automations.check_job.wait();
}

void AgentSide::install(CommandHandlers& on) {
  on.on<cmd::OpenNamedFile>([this](const cmd::OpenNamedFile& open) { (void)open_named_file(open.path); });
  on.on<cmd::PutPromptInComposer>([this](const cmd::PutPromptInComposer& put) { put_prompt_in_composer(put.prompt); });
  on.on<cmd::ShowAgentPanel>([this](const cmd::ShowAgentPanel&) { show_panel(); });
  on.on<cmd::ResumeMission>([this](const cmd::ResumeMission& resume) {
    show_panel();
    agent_panel::PanelMissionViewsHost missions(*panel_);
    if (host_.workspace()) agent_panel::resume_mission(missions, *host_.workspace(), resume.mission_id);
  });
  on.on<cmd::OpenAccountManager>([this](const cmd::OpenAccountManager&) { open_account_manager(); });
  on.on<cmd::StartMemoryTidy>([this](const cmd::StartMemoryTidy&) {
    agent_panel::queue_memory_cleanup(panel_->visible());
    ctx_.request_repaint("memory tidy");
  });
  on.on<cmd::StartProjectRun>([this](const cmd::StartProjectRun&) {
    set_panel_visible(true);
    panel_->start_project(host_.workspace());
    ctx_.request_repaint("project start");
  });
  on.on<cmd::SubmitPrompt>([this](const cmd::SubmitPrompt& prompt) {
    set_panel_visible(true);
    // Until the composer's queue takes prompts from the window, the
    // prompt waits in the composer.
    composer_prompt_ = prompt.prompt;
  });
  on.on<cmd::RevealCall>([this](const cmd::RevealCall& reveal) { reveal_conversation_item(reveal); });
  on.on<cmd::SavePanelSettings>([this](const cmd::SavePanelSettings&) { save_panel_settings(); });
  on.on<cmd::RefreshAgentRoster>([this](const cmd::RefreshAgentRoster&) {
    if (host_.workspace()) panel_->refresh_roster(ctx_, *host_.workspace(), true);
  });
  on.on<cmd::ShowPanel>([this](const cmd::ShowPanel& show) { open_panel_by_name(show.name); });
  on.on<cmd::StartNewSeason>([this](const cmd::StartNewSeason&) {
    // The run's events go on writing into the rail the season would empty
    // under it.
    if (panel_->visible().run.running) {
      host_.push_toast("A new season starts once this chat's run has ended.");
      return;
    }
    // A fold still writing would be folded again: its entries logged twice
    // and a second episode memory stored.
    if (panel_->visible().transcript.fold_in_flight) {
      host_.push_toast("A new season starts once this chat's last fold is saved.");
      return;
    }
    panel_->start_fresh_chat();
  });
  on.on<cmd::ToggleAgentPanel>([this](const cmd::ToggleAgentPanel&) { toggle_panel(); });
}

bool AgentSide::any_run_active() const {
  for (const agent_panel::ProjectSession& s : panel_->sessions) {
    if (s.running()) return true;
  }
  return false;
}

std::vector<agent_panel::ProjectEntry> AgentSide::panel_projects() const {
  std::vector<agent_panel::ProjectEntry> out;
  const agent_panel::AgentPanel& p = *panel_;
  if (host_.workspace()) {
    const stdfs::path& root = *host_.workspace();
    out.push_back({root.filename().string(), root.string(), true, p.project_busy(root).value_or(false)});
  }
  agent_panel::for_each_parked_session(p, [&](const agent_panel::ProjectSession& parked) {
    out.push_back({parked.folder.filename().string(), parked.folder.string(), false,
                   p.project_busy(parked.folder).value_or(false)});
  });
  return out;
}

bool AgentSide::run_panel_pass(ui::Context& ctx, bool settling) {
  agent_panel::AgentPanel::PassInputs in;
  in.workspace = host_.workspace();
  in.agent_model = settings_.agent_model;
  in.agent_mode = settings_.permission_mode;
  in.suppress_chrome_fx = settings_.reduced_effects || settling;
  in.focused = ctx.viewport().focused.value_or(true);
  in.projects = panel_projects();
  in.phone = phone_inbox_;
  if (phone_inbox_) in.recents = settings_.recents;
  if (phone_inbox_) in.source_control = host_.source_control_status();
  return panel_->ui(ctx, in);
}

void AgentSide::hidden_frame() {
  if (phone_inbox_) agent_panel::PanelPhoneLinkHost(*panel_, phone_inbox_, host_.workspace(), settings_.recents).take_window_frames();
}

void AgentSide::set_panel_visible(bool visible) {
  if (settings_.agent_panel_visible == visible) return;
  settings::AgentSettings agents = settings_;
  agents.agent_panel_visible = visible;
  store_settings_(std::move(agents));
}

void AgentSide::toggle_panel() {
  set_panel_visible(!settings_.agent_panel_visible);
  ctx_.request_repaint("agent panel toggled");
}

void AgentSide::show_panel() {
  if (settings_.agent_panel_visible) return;
  set_panel_visible(true);
  ctx_.request_repaint();
}

void AgentSide::put_prompt_in_composer(const std::string& prompt) {
  composer_prompt_ = prompt;
  ctx_.request_repaint();
}

void AgentSide::open_account_manager() {
  accounts::open_account_manager(*account_manager_, account_services());
  ctx_.request_repaint("account manager");
}

accounts::AccountServices AgentSide::account_services() {
  accounts::AccountServices services;
  services.folders = settings::UserFolders::for_user();
  services.secrets = &engine_.secrets();
  services.notices = engine_.notices();
  services.ctx = ctx_;
  // The account jobs are counted with the panel's probes, so the panel's
  // stop waits for one that still writes the accounts or the secret store.
  if (panel_ && panel_->services.run_services) {
    services.post = [probes = panel_->services.run_services->probes](std::function<void()> job) {
      probes->begin();
      try {
        BlockingPool::global().post([probes, job = std::move(job)] {
          struct Ended {
            agent_panel::ProbeJobs& probes;
            ~Ended() { probes.end(); }
          } ended{*probes};
          job();
        });
      } catch (...) {
        probes->end();
        throw;
      }
    };
  }
  engine::Engine* engine = &engine_;
  const agent_panel::AgentPanel* panel = panel_ ? &*panel_ : nullptr;
  services.subscriptions = [engine, panel] {
    agent_panel::PickerSources sources;
    // The sign-ins as the pool's last read found them: asked in frames.
    if (panel != nullptr) {
      agent_panel::add_subscription_sessions(sources, panel->services);
    } else {
      agent_panel::add_subscription_sessions(sources, &engine->grok_sign_in(), &engine->codex_sign_in());
    }
    // The GitHub login the panel's last background probe found.
    if (panel != nullptr) sources.github_login = panel->services.github.github_login;
    return sources;
  };
  return services;
}

bool AgentSide::model_usable() {
  // The signed-in providers first (a subscription signed in with no stored
  // account is a usable model), the stored accounts only without one.
  return model_check_.connected(ctx_.time(), [this] {
    return agent_panel::welcome_model_usable(agent_panel::connected_providers(panel_->services), [this] {
      return agent_panel::model_connection_facts(panel_->services).stored_accounts_usable;
    });
  });
}

void AgentSide::draw_account_manager(ui::Context& ctx) {
  agent_panel::PanelAccountHost panel_host(*panel_);
  const accounts::HostOutcome host =
      accounts::show_account_manager_host(ctx, *account_manager_, panel_host, account_services());
  account_manager_closed_ = host.closed;
  // The welcome's model card asks again at once.
  if (host.accounts_reloaded) {
    model_check_.reset();
    agent_panel::refresh_model_connection(panel_->services);
  }
}

void AgentSide::draw_status_line(bool after_items) {
  // The last result of a file, terminal or tool request the agent panel made
  // ("Could not open file: …"): it stays in the status bar until the next one
  // replaces it.
  if (!panel_->notice() || panel_->notice()->empty()) return;
  if (after_items) ImGui::SameLine();
  ImGui::SetCursorPosY(std::max(0.0f, (kStatusBarHeight - ImGui::GetTextLineHeight()) / 2));
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 8);
  ImGui::TextUnformatted(panel_->notice()->c_str());
}

ui::Rect AgentSide::draw_profile_button(ui::Context& ctx) {
  const agent_panel::SignInDot dot = agent_panel::grok_sign_in_dot(profile_grok_session(ctx.time()), system_clock());
  std::optional<ui::Rect> entry;
  const ui::Rect profile = agent_panel::draw_profile_button_here(ctx, *panel_->commands, dot, std::nullopt, &entry);
  profile_anchor_ = profile;
  profile_menu_entry_ = entry;
  return profile;
}

void AgentSide::register_tour_anchors(TourAnchors& tour, const std::optional<ui::Rect>& agent_rect) {
  if (!tour.active()) return;
  if (agent_rect && agent_rect->width() > 0 && agent_rect->height() > 0) tour.add("agent-panel", *agent_rect);
  if (settings_.agent_panel_visible && panel_->composer.rect_frame == ImGui::GetFrameCount()) {
    tour.add("agent-composer", panel_->composer.rect);
  }
  // The activity bar clears the entry's record of the last frame as it draws
  // the profile button: only a menu open in this frame is reported.
  if (profile_menu_entry_) tour.add("profile-account-manager", *profile_menu_entry_);
  if (account_manager_->open && account_manager_->drawn_this_frame) {
    tour.add("account-manager-modal", account_manager_->drawn_rect);
  }
}

std::optional<credentials::GrokSession> AgentSide::profile_grok_session(double now) {
  credentials::GrokSessions& sessions = engine_.grok_sign_in();
  {
    auto access = sessions.lock_grok_session_cache();
    if (access.slot && !access.slot->access_token.empty()) return access.slot;
  }
  // One read of the store at a time, by a job; its session lands in the
  // cache, which the next frames read.
  if (grok_store_check_.valid()) {
    if (grok_store_check_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return std::nullopt;
    grok_store_check_.get();
  }
  if (grok_store_checked_at_ && now >= *grok_store_checked_at_ && now - *grok_store_checked_at_ < kGrokStoreRecheckSeconds) {
    return std::nullopt;
  }
  grok_store_checked_at_ = now;
  grok_store_check_ = BlockingPool::global().submit([&sessions, ctx = ctx_]() mutable {
    if (sessions.current_grok_session()) ctx.request_repaint("grok session read");
  });
  return std::nullopt;
}

void AgentSide::frame(ui::Context& ctx, bool settling) {
  agent_panel::AgentPanel& panel = *panel_;
  const double now = ctx.time();

  // The panel's copies of the settings.
  side_copy_settings_mirror(panel.services.settings_mirror, settings_, store_settings_);

  // The panel's project list: the recents, then the open projects not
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
    if (host_.workspace()) add(*host_.workspace());
    agent_panel::for_each_parked_session(panel, [&](const agent_panel::ProjectSession& parked) { add(parked.folder); });
    if (list.size() > kPanelProjectListMax) list.resize(kPanelProjectListMax);
    panel.projects.list = std::move(list);
  }

  // The memory maintenance outcome and the next maintenance pass are
  // their own feature's logic step (memory_upkeep/upkeep_feature.hpp), run
  // while the panel is hidden too.

  // The build-cache tidy's reports and schedule are its own feature's
  // logic step (build_cache_tidy/tidy_feature.hpp), run while the panel is
  // hidden too.

  // What the panel reads without locking: the known projects and the
  // file index's table of unique file names. The source-control summary
  // joins here with source control.
  {
    const std::vector<ProjectListEntry>& listing = host_.cached_listing(now, false);
    panel.projects.known.clear();
    panel.projects.known.reserve(listing.size());
    for (const ProjectListEntry& e : listing) panel.projects.known.push_back({e.name, e.path, e.active});
  }
  take_file_names(panel, host_.file_index());

  // The phone's source-control requests join here with the phone
  // companion.

  // A prompt put in the composer slot (a board's compose request, a prompt
  // the window was asked to run) shows in the field, where the operator
  // reads it and sends it.
  if (composer_prompt_) {
    panel.visible().prompts.composer_text = std::move(*composer_prompt_);
    composer_prompt_.reset();
    panel.composer.focus.composer_text_replaced = true;
    panel.composer.focus.focus_composer_requested = true;
  }

  // The panel with its own agent side steps around it: the model id,
  // the pass (which drains the runs' events once), the
  // queued messages modal and the previews. The profile button sits at the
  // activity bar's foot, so its menu is there with the panel hidden too.
  agent_panel::refresh_model_id(panel.services, settings_.agent_model);
  const bool started_run = run_panel_pass(ctx, settling);
  {
    // The mode and model the pass ran with (the phone may have changed
    // them) are the settings' from now on.
    settings::AgentSettings agents = settings_;
    agent_panel::store_run_choices(panel.services, agents);
    if (agents.permission_mode != settings_.permission_mode || agents.agent_model != settings_.agent_model) {
      store_settings_(std::move(agents));
    }
  }
  shell_.agent_run_started = started_run;
  agent_panel::PanelChatViewHost chat_view_host(panel);
  agent_panel::show_queued_messages(chat_view_host, ctx, host_.workspace());
  agent_panel::show_attachment_previews(ctx, panel.windows.image_preview, panel.windows.document_preview);

  // What the panel asked for.
  apply_panel_requests(ctx, started_run);
}

}  // namespace vessarin::app
