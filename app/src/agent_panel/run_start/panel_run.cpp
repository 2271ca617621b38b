#include "agent_panel/run_start/panel_run.hpp"

#include <algorithm>
#include <cstdlib>

#include "account_manager/model_picker.hpp"
#include "agent/context/context_window.hpp"
#include "agent/mcp_client/mcp_connections.hpp"
#include "agent/providers/model_rules.hpp"
#include "agent/providers/route.hpp"
#include "agent/roster/agent_class.hpp"
#include "agent/roster/progress.hpp"
#include "agent/run_start/model_route.hpp"
#include "agent/run_start/run_request.hpp"
#include "avatars/avatars.hpp"
#include "brain/telemetry/model_price.hpp"
#include "chat_view/queue_window/queue_actions.hpp"
#include "credentials/codex_session.hpp"
#include "credentials/config_dirs.hpp"
#include "credentials/grok_session.hpp"
#include "credentials/oauth.hpp"
#include "credentials/provider_kinds.hpp"
#include "credentials/secret_store.hpp"
#include "engine/brain_tool_state.hpp"
#include "engine/engine.hpp"
#include "files/checkpoints.hpp"
#include "git/base/github_cli.hpp"
#include "memory/store.hpp"
#include "perf/perf_recorder.hpp"
#include "sessions/session_store.hpp"
#include "settings/model_choices.hpp"
#include "util/blocking_pool.hpp"
#include "util/env.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::agent_panel {

namespace rs = agent::run_start;

std::shared_ptr<PanelRunServices> panel_run_services(engine::Engine& engine, const settings::Settings& settings) {
  auto services = std::make_shared<PanelRunServices>();
  services->start = engine::run_start_services(engine);
  services->roster = &engine.roster();
  services->avatars = &engine.avatars();
  services->secrets = &engine.secrets();
  services->mcp_secrets = &engine.mcp_secrets();
  services->mcp_servers = engine.mcp_servers();
  services->mcp_manager = &engine.mcp_connections().manager();
  services->jobs = &engine.jobs();
  services->perf_log = &engine.run_perf_log();
  services->maintenance = std::make_shared<const brain::MaintenanceServices>(engine.maintenance());
  services->settings = &settings;
  services->missions = engine.mission_engine();
  // The router answers on the pool: it holds its own copy of the roster
  // services and a share of the engine's profile cache.
  auto roster = std::make_shared<const agent::roster::RosterServices>(engine.roster());
  services->roster_for_jobs = roster;
  std::shared_ptr<mission_board::RouterProfiles> profiles = engine.shared_router_profiles();
  git::CommandBounds probe_bounds;
  probe_bounds.stop = services->probes->stop();
  services->gh = system_github_cli(probe_bounds);
  services->route_prompt = [roster, profiles](const std::filesystem::path& folder, std::string_view prompt) {
    return mission_board::route_prompt_to_agent(folder, prompt, *roster, profiles.get());
  };
  services->open_browser = credentials::default_browser_opener();
  services->xai_oauth_config_dir = credentials::app_config_dir();
  services->grok_callback_port = credentials::kGrokCallbackPort;
  // Off until the window hands in its event channel's flag (a phone
  // listens); the sink's phone side does nothing meanwhile.
  services->phone_active = std::make_shared<std::atomic<bool>>(false);
  return services;
}


namespace {

void stop_chat(ChatChannel& chat) {
  chat.run.run_cancel.cancel();
  if (chat.run.run_thread && chat.run.run_thread->thread.joinable()) chat.run.run_thread->thread.join();
  chat.run.run_thread.reset();
}

}  // namespace


void stop_panel_runs(PanelServices& svc, PanelSessions chats) {
  chats.for_each_chat(stop_chat);
  // The drafts typed in the last pause are written before the window goes.
  for (ProjectSession& project : chats.sessions) {
    if (!project.folder.empty()) flush_prompt_drafts(project, project.folder, drafts_pool(svc));
  }
  if (svc.run_services) {
    svc.run_services->reaper->join_all();
    svc.run_services->probes->stop_and_wait();
  }
}


namespace {

rs::RouteKind route_kind_of(settings::ActiveProvider provider) {
  switch (provider) {
    case settings::ActiveProvider::Codex:
      return rs::RouteKind::Codex;
    case settings::ActiveProvider::Copilot:
      return rs::RouteKind::Copilot;
    case settings::ActiveProvider::Grok:
      break;
  }
  return rs::RouteKind::Grok;
}

// The account when it can carry a run: enabled, with its credentials, of a
// known kind served by request family 0 or 1.
std::optional<credentials::Account> usable_account(const settings::ModelChoices& choices,
                                                   const std::vector<std::string>* keyed, std::string_view id) {
  for (const credentials::Account& a : choices.accounts) {
    if (a.id != id) continue;
    if (!a.enabled) return std::nullopt;
    if (a.needs_api_key() &&
        (keyed == nullptr || std::find(keyed->begin(), keyed->end(), a.id) == keyed->end())) {
      return std::nullopt;
    }
    const credentials::ProviderKindInfo* kind = credentials::provider_kind_info(a.provider);
    if (kind == nullptr || static_cast<std::uint8_t>(kind->wire) > 1) return std::nullopt;
    return a;
  }
  return std::nullopt;
}

}  // namespace

ResolvedRun resolve_run_route(const settings::ModelChoices& choices, const std::vector<std::string>* keyed,
                              const std::optional<agent::roster::Agent>& agent, const std::string& model) {
  ResolvedRun out;
  out.kind = route_kind_of(choices.active_provider);
  std::optional<std::string> binding_model;
  bool use_selection = true;
  if (agent && agent->model && !text::is_blank(*agent->model)) {
    const rs::ModelRoute route = rs::parse_agent_model_route(*agent->model);
    switch (route.kind) {
      case rs::ModelRoute::Kind::Provider:
        out.kind = route.provider;
        binding_model = route.model;
        use_selection = false;
        break;
      case rs::ModelRoute::Kind::AccountModel:
        use_selection = false;
        out.account = usable_account(choices, keyed, route.account_id);
        if (out.account) {
          out.model = *route.model;
        } else {
          out.notes.emplace_back(
              "The agent's configured account is unavailable or unsupported; running on the active provider "
              "instead.");
        }
        break;
      case rs::ModelRoute::Kind::Invalid:
        out.notes.push_back("Agent model binding \"" + *agent->model + "\" was ignored: " + route.message +
                            ". Running on " + std::string(rs::route_kind_name(out.kind)) + " instead.");
        break;
      case rs::ModelRoute::Kind::Inherit:
        break;
    }
  }
  if (use_selection && choices.selected_account) {
    out.account = usable_account(choices, keyed, choices.selected_account->account_id);
    if (out.account) out.model = choices.selected_account->model_id;
  }
  if (!out.account) {
    switch (out.kind) {
      case rs::RouteKind::Grok:
        out.model = binding_model.value_or(model);
        break;
      case rs::RouteKind::Codex:
        out.model = binding_model.value_or(choices.codex_model);
        break;
      case rs::RouteKind::Copilot:
        out.model = binding_model.value_or(choices.copilot_model);
        break;
    }
    if (out.kind == rs::RouteKind::Codex && agent::providers::is_codex_unsupported_model(out.model)) {
      out.notes.push_back(agent::providers::codex_unsupported_notice(out.model));
      out.model = std::string(agent::providers::kCodexFallbackModel);
    }
  }
  return out;
}


namespace {

const Clock& clock_of(const PanelRunServices& s) { return s.clock ? *s.clock : system_clock(); }

void note(ChatChannel& chat, std::string text) {
  chat.transcript.entries.push_back(new_transcript_entry(sessions::EntryRole::Note, std::move(text)));
}

bool perf_trace_on(const perf::PerfRecorder& recorder) {
  static const std::optional<bool> from_env = [] {
    const std::optional<std::string> value = env::text("VESSARIN_PERF_TRACE");
    return rs::perf_trace_from_env(value ? value->c_str() : nullptr);
  }();
  return from_env.value_or(recorder.sampling_on());
}

// What the chat's fresh run starts with: the turn watermark it asks for and
// the effort picked for this run alone (255: none).
struct ChatStart {
  std::optional<TurnWatermark> watermark;
  std::uint8_t effort_override = 255;
};

// The chat is running from here on: a fresh run, which keeps only what was
// arranged for it, and nothing of what the last run reported.
ChatStart begin_chat_run(ChatChannel& chat, bool plan) {
  // The last run's turn takes its watermark before the new run asks for its own.
  (void)take_turn_watermark(chat);
  ChatStart out;
  out.watermark = ask_turn_watermark(chat);
  chat.run = ChatRun::starting(std::move(chat.run));
  chat.run.turn_watermark = out.watermark;
  chat.report = RunReport{};
  chat.run.running = true;
  chat.record.save_requested = true;
  chat.run.plan_run = plan;
  chat.merge_pending = chat.merge_pending || chat.isolated;
  out.effort_override = std::exchange(chat.prompts.next_run_effort, std::uint8_t{255});
  return out;
}

// The agent of the run: its folder, run count and level (its posture is
// read on the run's thread), the memories known at the start, and the
// RunStart that presents it.
void present_agent(PanelServices& panel, ChatChannel& chat, const RunStartArgs& args) {
  const PanelRunServices& svc = *panel.run_services;
  chat.worktree_folder = args.run_folder;
  if (svc.roster) {
    // The run count waits for the brain lock: recorded on the project's
    // brain lane, its level and bar filled in by the drain.
    AgentRunRecorded asked;
    asked.channel_id = chat.channel_id;
    asked.ask = ++panel.progression_asks;
    chat.report.progression_ask = asked.ask;
    panel.jobs.brain_lanes->post(args.project_folder, [run = panel.run_services, folder = args.project_folder,
                                                       id = args.agent->id, results = panel.jobs.agent_run_recorded,
                                                       ctx = panel.ctx, asked]() mutable {
      asked.progress = agent::roster::record_agent_run(folder, id, *run->roster);
      results->send(std::move(asked));
      ctx.request_repaint("agent run recorded");
    });
  }
  agent::ev::Progression prog;
  prog.agent = args.agent->display_name;
  chat.report.pending_progression = prog;
  // The memories known at the start are read on the run's thread.
  chat.report.run_start_memory_ids = std::make_shared<std::vector<std::string>>();
  // What the start knows without the disk; the run's thread reads the
  // level and portraits and sends the RunStart first (it replaces this).
  agent::RosterEntry entry;
  entry.id = args.agent->id;
  entry.display_name = args.agent->display_name;
  if (svc.avatars && svc.roster) {
    entry.class_name = std::string(agent::roster::agent_class_word(args.agent->agent_class));
    entry.color = args.agent->color;
    entry.bar = agent::roster::level_progress(args.agent->runs).bar;
  }
  agent::ev::RunStart start;
  start.prompt = rs::is_internal_prompt(args.prompt) ? std::string() : args.prompt;
  start.agent = std::move(entry);
  chat.run.live_run_start = agent::AgentEvent(start);
}

// The route a run starts on: the resolved route, the API route of an
// account, the secret store's name of the key the run's thread reads into
// it before the run starts (none: the route needs no key), the effort, the
// image note and the routes the run may hand work to.
struct PanelRoute {
  ResolvedRun resolved;
  std::optional<agent::providers::ApiRoute> api_route;
  std::optional<std::string> key_name;
  agent::ReasoningEffort effort = agent::ReasoningEffort::Auto;
  std::optional<std::string> image_note;
  std::vector<agent::ConnectedRoute> connected;
};

// The effort this route accepts, and an account's API route (an account
// that cannot serve the run falls back to the active provider, with a note).
void settle_effort(const PanelRunServices& svc, ChatChannel& chat, PanelRoute& out) {
  ResolvedRun& route = out.resolved;
  if (route.account) {
    const credentials::ProviderKindInfo* kind = credentials::provider_kind_info(route.account->provider);
    out.effort = rs::effort_for_account(kind ? static_cast<std::uint8_t>(kind->wire) : 255, route.model, out.effort);
    // An account that needs a key resolved usable only when the last read
    // found its key stored.
    if (svc.secrets && route.account->needs_api_key()) out.key_name = route.account->secret_key_name();
    auto built = out.key_name ? agent::providers::api_route_for_kind(route.account->provider,
                                                                     route.account->base_url.value_or(std::string()),
                                                                     route.model, std::string())
                              : agent::providers::api_route_for_account(*route.account, route.model, std::string());
    if (built) {
      out.api_route = std::move(built).value();
    } else {
      note(chat, "The account \"" + route.account->label + "\" cannot serve this run: " + built.error().message +
                     ". Running on the active provider instead.");
      route.account.reset();
      out.key_name.reset();
    }
  }
  if (!route.account) out.effort = rs::effort_for_route(route.kind, route.model, out.effort);
}

PanelRoute route_run(PanelServices& panel, ChatChannel& chat, const RunStartArgs& args, std::uint8_t effort_override) {
  const PanelRunServices& svc = *panel.run_services;
  PanelRoute out;
  // The route, with a note for every fallback. Which accounts have their
  // key comes from the panel's last read of the secret store; the key
  // itself is read on the run's thread.
  const std::vector<std::string>* keyed =
      svc.secrets != nullptr ? &model_connection_facts(panel).keyed_accounts : nullptr;
  out.resolved = resolve_run_route(model_choices_of(panel), keyed, args.agent, args.model);
  ResolvedRun& route = out.resolved;
  for (std::string& n : route.notes) note(chat, std::move(n));

  // Only account runs on a remote endpoint are priced.
  if (route.account && !rs::is_local_endpoint(route.account->base_url.value_or(""))) {
    chat.report.run_price = brain::telemetry::lookup_model_price(route.model);
  }

  // Composer models do not read inline images (the note follows the
  // fresh-context note).
  if (!route.account && route.kind == rs::RouteKind::Grok && !args.image_data_urls.empty()) {
    const auto swapped = agent::providers::grok_model_for_images(route.model, true);
    if (swapped.substituted) {
      out.image_note = "Composer models reject inline images on the API \u2014 using " + swapped.model +
                       " for this run (you selected " + route.model +
                       ", which returns \"Image inputs are not supported\").";
      route.model = swapped.model;
    }
  }

  // The model's context window.
  const auto window = agent::context::effective_context_window(route.model);
  chat.report.context_window = {window.known, static_cast<std::uint32_t>(std::min<std::uint64_t>(window.tokens, UINT32_MAX))};

  out.effort = effort_override != 255 && effort_override <= 7 ? static_cast<agent::ReasoningEffort>(effort_override)
                                                              : panel.reasoning_effort;
  settle_effort(svc, chat, out);

  // The routes the run may hand work to.
  const std::vector<rs::ModelChoice> offer = available_models_for_route(panel);
  out.connected = rs::route_options(offer, panel.accounts);

  // The route label.
  rs::RouteLabelInput label;
  if (args.agent) label.agent = std::pair<std::uint8_t, std::string>{
      static_cast<std::uint8_t>(args.agent->agent_class), args.agent->display_name};
  label.kind = route.kind;
  if (route.account) label.account_label = route.account->label;
  label.model = route.model;
  label.effort = out.effort;
  chat.report.run_model_label = rs::run_route_label(label);
  return out;
}

// A new mission in an isolated chat starts from a fresh context: the
// conversation moves to the session's evicted log first (and stays when that
// write fails).
void start_fresh_context(ChatChannel& chat, const std::filesystem::path& project_folder) {
  if (!std::exchange(chat.prompts.fresh_context_pending, false)) return;
  if (!chat.isolation_worktree || !chat.record.session_id) return;
  std::vector<Json> stored;
  stored.reserve(chat.transcript.api_messages.size());
  for (const agent::ChatMessage& m : chat.transcript.api_messages) stored.push_back(agent::message_to_stored(m));
  if (sessions::append_evicted_messages(project_folder, *chat.record.session_id, stored)) {
    const std::size_t removed = chat.transcript.api_messages.size();
    chat.transcript.api_messages.clear();
    note(chat, "New mission — consolidated " + std::to_string(removed) +
                   " prior turns into the project brain; starting with fresh context.");
  }
}

// The sink onto the chat's channel. The panel stops a run by setting the
// chat's cancel flag (a closed chat, the stop button); the run reads its
// stop signal, which the sink sets at the run's next event once it sees the
// flag.
agent::EventSink chat_sink(const PanelRunServices& svc, const ChatChannel& chat,
                           const std::filesystem::path& project_folder, const ui::Context& ctx) {
  rs::PanelSinkConfig sink_cfg;
  sink_cfg.root = project_folder.string();
  sink_cfg.project_label = rs::project_name_for(project_folder);
  sink_cfg.phone_active = svc.phone_active;
  sink_cfg.foreground = chat.foreground_flag;
  sink_cfg.phone = svc.phone;
  sink_cfg.channel = chat.events;
  sink_cfg.throttle = chat.repaint_throttle;
  sink_cfg.interval_ms = chat.repaint_interval_ms;
  sink_cfg.clock = svc.clock;
  sink_cfg.request_repaint = [ctx](std::int64_t delay_ms) {
    if (delay_ms <= 0) {
      ctx.request_repaint("agent event");
    } else {
      ctx.request_repaint_after(std::chrono::milliseconds(delay_ms), "agent event");
    }
  };
  agent::EventSink inner = rs::make_panel_sink(std::move(sink_cfg));
  return agent::EventSink([inner, flag = chat.cancel_flag, stop = chat.run.run_cancel](agent::AgentEvent event) {
    if (flag->load()) stop.cancel();
    inner(std::move(event));
  });
}

rs::SubscriptionRoute subscription_route_of(rs::RouteKind kind) {
  switch (kind) {
    case rs::RouteKind::Codex:
      return rs::SubscriptionRoute::Codex;
    case rs::RouteKind::Copilot:
      return rs::SubscriptionRoute::Copilot;
    case rs::RouteKind::Grok:
      break;
  }
  return rs::SubscriptionRoute::Grok;
}

// The run's request: the one both programs start from, with the window's
// part (the agent, the conversation, images and documents, the route and
// effort, the memory review, the stop flag and the chat's cells).
rs::RunStartRequest panel_request(const settings::Settings& st, const ChatChannel& chat, const RunStartArgs& args,
                                  PanelRoute& route, agent::Conversation history) {
  rs::RunIdentity identity;
  identity.session_id = chat.session_key;
  if (args.agent) {
    identity.agent_id = args.agent->id;
    identity.agent_name = args.agent->display_name;
  }
  rs::RunStartRequest req =
      rs::request_from(st, std::move(identity), args.prompt, args.project_folder, args.run_folder, args.mode);
  req.extras.agent = args.agent;
  req.history = std::move(history);
  req.images = args.image_data_urls;
  for (const sessions::AttachedDocument& d : args.documents) {
    if (d.text) req.attached_files.push_back(agent::context::AttachedFile{d.context_path, *d.text, false});
  }
  req.model = route.resolved.model;
  req.api_route = std::move(route.api_route);
  req.subscription_route = subscription_route_of(route.resolved.kind);
  req.effort = route.effort;
  req.flags.memory_review = chat.run.memory_cleanup_run;
  req.stop = chat.run.run_cancel;
  req.forwarded.operator_channel = chat.approval_slot;
  req.forwarded.steering = chat.steering;
  req.forwarded.first_edit_pending = chat.first_edit_gate;
  req.forwarded.connected_routes = std::move(route.connected);
  return req;
}

// One thread per run; the chat keeps it with its stop flag. The user turn's
// watermark is read there first, before any of the run's edits can add a
// checkpoint; an API key and the agent's tool posture (the roster and its
// acceptances) are read there too, off the frame. The memories known at the
// start and the RunStart's agent card (its level and portraits) are read
// there as well. The RunStart opens the run's events: the thread sends it
// through the sink, so it reaches the chat's channel and, with the companion
// on, the phone before anything else of the run.
void start_run_thread(const PanelRunServices& svc, ChatChannel& chat, const RunStartArgs& args,
                      rs::RunStartRequest req, std::optional<TurnWatermark> watermark,
                      std::optional<std::string> key_name) {
  auto thread = std::make_shared<RunThread>();
  thread->cancel = chat.run.run_cancel;
  thread->reaper = svc.reaper;
  std::function<void(rs::RunStartRequest)> task = svc.run_task;
  if (!task) {
    rs::RunStartServices start = svc.start;
    task = [start](rs::RunStartRequest r) { rs::run_start_task(start, std::move(r)); };
  }
  const agent::roster::RosterServices* posture_roster = args.agent ? svc.roster : nullptr;
  avatars::AvatarCache* avatars = args.agent ? svc.avatars : nullptr;
  thread->thread = std::jthread([task = std::move(task), r = std::move(req), done = thread->done, watermark = std::move(watermark),
                                 folder = args.project_folder, key = chat.session_key,
                                 secrets = key_name ? svc.secrets : nullptr, key_name, posture_roster, avatars,
                                 start_event = chat.run.live_run_start,
                                 memory_ids = chat.report.run_start_memory_ids]() mutable {
    if (watermark) read_turn_watermark(*watermark, folder, key);
    if (posture_roster != nullptr && r.extras.agent) {
      const auto snapshot = agent::roster::load_roster_snapshot(folder, *posture_roster);
      r.tool_posture = agent::roster::agent_tool_posture(folder, snapshot, *r.extras.agent, *posture_roster);
    }
    if (memory_ids) {
      if (auto records = memory::load_memory_store(folder)) {
        for (const memory::MemoryRecord& m : *records) {
          if (m.status != memory::MemoryStatus::Archived) memory_ids->push_back(m.id);
        }
      }
    }
    if (start_event) {
      auto* start = std::get_if<agent::ev::RunStart>(&*start_event);
      if (start != nullptr && avatars != nullptr && posture_roster != nullptr && r.extras.agent) {
        start->agent = avatars::roster_entry_for_agent(*avatars, folder, *r.extras.agent, *posture_roster);
      }
      r.sink(std::move(*start_event));
    }
    if (secrets != nullptr && key_name && r.api_route) {
      r.api_route->api_key = secrets->get(*key_name).value_or(std::string());
    }
    task(std::move(r));
    done->store(true);
  });
  // An earlier run's thread (ended by now: the chat was idle) is joined here.
  chat.run.run_thread = std::move(thread);
}

}  // namespace

void start_run_from_panel(PanelServices& panel, ChatChannel& chat, const ui::Context& ctx, RunStartArgs args) {
  // The chats were saved for a self-restart; nothing new starts in a window
  // about to close.
  if (panel.closing_for_restart) return;
  if (!panel.run_services || !panel.run_services->settings) {
    chat.transcript.entries.push_back(
        new_transcript_entry(sessions::EntryRole::Error, "The agent runtime is not available in this window."));
    return;
  }
  const PanelRunServices& svc = *panel.run_services;
  const ChatStart started = begin_chat_run(chat, args.mode == settings::PermissionMode::Plan);
  if (args.agent) present_agent(panel, chat, args);
  PanelRoute route = route_run(panel, chat, args, started.effort_override);

  // Clock and flags (the fresh run has a fresh stop flag); the last run's
  // delegate tiles stop lingering.
  const double now_s = static_cast<double>(clock_of(svc).monotonic_ms()) / 1000.0;
  chat.project_folder = args.project_folder;
  chat.report.run_started_at = now_s;
  chat.report.last_activity_at = now_s;
  chat.view.lights.delegate_pulse_until = now_s;
  chat.cancel_flag = std::make_shared<std::atomic<bool>>(false);

  start_fresh_context(chat, args.project_folder);
  // The image note, then the empty assistant entry that receives the reply.
  if (route.image_note) note(chat, std::move(*route.image_note));
  chat.transcript.entries.push_back(new_transcript_entry(sessions::EntryRole::Assistant, {}));
  // The conversation window, then the prompt joins the chat's messages.
  agent::Conversation history = rs::run_conversation_window(chat.transcript.api_messages);
  chat.transcript.api_messages.push_back(agent::ChatMessage::user(args.prompt));

  rs::RunStartRequest req = panel_request(*svc.settings, chat, args, route, std::move(history));
  // The first-edit gate from the settings at this start: without it no
  // approval is carried to a later run.
  chat.run.edits_approved = chat.run.edits_approved && req.flags.review_first_edit;
  chat.first_edit_gate->store(req.flags.review_first_edit && !chat.run.edits_approved);

  // The performance trace of the run. Every run gets a key of its own, so
  // that a run that began earlier and ends later never takes this run's window.
  perf::PerfRecorder& perf = svc.start.perf ? *svc.start.perf : perf::PerfRecorder::global();
  if (perf_trace_on(perf) && perf.sampling_on()) {
    chat.run.run_perf_key = perf.new_run_key();
    perf.begin_run_window(*chat.run.run_perf_key,
                          std::string(rs::route_kind_name(route.resolved.kind)) + ":" + route.resolved.model,
                          std::nullopt);
    if (chat.mission_focus) perf.set_run_mission(chat.mission_focus->mission_id);
  }

  req.sink = chat_sink(svc, chat, args.project_folder, ctx);
  chat.steer_inbox->texts.clear();
  (void)chat.steering->take_all();
  start_run_thread(svc, chat, args, std::move(req), started.watermark, std::move(route.key_name));
}

}  // namespace vessarin::agent_panel
