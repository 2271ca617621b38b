// The second half of the agent side: what the agent panel asked for during its
// frame, carried out right after it (its commands in the order pushed, between
// the agents' app-control actions and the run sounds, then the final settings
// check), and the app-control actions agents ask of the window (open a panel,
// open a project and hand it work, change a setting).
#include <algorithm>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>

#include "agent/roster/roster.hpp"
#include "agent_panel/parts/channel_tabs.hpp"
#include "mission_views/campaigns/plan_dialog_host.hpp"
#include "agent_panel/hosts/panel_mission_views_host.hpp"
#include "rewind/rewind_dialog.hpp"
#include "agent_panel/parts/cross_project_result.hpp"
#include "agent_panel/parts/session_save.hpp"
#include "agent_panel/parts/view_options.hpp"
#include "main/agent_side/agent_side.hpp"
#include "main/agent_side/app_control_rules.hpp"
#include "system_open/system_open.hpp"
#include "theme/theme_state.hpp"
#include "util/blocking_pool.hpp"
#include "util/text.hpp"
#include "util/text_case.hpp"
#include "workspace/local_state.hpp"

namespace vessarin::app {

namespace {

using agent_panel::ChatChannel;
using agent_panel::CrossProjectOrigin;
using agent_panel::PendingAppAction;

constexpr std::size_t kQueuedLabelChars = 80;
constexpr std::size_t kRevealTitleChars = 80;

// Every pending action of every chat, the shown project's first (its shown
// chat, then its list), then each parked project's; the lists are emptied.
std::vector<PendingAppAction> requests_take_actions(agent_panel::AgentPanel& panel) {
  std::vector<PendingAppAction> out;
  auto take = [&](ChatChannel& c) {
    for (PendingAppAction& a : c.pending_app_actions) out.push_back(std::move(a));
    c.pending_app_actions.clear();
  };
  agent_panel::for_each_chat(panel, take);
  return out;
}

std::optional<std::string> requests_find_entry(const ChatChannel& chat, const cmd::RevealCall& request) {
  if (request.tool_call_id && !request.tool_call_id->empty()) {
    for (const sessions::TranscriptEntry& e : chat.transcript.entries) {
      if (e.tool && e.tool->id == *request.tool_call_id) return e.tool->id;
    }
  }
  const std::string_view title = text::take_chars(text::trim(request.title), kRevealTitleChars);
  if (title.empty()) return std::nullopt;
  for (auto it = chat.transcript.entries.rbegin(); it != chat.transcript.entries.rend(); ++it) {
    // The title names a CI watch by its summary, or a job by the command of
    // the shell card that started it.
    if (!it->tool || (it->tool->name != "ci_watch" && it->tool->name != "CiWatch" && it->tool->name != "Bash")) {
      continue;
    }
    if (it->tool->summary.find(title) != std::string::npos) return it->tool->id;
  }
  return std::nullopt;
}

}  // namespace

void AgentSide::apply_panel_requests(ui::Context& ctx, bool started_run) {
  agent_panel::AgentPanel& panel = *panel_;

  // The agents' app-control actions, in order. All lists are taken first:
  // opening a project moves chats between the shown and parked projects.
  for (const PendingAppAction& a : requests_take_actions(panel)) apply_app_control(a.action, a.origin);
  // Work that waited for its named agent's roster joins its queue, in order.
  take_agent_lookups();

  // The rewind dialog and the plan dialog, each shown and applied in
  // this frame.
  agent_panel::rewind::rewind_dialog_host(panel.visible(), panel.windows.rewind_dialog_open, panel.windows.rewind_dialog, ctx, host_.workspace());
  agent_panel::PanelMissionViewsHost missions(panel);
  agent_panel::campaigns::plan_dialog_host(missions, ctx, host_.workspace());

  // What the panel pushed (settings saves, a project, a file, a reveal,
  // the account manager, a notice, a terminal command), in its order.
  host_.run_commands();
  // A diff to show came among the commands above (cmd::ShowFileDiff); a
  // replacement source-control list and the show mark join here with the
  // source-control views. The
  // extension MCP call and the view refresh results are not here: the
  // extensions feature applies them in its logic step, which runs every
  // frame, also while the agent panel is hidden.

  // The run sounds: run started, first output, run ended, each mark taken
  // as it is read (muted too). Queued, never waited for: before the device
  // has opened they are silent.
  take_audio(false);
  codec::play_run_cues(codec_audio_, settings_.codec_muted, started_run, panel.services.reply_chime_pending,
                       panel.services.run_end_chime_pending);
  // The dock write-backs: what the docks and floating tools left pending
  // since the docks pass ran (the pass flushes its own, so a second run finds
  // nothing). No update request or tour request of the panel joins them:
  // nothing in the panel sets either (the update banner and the tours have
  // their own features and commands).
  host_.flush_dock_settings(ctx);

  // The final settings check: a mode or model the pass changed was stored
  // with the run choices, after the pass.
  if (panel.services.settings_mirror.ci_auto_fix != settings_.ci_auto_fix) {
    settings::MissionSettings missions = settings_;
    missions.ci_auto_fix = panel.services.settings_mirror.ci_auto_fix;
    store_settings_(std::move(missions));
  }
}

void AgentSide::save_panel_settings() {
  const agent_panel::PanelServices::SettingsMirror& m = panel_->services.settings_mirror;
  settings::ChatSettings chat = settings_;
  agent_panel::store_view_choices(m, chat);
  store_settings_(std::move(chat));
  settings::AgentSettings agents = settings_;
  agents.worktree_isolation = m.worktree_isolation;
  store_settings_(std::move(agents));
  settings::MissionSettings missions = settings_;
  missions.mission_concurrency = std::max<std::uint64_t>(1, m.mission_concurrency);
  store_settings_(std::move(missions));
}

bool AgentSide::open_named_file(const std::string& requested) {
  agent_panel::AgentPanel& panel = *panel_;
  const stdfs::path given(requested);
  const stdfs::path full =
      given.is_absolute() || !host_.workspace() ? given : *host_.workspace() / given;
  std::error_code ec;
  if (requested.empty() || !stdfs::is_regular_file(full, ec)) {
    panel.set_notice("Could not open file: " + requested + " does not exist");
    return false;
  }
  // The Explorer shows where the file lies: selected, its folders open.
  host_.reveal_in_explorer(full);
  if (opens_externally(full)) {
    if (auto error = opener_.open_with_system(full)) panel.set_notice(*error);
  } else {
    host_.open_in_editor(full);
  }
  shell_.centre_view = CentreView::Editor;
  return true;
}

void AgentSide::reveal_conversation_item(const cmd::RevealCall& request) {
  agent_panel::AgentPanel& panel = *panel_;
  set_panel_visible(true);
  auto try_chat = [&](ChatChannel& chat) {
    const std::optional<std::string> id = requests_find_entry(chat, request);
    if (!id) return false;
    // The folded older entries come back with the transcript's folding.
    chat.view.highlighted_entry = *id;
    chat.view.scroll_to_entry = *id;
    return true;
  };
  if (!try_chat(panel.visible())) {
    // A chat in the background that holds the card is brought forward.
    agent_panel::ProjectSession& project = panel.shown();
    for (std::size_t i = 0; i < project.channels.size(); ++i) {
      if (try_chat(project.channels[i])) {
        agent_panel::switch_to_channel(project, i);
        break;
      }
    }
  }
  ctx_.request_repaint("reveal");
}

void AgentSide::take_app_requests() {
  for (const app_control::PostedAppRequest& posted : app_requests_->take_all()) handle_app_request(posted.request, posted.origin);
}

void AgentSide::handle_app_request(const app_control::AppRequest& request, const app_control::AppRequestOrigin& origin) {
  if (closing_) return;  // the window is closing for a restart: nothing else is started
  if (const auto* quit = std::get_if<app_control::QuitForRestartRequest>(&request)) {
    quit_for_restart(*quit, origin);
    return;
  }
  // What a tool posted takes effect as the same action carried by a run's
  // events does; a chat that hands work with a prompt to another project
  // holds for it, as the event applier marks it.
  const std::optional<agent_panel::CrossProjectOrigin> from = origin_of_posted(origin, request);
  if (const auto* open = std::get_if<app_control::OpenProjectRequest>(&request);
      open && from && open->prompt && !text::is_blank(*open->prompt)) {
    if (agent_panel::ChatChannel* chat = chat_by_session(from->origin_session_key)) {
      chat->prompts.holding = true;
      chat->record.save_requested = true;
    }
  }
  apply_app_control(app_action_from_request(request), from);
  ctx_.request_repaint();
}

void AgentSide::apply_app_control(const agent::AppAction& action, const std::optional<CrossProjectOrigin>& origin) {
  namespace aa = agent::app_action;
  if (closing_) return;  // the window is closing for a restart: nothing else is started
  if (const auto* open = std::get_if<aa::OpenPanel>(&action)) {
    open_panel_by_name(open->panel);
  } else if (const auto* project = std::get_if<aa::OpenProject>(&action)) {
    open_project_request(*project, origin);
  } else if (const auto* set = std::get_if<aa::SetSetting>(&action)) {
    apply_setting_action(*set);
  } else if (std::holds_alternative<aa::Quit>(action)) {
    handle_app_request(app_control::QuitForRestartRequest{});
    return;
  } else if (const auto* mark = std::get_if<aa::ShowCoachMark>(&action)) {
    // A coach mark is a guide of one step, always titled as a guide.
    commands_->push(cmd::StartGuide{
        "", {cmd::GuideStepText{mark->title, mark->body, mark->target, mark->advance, mark->open_panel}}});
  } else if (const auto* guide = std::get_if<aa::StartGuide>(&action)) {
    cmd::StartGuide start{guide->title, {}};
    start.steps.reserve(guide->steps.size());
    for (const aa::GuideStep& step : guide->steps) {
      start.steps.push_back(cmd::GuideStepText{step.title, step.body, step.target, step.advance, step.open_panel});
    }
    commands_->push(std::move(start));
  } else if (const auto* tour = std::get_if<aa::StartTour>(&action)) {
    commands_->push(cmd::StartTour{tour->id});
  } else if (std::holds_alternative<aa::DismissGuide>(action)) {
    commands_->push(cmd::DismissGuide{});
  }
  ctx_.request_repaint();
}

void AgentSide::open_panel_by_name(std::string_view name) {
  shell_.sidebar_visible = true;
  const PanelEffect e = panel_effect(name);
  // Through the window's own commands, so a view this build has not got is
  // never switched to (its side bar would be blank); they also remember the
  // side-bar view in the settings.
  if (e.tab) commands_->push(cmd::ShowSideBarView{*e.tab});
  if (e.invalidate_source_control) host_.invalidate_source_control();
  if (e.centre) commands_->push(cmd::ShowCentreView{*e.centre});
  if (e.settings_window) commands_->push(cmd::OpenDialog{std::string(kSettingsWindow)});
  if (e.account_manager) open_account_manager();
  if (e.learning_center) commands_->push(cmd::ShowLearningCenter{});
  ctx_.request_repaint("panel opened");
}

void AgentSide::apply_setting_action(const agent::app_action::SetSetting& request) {
  SettingRequest read = setting_request(settings_, request.key, request.value);
  switch (read.change) {
    case SettingChange::Theme: {
      // A theme by its slug or its name; a theme the list does not hold is
      // ignored, so no unknown name is kept in the settings.
      const std::string wanted = text::to_lower_unicode(text::trim(request.value));
      for (const themes::ThemeSpec& t : themes_.registry.themes) {
        if (text::to_lower_unicode(t.slug) == wanted || text::to_lower_unicode(t.label) == wanted) {
          theme::select_theme(themes_, settings_, store_settings_, ctx_, t.slug);
          break;
        }
      }
      break;
    }
    case SettingChange::Saved:
      // The window stores the section and saves it at the frame's save point.
      if (read.section) commands_->push(set_settings(std::move(*read.section)));
      ctx_.request_repaint("setting changed");
      break;
    case SettingChange::Ignored:
      break;
  }
}

void AgentSide::open_project_request(const agent::app_action::OpenProject& request,
                               const std::optional<CrossProjectOrigin>& origin) {
  agent_panel::AgentPanel& panel = *panel_;
  // The target folder: a known project's own path, else the path made
  // absolute with its links resolved.
  const std::string_view given = text::trim(request.path);
  std::optional<stdfs::path> target;
  if (!given.empty()) {
    const stdfs::path p{std::string(given)};
    auto known = [&](const stdfs::path& q) {
      if (!target && workspace::paths_equal(q, p)) target = q;
    };
    if (host_.workspace()) known(*host_.workspace());
    agent_panel::for_each_parked_session(panel, [&](const agent_panel::ProjectSession& parked) { known(parked.folder); });
    for (const stdfs::path& w : host_.warm_folders()) known(w);
    for (const stdfs::path& r : settings_.recents) known(r);
    if (!target) {
      std::error_code ec;
      stdfs::path resolved = stdfs::weakly_canonical(stdfs::absolute(p, ec), ec);
      if (!ec) target = resolved;
    }
  }
  // Only a folder opens.
  std::error_code ec;
  if (!target || !stdfs::is_directory(*target, ec)) {
    host_.push_toast("Could not open " + request.path + ": that path is not a folder.");
    report_start_failure(origin, "the target is not a local folder");
    return;
  }
  // Where the work goes: the active project, a background project (unless
  // the request wants it in front), or the target opened now; an open's
  // disk half answers at a later frame, and the request goes on from there.
  using Place = ProjectPlace;
  Place place = Place::Active;
  const bool is_active = host_.workspace() && workspace::paths_equal(*host_.workspace(), *target);
  if (!is_active) {
    bool background = false;
    if (!request.focus) {
      agent_panel::for_each_parked_session(panel, [&](agent_panel::ProjectSession& parked) {
        if (workspace::paths_equal(parked.folder, *target)) background = true;
      });
    }
    if (background) {
      place = Place::Background;
    } else {
      // The chat that handed the work on keeps holding for it meanwhile.
      if (origin) {
        if (ChatChannel* from = chat_by_session(origin->origin_session_key)) ++from->prompts.hand_offs_opening;
      }
      host_.request_open_workspace(*target, [this, request, origin, opened = *target] {
        if (origin) {
          ChatChannel* from = chat_by_session(origin->origin_session_key);
          if (from != nullptr && from->prompts.hand_offs_opening > 0) --from->prompts.hand_offs_opening;
        }
        if (!host_.workspace() || !workspace::paths_equal(*host_.workspace(), opened)) {
          report_start_failure(origin, "Vessarin could not open the target project");
          return;
        }
        place_project_request(request, origin, opened, Place::Opened);
      });
      return;
    }
  }
  place_project_request(request, origin, *target, place);
}

struct AgentSide::AgentLookup {
  agent_panel::OperatorQueueEntry entry;
  std::optional<CrossProjectOrigin> origin;
  stdfs::path target;
  ProjectPlace place = ProjectPlace::Active;
  std::string wanted;
  std::mutex mu;
  bool done = false;
  std::vector<agent::roster::Agent> agents;
};

void AgentSide::place_project_request(const agent::app_action::OpenProject& request,
                                      const std::optional<CrossProjectOrigin>& origin, const stdfs::path& target_folder,
                                      ProjectPlace place) {
  using Place = ProjectPlace;
  agent_panel::AgentPanel& panel = *panel_;
  const std::optional<stdfs::path> target = target_folder;
  agent_panel::ProjectSession* background = nullptr;
  if (place == Place::Background) {
    agent_panel::for_each_parked_session(panel, [&](agent_panel::ProjectSession& parked) {
      if (workspace::paths_equal(parked.folder, *target)) background = &parked;
    });
    if (background == nullptr) {
      report_start_failure(origin, "Vessarin could not open the target project");
      return;
    }
  }
  // A shown target may not have had the panel's first pass for it yet (it
  // was opened just now): its last session is restored first, before
  // anything joins its chat, because the restore replaces the chat's queue
  // with the saved one (and a note in an empty chat would keep it from being
  // restored at all). Once restored, this does nothing.
  if (place != Place::Background && host_.workspace()) {
    panel.restore_last_session(ctx_, *host_.workspace());
  }
  // Without a prompt the project is open and that is all.
  if (!request.prompt || text::is_blank(*request.prompt)) {
    ctx_.request_repaint("project opened");
    return;
  }
  // Work from a chat goes ahead only while that chat still exists and
  // holds for the hand-off.
  const ChatChannel* origin_chat = origin ? chat_by_session(origin->origin_session_key) : nullptr;
  if (origin && (origin_chat == nullptr || !origin_chat->prompts.holding)) {
    host_.push_toast("Could not queue cross-project work: its originating conversation is no longer waiting.");
    return;
  }
  // The queued prompt.
  agent_panel::OperatorQueueEntry entry;
  entry.display = std::string(text::take_chars(*request.prompt, kQueuedLabelChars));
  entry.prompt = *request.prompt;
  entry.cross_project_origin = origin;
  entry.sequence_id = panel.services.next_queue_sequence();
  // A named agent takes the target chat, when the target's roster has it:
  // the roster is read on the pool, and the work waits for it.
  if (request.agent && !text::is_blank(*request.agent)) {
    auto lookup = std::make_shared<AgentLookup>();
    lookup->entry = std::move(entry);
    lookup->origin = origin;
    lookup->target = *target;
    lookup->place = place;
    lookup->wanted = std::string(text::trim(*request.agent));
    agent_lookups_.push_back(lookup);
    BlockingPool::global().post([lookup, ctx = ctx_] {
      std::vector<agent::roster::Agent> agents = agent::roster::load_agents(lookup->target);
      {
        std::lock_guard<std::mutex> lock(lookup->mu);
        lookup->agents = std::move(agents);
        lookup->done = true;
      }
      ctx.request_repaint("named agent looked up");
    });
    return;
  }
  queue_project_work(std::move(entry), origin, *target, place, std::string(), {});
}


void AgentSide::take_agent_lookups() {
  while (!agent_lookups_.empty()) {
    const std::shared_ptr<AgentLookup> lookup = agent_lookups_.front();
    {
      std::lock_guard<std::mutex> lock(lookup->mu);
      if (!lookup->done) return;  // later requests wait, so the work keeps its order
    }
    agent_lookups_.erase(agent_lookups_.begin());
    queue_project_work(std::move(lookup->entry), lookup->origin, lookup->target, lookup->place, lookup->wanted,
                       lookup->agents);
  }
}

void AgentSide::queue_project_work(agent_panel::OperatorQueueEntry entry, const std::optional<CrossProjectOrigin>& origin,
                                   const stdfs::path& target, ProjectPlace place, const std::string& wanted_agent,
                                   const std::vector<agent::roster::Agent>& roster) {
  using Place = ProjectPlace;
  agent_panel::AgentPanel& panel = *panel_;
  // The target's chat: its session's shown chat, shown or parked (the shown
  // project may have changed while the roster was read).
  agent_panel::ProjectSession* session = panel.session_of(target);
  if (session == nullptr && place != Place::Background && host_.workspace() &&
      workspace::paths_equal(*host_.workspace(), target)) {
    session = &panel.shown();
  }
  if (session == nullptr) {
    report_start_failure(origin, "Vessarin could not open the target project");
    return;
  }
  ChatChannel& chat = session->visible;
  // Work from a chat goes ahead only while that chat still holds for it.
  const ChatChannel* origin_chat = origin ? chat_by_session(origin->origin_session_key) : nullptr;
  if (origin && (origin_chat == nullptr || !origin_chat->prompts.holding)) {
    host_.push_toast("Could not queue cross-project work: its originating conversation is no longer waiting.");
    return;
  }
  std::string agent_suffix;
  if (!wanted_agent.empty()) {
    agent_suffix = " for " + wanted_agent;
    for (const agent::roster::Agent& a : roster) {
      if (text::equals_ignore_ascii_case(a.display_name, wanted_agent) || text::equals_ignore_ascii_case(a.id, wanted_agent)) {
        chat.agent = a;
        chat.record.assigned_agent = a;
        break;
      }
    }
  }
  // Work handed over by a waiting chat goes first. Work a chat hands to
  // itself (its own project, shown) is simply its next prompt: it cannot
  // wait for a run that its own hold keeps from starting.
  if (origin_chat == &chat) chat.prompts.holding = false;
  if (origin) {
    chat.prompts.operator_queue.insert(chat.prompts.operator_queue.begin(), std::move(entry));
  } else {
    chat.prompts.operator_queue.push_back(std::move(entry));
  }
  chat.record.save_requested = true;
  // The operator is told where it went.
  switch (place) {
    case Place::Active:
      host_.push_toast("Queued work in this project" + agent_suffix + ".");
      break;
    case Place::Opened:
      host_.push_toast("Queued work in the newly opened project" + agent_suffix + ".");
      break;
    case Place::Background:
      host_.push_toast("Queued work in " + target.filename().string() + agent_suffix +
                       ". It will start there in the background.");
      break;
  }
  // 10.
  ctx_.request_repaint("cross-project work");
}

agent_panel::ChatChannel* AgentSide::chat_by_session(std::string_view key) {
  if (key.empty()) return nullptr;
  agent_panel::ChatChannel* found = nullptr;
  agent_panel::for_each_chat(*panel_, [&](agent_panel::ChatChannel& c) {
    if (found == nullptr && c.session_key == key) found = &c;
  });
  return found;
}

void AgentSide::report_start_failure(const std::optional<agent_panel::CrossProjectOrigin>& origin,
                                     std::string_view text) {
  if (!origin) return;
  agent_panel::report_cross_project_result(*panel_->commands, panel_->open_sessions(), *origin,
                                           "could not start: " + std::string(text), ctx_);
}

}  // namespace vessarin::app
