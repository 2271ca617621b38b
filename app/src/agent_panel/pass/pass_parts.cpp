// The parts of the agent panel's per-frame pass. Each step is one function
// below; a subsystem joins the pass by filling its step. The list at the end
// orders them.
#include "agent_panel/agent_panel_pass.hpp"
#include "composer_tools/slash_runner.hpp"
#include "account_manager/accent_tint.hpp"
#include "dispatch/automation_runs.hpp"
#include "jobs/job_table.hpp"
#include "phone_link/phone_project_commands.hpp"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <iterator>

#include "agent_panel/parts/agent_rail.hpp"
#include "agent_panel/parts/ask_bubble.hpp"
#include "agent_panel/parts/channel_tabs.hpp"
#include "codec_bubbles/bubbles.hpp"
#include "agent_panel/runs/codec_step.hpp"
#include "dispatch/dispatches.hpp"
#include "agent_panel/hosts/panel_dispatch_host.hpp"
#include "agent_panel/parts/project_start.hpp"
#include "composer/composer_actions.hpp"
#include "composer/composer_pane.hpp"
#include "agent_panel/hosts/conversation_host.hpp"
#include "mission_views/mission_card_host.hpp"
#include "mission_views/mission_resume.hpp"
#include "agent_panel/hosts/panel_composer_host.hpp"
#include "agent_panel/hosts/panel_mission_views_host.hpp"
#include "campaign_scheduler/mission_handoff.hpp"
#include "agent_panel/hosts/panel_campaign_host.hpp"
#include "agent_panel/hosts/panel_composer_tools_host.hpp"
#include "agent_panel/parts/panel_upkeep.hpp"
#include "phone_link/phone_commands.hpp"
#include "phone_link/phone_mirror.hpp"
#include "agent_panel/phone/panel_phone_link_host.hpp"
#include "agent_panel/runs/run_end.hpp"
#include "agent_panel/run_start/operator_queue.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "agent_panel/parts/session_save.hpp"
#include "agent_panel/parts/workspace_files.hpp"
#include "perf/perf_recorder.hpp"
#include "ui/visuals.hpp"

namespace vessarin::agent_panel {

namespace {

using PanelPassInputs = AgentPanel::PassInputs;

// The panel's regions this frame, measured once before the drawing steps.
struct PanelPassLayout {
  ImVec2 origin{0, 0};
  ImVec2 size{0, 0};
  float main_width = 0;  // left of the rail
  float used_top = 0;    // height taken above the transcript (codec, mission card)
  float used_bottom = 0;  // height of the composer region below it
};

struct PassRunState {
  const PanelPassInputs& in;
  PanelPassLayout layout;
  bool started_run = false;
};

void pass_trace_step(std::vector<std::uint8_t>& trace, PassStep step) { trace.push_back(static_cast<std::uint8_t>(step)); }

// The operator's agent mode and model, copied each pass so the runs
// started below use what the settings say now. The model is the effective
// one the window worked out before the pass (the selected account's, else
// the Codex or Copilot choice, else the setting); a pass run without the
// window has only the setting.
void step_settings_copy(AgentPanel& panel, const PanelPassInputs& in) {
  panel.services.agent_mode = in.agent_mode;
  panel.services.model_label = panel.services.model_override.empty() ? in.agent_model : panel.services.model_override;
  panel.services.agent_model_setting = in.agent_model;
}

// The run events of every chat are drained and applied: the event drain
// is the one place of the frame that takes them (with the panel's job
// results, the kickoffs and wake-ups and the parked projects' queues).
void step_drain_events(AgentPanel& panel, ui::Context& ctx, const PanelPassInputs& in) {
  panel.drain_events(ctx, in.workspace);
}

// The lead chat: the smallest channel id among all chats.
void step_lead_chat(AgentPanel& panel) { mark_lead_chat(panel.shown()); }

// Phone commands: the frames the phones sent since the last pass are
// taken once and acted on in the order they came (phone_link.hpp), on the
// shown chat and project and through the window's commands; their prompts
// wait in the panel for the prompts' part.
void step_phone_commands(AgentPanel& panel, const PanelPassInputs& in) {
  PanelPhoneLinkHost(panel, in.phone, in.workspace, in.recents).take_frames();
}

// The phone mirror: what changed (everything in a forced frame) goes to
// the listening phones; nothing while none listens. The Grok model is the
// panel's setting, which a phone's Grok pick just before may have replaced.
void step_phone_mirror(AgentPanel& panel, const ui::Context& ctx, const PanelPassInputs& in) {
  if (in.phone) {
    std::vector<agent::ProjectEntry> projects;
    for (const ProjectEntry& p : in.projects) projects.push_back({p.name, p.root, p.active, p.running});
    PanelPhoneLinkHost host(panel, in.phone, in.workspace, in.recents);
    mirror_to_phone(host, in.phone, in.workspace, panel.services.agent_model_setting, projects, ctx.time(),
                    in.source_control);
  }
}

// With a project open: the shown chat's folder, then the one-time
// restore of the last chat session.
void step_restore_session(AgentPanel& panel, const ui::Context& ctx, const PanelPassInputs& in) {
  if (!in.workspace) return;
  ensure_chat_workspace(panel.visible(), *in.workspace);
  // The session the window started with takes the project it opened on (a
  // switch of projects names the sessions it makes): an empty folder reads
  // as no project, and the isolated chats' merges and the dispatch branches
  // of that project then never ran.
  if (panel.shown().folder.empty()) panel.shown().folder = *in.workspace;
  panel.restore_last_session(ctx, *in.workspace);
  (void)panel.take_restored_session(ctx);
}

// The workspace's file list follows the shown project (a new folder
// starts its listing job); the phone hub gets the chats' questions and the
// shown run's handles; then the roster follows the open project.
void step_roster(AgentPanel& panel, ui::Context& ctx, const PanelPassInputs& in) {
  restart_file_index(panel.services, panel.file_list, ctx, in.workspace);
  if (in.phone) share_run_handles(panel.phone, panel.shown(), *in.phone);
  // The roster read that landed is taken first; a stale roster is asked of
  // a job once, and its answer taken on a later frame.
  (void)panel.take_roster();
  if (in.workspace && roster_stale(panel.services, *in.workspace) && !panel.roster_reading(*in.workspace)) {
    panel.refresh_roster(ctx, *in.workspace, true);
  }
}

// With a project open, the operator queue: the shown chat's next
// queued prompt starts when the chat is free and admitted.
bool step_operator_queue(AgentPanel& panel, ui::Context& ctx, const PanelPassInputs& in) {
  if (!in.workspace) return false;
  // A prompt that left the queue for the router starts its run a frame or
  // more later: only the frame its run starts in counts as a start.
  const bool was_running = panel.visible().run.running;
  const bool took = run_operator_queue(panel.services, panel.shown(), panel.visible(), *in.workspace, ctx, current_model_id(panel.services), panel.services.agent_mode);
  if (took) ctx.request_repaint();
  return took && !was_running && panel.visible().run.running;
}

// Campaign hand-off: the ship queue, one finished mission's merge-back
// or retry, and the conductor tick (run_campaign_idle_step); then, with a
// project open, the dispatch launcher.
bool step_campaign_and_dispatch(AgentPanel& panel, ui::Context& ctx, const PanelPassInputs& in) {
  PanelCampaignHost host(panel);
  bool started = run_campaign_idle_step(host, in.workspace, ctx);
  PanelDispatchHost dispatch_host(panel);
  if (in.workspace) started |= launch_dispatches(dispatch_host, ctx);
  return started;
}

// Scheduled automations (run_automations); the background wake-ups are
// the drain's (advance_idle_chats).
bool step_automations(AgentPanel& panel, ui::Context& ctx, const PanelPassInputs& in) {
  // The phone's prompts of this frame were taken by the phone's part: one that arrived
  // in the check's frame holds the automation back like one already queued,
  // rather than starting beside it.
  PanelDispatchHost host(panel);
  const bool started = run_automations(host, in.workspace, ctx);
  // While the shown chat idles on a background job of its own, the window
  // looks again every second, so the job's end wakes the chat even when
  // nothing else draws a frame.
  const ChatChannel& chat = panel.visible();
  const PanelRunServices* svc = panel.services.run_services.get();
  if (in.workspace && !chat.run.running && svc != nullptr && svc->jobs != nullptr &&
      svc->jobs->has_pending_background_job(*in.workspace, chat.session_key)) {
    ctx.request_repaint_after(std::chrono::milliseconds(1000), "background job running");
  }
  return started;
}

// Phone prompts (taken by the phone's part; one becomes the shown chat's pending
// prompt once it is free), then the shown chat's pending prompt, which
// starts by itself once it is admitted; then the composer region along the
// bottom of the panel. A save the composer asked for is written at the
// pass's end.
bool step_prompts_and_composer(AgentPanel& panel, ui::Context& ctx, PassRunState& st) {
  const PanelPassInputs& in = st.in;
  bool started = false;
  PanelComposerToolsHost tools(panel);
  (void)run_phone_slash_commands(tools, in.workspace);
  (void)start_phone_prompt(panel.services, panel.phone, panel.shown(), in.workspace);
  PanelComposerHost composer(panel);
  if (in.workspace && panel.visible().prompts.pending_kickoff && !panel.visible().run.running) {
    started |= start_pending_prompt(composer, ctx, in.workspace);
  }
  if (!in.draw || !in.workspace) return started;
  PanelPassLayout& l = st.layout;
  const float card = project_start_card_room(panel.projects, in.workspace, ctx.time());
  PanelMissionViewsHost missions(panel);
  const float resume_room = resume_card_room(missions, in.workspace, ctx.time());
  const float h = std::min(composer_region_height(composer, in.workspace) + card + resume_room,
                           std::max(20.0f, l.size.y * 0.6f));
  l.used_bottom = h;
  ImGui::SetCursorScreenPos(ImVec2(l.origin.x, l.origin.y + l.size.y - h));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ctx.visuals().panel_fill.packed());
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 4));
  if (ImGui::BeginChild("agent_composer_region", ImVec2(std::max(1.0f, l.main_width), h), false,
                        ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar)) {
    const ui::Color32 accent = in.accent.value_or(ctx.visuals().selection_stroke.color);
    // The project start offer goes above the composer's own cards.
    if (card > 0) {
      const ProjectStartCard offer = draw_project_start(panel.projects, panel.visible(),
                                                        panel.services.settings_mirror.reduced_effects, ctx,
                                                        in.workspace, accent, false, std::max(1.0f, l.main_width - 16));
      if (offer.clicked) {
        panel.start_project(in.workspace);
        ctx.request_repaint("project started");
      }
    }
    tint_visuals_from_accent(
        ctx, [&] { started |= draw_composer(composer, ctx, in.workspace, std::max(1.0f, l.main_width - 16), accent); });
    const ImVec2 at = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    panel.composer.rect = ui::Rect{at.x, at.y, at.x + size.x, at.y + size.y};
    panel.composer.rect_frame = ImGui::GetFrameCount();
  }
  ImGui::EndChild();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
  if (started) ctx.request_repaint("composer started a run");
  return started;
}

// Repaint rate of the shown run, the memory clean-up check, then the
// codec across the top of the main column (its label, inputs and figures,
// the codec itself, its scan lines and its buttons; the transcript starts
// below it). Then the bubbles over it: prompts, delegates, the ask bubble.
void step_codec(AgentPanel& panel, ui::Context& ctx, PassRunState& st) {
  const std::uint32_t interval = set_repaint_interval(panel.visible(), st.in.focused);
  if (st.in.workspace) check_memory_cleanup(panel.codec_side, panel.file_list, ctx, *st.in.workspace);
  perf::PerfScope scope("agent.codec_stats");
  if (!st.in.draw) return;
  PanelPassLayout& l = st.layout;
  const ui::Rect area{l.origin.x, l.origin.y, l.origin.x + l.main_width, l.origin.y + l.size.y};
  const CodecStepInputs codec{st.in.workspace, st.in.suppress_chrome_fx, interval};
  l.used_top = std::min(step_codec_panel(panel.services, panel.roster_cache, panel.visible(), panel.codec_side, ctx, area, codec), std::max(0.0f, l.size.y - l.used_bottom));
  codec_bubbles::PromptBubbleOut prompt =
      codec_bubbles::draw_prompt_bubble(ctx, panel.codec_side, panel.visible(), panel.services.chat_images.get(), area,
                                        st.in.suppress_chrome_fx);
  if (prompt.previews.image) panel.windows.image_preview = std::move(prompt.previews.image);
  if (prompt.previews.document) panel.windows.document_preview = std::move(prompt.previews.document);
  if (prompt.reveal) reveal_entry_in_transcript(panel.visible(), prompt.reveal->part, prompt.reveal->index);
  codec_bubbles::draw_delegate_bubble(ctx, panel.codec_side, area, st.in.suppress_chrome_fx);
  // The ask bubble: the run's question and the operator's answer.
  draw_ask_bubble(ctx, panel.visible(), panel.windows.ask_bubble_t, panel.codec_side, area, st.in.suppress_chrome_fx);
}

// The rail with its three outcomes, the close confirmation, then the
// mission card (the mission card host joins after the confirmation).
void step_rail_and_mission_card(AgentPanel& panel, ui::Context& ctx, PassRunState& st) {
  panel.visible().unread = 0;
  if (!st.in.workspace) return;
  const std::vector<ChannelTab> tabs = build_channel_tabs(panel.shown(), panel.roster_cache);
  RailOutcomes outcomes;
  if (st.in.draw) {
    const PanelPassLayout& l = st.layout;
    ImGui::SetCursorScreenPos(ImVec2(l.origin.x + l.main_width, l.origin.y));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kRailMargin, kRailMargin));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    if (ImGui::BeginChild("agent_channel_tabs", ImVec2(std::min(kRailWidth, l.size.x), std::max(1.0f, l.size.y)), false,
                          ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar)) {
      RailInputs rail{st.in.projects,
                      st.in.accent.value_or(ctx.visuals().dark ? ctx.visuals().selection_stroke.color
                                                               : ctx.visuals().selection_bg),
                      [&panel](const std::filesystem::path& folder) { return panel.project_has_active_run(folder); }};
      draw_agent_rail(ctx, *panel.commands, rail, tabs, outcomes);
    }
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
  }
  apply_rail_outcomes(panel.chat_tab_parts(), outcomes);
  if (st.in.draw) (void)draw_close_confirmation(ctx, panel.chat_tab_parts());
  // A server a paired phone added waits, disabled, for the operator.
  take_phone_mcp_confirmations(panel.phone, panel.visible());
  if (st.in.draw) draw_phone_mcp_confirmation(ctx, panel.phone, panel.services, st.in.phone);
  // The mission card across the top of the main column, under the codec.
  if (st.in.draw) {
    PanelPassLayout& l = st.layout;
    ImGui::SetCursorScreenPos(ImVec2(l.origin.x + 8, l.origin.y + l.used_top));
    PanelMissionViewsHost missions(panel);
    const float card = draw_mission_card(missions, ctx, st.in.workspace, std::max(1.0f, l.main_width - 16));
    l.used_top = std::min(l.used_top + card, std::max(0.0f, l.size.y - l.used_bottom));
  }
}

// The conversation: the host around the transcript pane (lead banner,
// scroll area, "Jump to the latest message", the outcome and hand-off slots,
// the file preview). The consult report window joins the host.
void step_transcript(AgentPanel& panel, ui::Context& ctx, PassRunState& st) {
  perf::PerfScope scope("agent.transcript");
  HostInputs host{st.in.workspace, ImVec2(0, 0), st.in.draw};
  if (st.in.draw) {
    const PanelPassLayout& l = st.layout;
    ImGui::SetCursorScreenPos(ImVec2(l.origin.x, l.origin.y + l.used_top));
    host.size = ImVec2(std::max(1.0f, l.main_width), std::max(1.0f, l.size.y - l.used_top - l.used_bottom));
  }
  host_conversation(panel, ctx, host);
}

PanelPassLayout measure_pass_layout(const PanelPassInputs& in) {
  PanelPassLayout l;
  l.origin = ImGui::GetCursorScreenPos();
  l.size = ImGui::GetContentRegionAvail();
  const float rail = in.workspace ? std::min(kRailWidth, std::max(0.0f, l.size.x)) : 0.0f;
  l.main_width = std::max(0.0f, l.size.x - rail);
  return l;
}

// The end of the pass: chats whose handed-over work has started (or was
// dropped before it could) stop holding for it; the session writer's
// reports, then the saves chats asked for this frame, so what was drawn is
// what is kept.
void step_end(AgentPanel& panel, const PanelPassInputs& in) {
  release_hand_off_holds(panel.open_sessions());
  end_frame_session_step(panel.services, panel.open_sessions(), in.workspace);
}

// One part of the pass: the step it records and what it does; true when it
// started a run.
struct PassPart {
  PassStep step;
  bool (*run)(AgentPanel&, ui::Context&, PassRunState&);
};

// The pass's parts, in the order they run. A subsystem joins the pass in the
// part it belongs to; a new part is a row here and a `PassStep`.
constexpr PassPart kPassParts[] = {
    {PassStep::SettingsCopy,
     [](AgentPanel& p, ui::Context&, PassRunState& st) { return step_settings_copy(p, st.in), false; }},
    {PassStep::DrainEvents,
     [](AgentPanel& p, ui::Context& ctx, PassRunState& st) { return step_drain_events(p, ctx, st.in), false; }},
    {PassStep::LeadChat, [](AgentPanel& p, ui::Context&, PassRunState&) { return step_lead_chat(p), false; }},
    {PassStep::PhoneCommands,
     [](AgentPanel& p, ui::Context&, PassRunState& st) { return step_phone_commands(p, st.in), false; }},
    {PassStep::PhoneMirror,
     [](AgentPanel& p, ui::Context& ctx, PassRunState& st) { return step_phone_mirror(p, ctx, st.in), false; }},
    {PassStep::Upkeep,
     [](AgentPanel& p, ui::Context& ctx, PassRunState& st) {
       step_restore_session(p, ctx, st.in);
       step_roster(p, ctx, st.in);
       publish_suppress_chrome_fx(ctx, st.in.suppress_chrome_fx);
       return step_operator_queue(p, ctx, st.in);
     }},
    {PassStep::CampaignAndDispatch,
     [](AgentPanel& p, ui::Context& ctx, PassRunState& st) { return step_campaign_and_dispatch(p, ctx, st.in); }},
    {PassStep::Automations,
     [](AgentPanel& p, ui::Context& ctx, PassRunState& st) { return step_automations(p, ctx, st.in); }},
    {PassStep::PromptsAndComposer,
     [](AgentPanel& p, ui::Context& ctx, PassRunState& st) { return step_prompts_and_composer(p, ctx, st); }},
    {PassStep::Codec, [](AgentPanel& p, ui::Context& ctx, PassRunState& st) { return step_codec(p, ctx, st), false; }},
    {PassStep::RailAndMissionCard,
     [](AgentPanel& p, ui::Context& ctx, PassRunState& st) { return step_rail_and_mission_card(p, ctx, st), false; }},
    {PassStep::Transcript,
     [](AgentPanel& p, ui::Context& ctx, PassRunState& st) { return step_transcript(p, ctx, st), false; }},
    {PassStep::End, [](AgentPanel& p, ui::Context&, PassRunState& st) { return step_end(p, st.in), false; }},
};
// Every step but the opening scope, which spans the whole pass.
static_assert(std::size(kPassParts) + 1 == kPassSteps);

}  // namespace

bool AgentPanel::run_pass_parts(ui::Context& ctx, const PassInputs& inputs) {
  PassRunState st{inputs, {}, false};
  if (inputs.draw) st.layout = measure_pass_layout(inputs);
  for (const PassPart& part : kPassParts) {
    st.started_run |= part.run(*this, ctx, st);
    pass_trace_step(pass_trace, part.step);
  }
  return st.started_run;
}

}  // namespace vessarin::agent_panel
