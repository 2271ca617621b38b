/*
 * Draws one chat's codec panel each frame and turns the clicks on it into state. Data runs one
 * way: the chat, the roster cache and the slower figures kept in the shared panel side are
 * gathered into a view, the view is drawn, and the resulting layout says where the hit areas lie.
 * Clicks are handled after drawing, so they change settings, bubbles or the popup for a later
 * frame and ask for a repaint where needed. The panel side outlives the frame and is created on
 * first use, which is why the view is built before anything reads it.
 */
#include "agent_panel/runs/codec_step.hpp"
#include "agent_panel/parts/panel_parts.hpp"
#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"

#include "agent_panel/parts/avatars.hpp"
#include "agent_panel/parts/portraits.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <string>
#include <vector>

#include "agent/roster/progress.hpp"
#include "agent_panel/runs/apply_events.hpp"
#include "codec_bubbles/bubble_lists.hpp"
#include "composer/composer_actions.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "chat_view/transcript/in_mind.hpp"
#include "chat_view/transcript/notice_cards.hpp"
#include "codec/codec_link.hpp"
#include "codec/codec_painters.hpp"
#include "codec/codec_palette.hpp"
#include "codec/codec_parts.hpp"
#include "codec/codec_ui.hpp"
#include "ui/ids.hpp"
#include "ui/layers.hpp"
#include "ui/visuals.hpp"

namespace vessarin::agent_panel {

namespace {

// A pulse time of 0 is a chat whose tools never started.
std::optional<double> pulse_stamp(double at) { return at > 0 ? std::optional<double>(at) : std::nullopt; }

const char* size_name(settings::CodecSize size) { return size == settings::CodecSize::Compact ? "Compact" : "Full"; }

// The size toggle's interaction: its tooltip and pointing hand; true when clicked.
bool size_toggle_clicked(const PanelServices& panel, const ui::Rect& rect) {
  ImGui::SetCursorScreenPos(ImVec2(rect.x0, rect.y0));
  ImGui::PushID(static_cast<int>(ui::text_id("codec-size-toggle")));
  // ImGui asserts on an invisible button with a zero side, so a collapsed rectangle is widened to
  // at least one pixel.
  const bool clicked = ImGui::InvisibleButton("hit", ImVec2(std::max(1.0f, rect.width()), std::max(1.0f, rect.height())));
  ImGui::PopID();
  if (ImGui::IsItemHovered()) {
    ui::set_cursor(ui::Cursor::PointingHand);
    const settings::CodecSize now = panel.settings_mirror.codec_size;
    const settings::CodecSize other =
        now == settings::CodecSize::Compact ? settings::CodecSize::Full : settings::CodecSize::Compact;
    // Names the current size and the one a click would give, for example "Codec size: Full →
    // Compact".
    ui::tooltip(std::string("Codec size: ") + size_name(now) + " \u2192 " + size_name(other));
  }
  return clicked;
}

}  // namespace

// Builds the delegate tiles from the live transcript entries and the roster, counting from the
// start of the current run. When tiles are still shown after the run, it also schedules the frame
// that removes them, since an idle chat may have no other reason to repaint.
std::vector<codec::DelegateTile> codec_delegate_tiles(PanelServices& panel, RosterCache& roster, ChatChannel& chat, ui::Context& ctx, double now) {
  codec_bubbles::DelegateInputs in;
  in.live = chat.transcript.entries;
  in.roster = panel.roster;
  in.window_start = chat.report.run_started_at;
  // Delegates stay active past the end of the run until the pulse deadline; this is the linger the
  // repaint below waits for.
  in.active = chat.run.running || now < chat.view.lights.delegate_pulse_until;
  in.avatar = [&roster](const std::string& id) -> std::optional<codec::CodecImage> {
    if (auto it = roster.agent_avatars.find(id); it != roster.agent_avatars.end()) {
      return codec::CodecImage::of(it->second.handle());
    }
    return std::nullopt;
  };
  std::vector<codec::DelegateTile> tiles = codec_bubbles::delegate_tiles(in);
  // Shown after the run ended: one frame when their linger ends takes them away.
  if (!chat.run.running && !tiles.empty()) {
    // Rounding up and adding a millisecond puts the frame past the deadline, where the test above
    // turns false. With 0.2504 s left this gives 251 + 1 = 252 ms; a deadline already past gives 1
    // ms.
    const double left = std::max(0.0, chat.view.lights.delegate_pulse_until - now);
    ctx.request_repaint_after(std::chrono::milliseconds(static_cast<long long>(std::ceil(left * 1000.0)) + 1),
                              "delegate linger");
  }
  return tiles;
}

// Collects the run's times and state for `derive_codec_link`, which decides the link. `now` must
// come from the same clock that stamped the run, as `panel_clock_s` does.
codec::CodecLink codec_link_of(const ChatChannel& chat, std::span<const jobs::BackgroundJobInfo> workspace_jobs,
                               double now) {
  codec::CodecLinkInputs in;
  in.running = chat.run.running;
  in.run_started_at = chat.report.run_started_at;
  in.first_output_at = chat.report.first_output_at;
  in.now = now;
  in.parked_on_background = chat.prompts.parked_on_background;
  // Jobs matter only to an idle chat parked on background work. The owner must match this chat's
  // session key, so a running job of another chat in the same workspace does not count.
  if (!chat.run.running && chat.prompts.parked_on_background) {
    in.chat_job_running = std::any_of(workspace_jobs.begin(), workspace_jobs.end(), [&](const jobs::BackgroundJobInfo& j) {
      return j.status == jobs::JobStatus::Running && j.owner == chat.session_key;
    });
  }
  return codec::derive_codec_link(in);
}

// Returns the panel side, creating it and its stats cache when either is missing. The loader and
// the post function are read only while the cache is built, so replacements must be set before the
// first call; later ones have no effect on an existing cache.
codec::CodecPanelSide& codec_side_of(std::shared_ptr<codec::CodecPanelSide>& codec_side, const ui::Context& ctx) {
  if (!codec_side) codec_side = std::make_shared<codec::CodecPanelSide>();
  codec::CodecPanelSide& side = *codec_side;
  if (!side.stats) {
    // The wake callback is stored in the cache and outlives this call, so it holds its own copy of
    // the context rather than a reference to the parameter.
    const ui::Context wake_ctx = ctx;
    side.stats = std::make_unique<codec::CodecStatsCache>(
        side.brain_loader ? side.brain_loader : codec::default_brain_loader(),
        side.post ? side.post : codec::blocking_pool_post(), [wake_ctx] { wake_ctx.request_repaint("codec stats"); });
  }
  return side;
}

// Starts with the level and bar derived from the agent's run count, then lets cached figures
// replace them where the roster cache has an entry. The two caches are looked up separately, so an
// agent can have a measured level while its progress still comes from the run count. Without an
// agent the result is all defaults.
codec::AgentFigures agent_figures_of(const RosterCache& roster, const ChatChannel& chat) {
  if (!chat.agent) return {};
  const std::string& id = chat.agent->id;
  const agent::roster::LevelProgress runs = agent::roster::level_progress(chat.agent->runs);
  codec::AgentFigures f{runs.level, runs.bar, 0};
  if (auto it = roster.agent_stats.find(id); it != roster.agent_stats.end()) {
    f.level = it->second.level;
    f.mastery = it->second.reliability;
  }
  if (auto it = roster.agent_factors.find(id); it != roster.agent_factors.end()) f.xp_progress = it->second[1];
  return f;
}

codec::CodecView codec_view_of(PanelServices& panel, RosterCache& roster, ChatChannel& chat,
                               std::shared_ptr<codec::CodecPanelSide>& codec_side, ui::Context& ctx,
                               const CodecStepInputs& in) {
  const double now = panel_clock_s(panel);
  codec::CodecPanelSide& side = codec_side_of(codec_side, ctx);
  codec::CodecView view;
  std::span<const jobs::BackgroundJobInfo> jobs;
  // The same condition as in `codec_link_of`, so the job list is fetched only when that function
  // will search it. Otherwise the span stays empty and the search finds nothing. Change both
  // conditions together.
  if (!chat.run.running && chat.prompts.parked_on_background && panel.run_services && panel.run_services->jobs) {
    jobs = transcript::background_jobs_view(ctx, panel.run_services->jobs).jobs_of(in.workspace, ctx.frame_number());
  }
  view.link = codec_link_of(chat, jobs, now);
  view.has_agent = chat.agent.has_value();
  view.agent_name = codec::codec_agent_label(chat.agent ? std::optional<std::string>(chat.agent->display_name)
                                                        : std::nullopt);
  // The figures: the brain's from the last figures job, the agent's from
  // the roster cache this frame.
  const codec::CodecStats& stats = side.stats->refresh(
      in.workspace, chat.agent ? std::optional<std::string>(chat.agent->id) : std::nullopt, agent_figures_of(roster, chat));
  view.brain_progress = stats.brain_progress;
  view.agent_level = stats.agent_level;
  view.xp_progress = stats.xp_progress;
  view.mastery = stats.mastery;
  // The flag is the result of the last `check_memory_cleanup` and may outlast the workspace, so it
  // is hidden when none is open.
  view.cleanup_recommended = in.workspace && side.cleanup_recommended;
  if (chat.agent) {
    // The agent's face for what it is doing now; none: the default portrait.
    view.agent_avatar = codec_avatar_for_state(roster, in.workspace, chat.agent, current_expression(chat), ctx);
  }
  view.operator_portrait = codec_operator_portrait(roster.portraits);
  view.default_agent_portrait = codec_default_agent_portrait(roster.portraits);
  if (chat.agent) {
    const std::string& id = chat.agent->id;
    std::vector<std::string> ids;
    ids.reserve(panel.roster.size());
    for (const agent::roster::Agent& a : panel.roster) ids.push_back(a.id);
    view.frequency = codec::channel_frequency(ids, id);
  }
  view.has_prompts = !codec_bubbles::prompt_list(chat.transcript.entries, chat.view.earlier_transcript).empty();
  // The side is filled before the view reads it; the other way round the view would show the
  // previous frame's tiles.
  side.delegates = codec_delegate_tiles(panel, roster, chat, ctx, now);
  view.delegates = side.delegates;
  // `pulse_stamp` turns a 0 into no pulse, so that it is not taken for a pulse at clock zero,
  // which would look recent just after the clock starts.
  view.tool_lamp = codec::lamp_level(now, pulse_stamp(chat.view.lights.tool_pulse_at));
  view.memory_lamp = codec::lamp_level(now, pulse_stamp(chat.view.lights.memory_pulse_at));
  view.static_mode = in.static_mode;
  view.recalled_count = chat.report.recalled.size();
  view.compact = panel.settings_mirror.codec_size == settings::CodecSize::Compact;
  view.collapsed = panel.settings_mirror.codec_collapsed;
  view.repaint_interval_ms = in.repaint_interval_ms;
  return view;
}

// Advances the cleanup check for the workspace and leaves its answer in the side, where
// `codec_view_of` picks it up. Without a maintenance service it returns early and the earlier
// answer stands.
void check_memory_cleanup(std::shared_ptr<codec::CodecPanelSide>& codec_side, WorkspaceFileList& file_list, ui::Context& ctx, const std::filesystem::path& workspace) {
  codec::CodecPanelSide& side = codec_side_of(codec_side, ctx);
  if (!side.maintenance) return;
  if (!side.cleanup) {
    const ui::Context wake_ctx = ctx;
    // These services are handed over once, when the check is created; later changes to the gate,
    // hasher or post function do not reach it.
    codec::MemoryCleanupCheck::Services services;
    services.maintenance = side.maintenance;
    services.gate = file_list.background_gate;
    services.hasher = side.corpus_hasher;
    services.post = side.post;
    services.wake = [wake_ctx] { wake_ctx.request_repaint("memory cleanup"); };
    side.cleanup = std::make_unique<codec::MemoryCleanupCheck>(std::move(services));
  }
  side.cleanup_recommended = side.cleanup->step(workspace);
}

// Flips the mirrored settings and marks them as changed. Both clicks may arrive together and each
// is applied; with neither, the pending flag is left as it was, so an earlier change is not lost.
void apply_codec_clicks(PanelServices& panel, bool visibility_clicked, bool size_clicked) {
  PanelServices::SettingsMirror& m = panel.settings_mirror;
  if (visibility_clicked) m.codec_collapsed = !m.codec_collapsed;
  if (size_clicked) {
    m.codec_size = m.codec_size == settings::CodecSize::Compact ? settings::CodecSize::Full : settings::CodecSize::Compact;
  }
  if (visibility_clicked || size_clicked) m.codec_change_pending = true;
}

// Records where the bubbles attach and updates which one is open. Opening one closes the other, so
// a click never leaves both open. The delegate click is handled first, so if both open in one
// frame the prompt bubble wins.
void apply_bubble_clicks(std::shared_ptr<codec::CodecPanelSide>& codec_side, const codec::CodecLayout& layout, bool prompt_clicked) {
  if (!codec_side) codec_side = std::make_shared<codec::CodecPanelSide>();
  codec::CodecPanelSide& side = *codec_side;
  side.operator_anchor = layout.operator_portrait;
  side.agent_anchor = layout.agent_portrait;
  side.delegate_anchor = layout.delegate_area;
  if (layout.delegate_clicked) {
    side.delegate_bubble_open = !side.delegate_bubble_open;
    if (side.delegate_bubble_open) side.prompt_bubble_open = false;
  }
  // A bubble whose anchor is gone from the layout is closed, even if it was toggled just above.
  if (!layout.delegate_area) side.delegate_bubble_open = false;
  if (!layout.prompt_button) {
    side.prompt_bubble_open = false;
    return;
  }
  if (prompt_clicked) {
    side.prompt_bubble_open = !side.prompt_bubble_open;
    if (side.prompt_bubble_open) {
      // Reopening starts at the first entry instead of where the reader last stopped.
      side.prompt_index = 0;
      side.delegate_bubble_open = false;
    }
  }
}

namespace {

constexpr std::string_view kBroomTooltip =
    "Memory cleanup recommended \u2014 review duplicates, stale, and promotions, applying only what you approve.";

bool codec_prompt_button_clicked(const ui::Rect& rect) {
  const codec::CodecHit hit = codec::codec_hit_area(ui::text_id("codec-last-prompt"), rect);
  if (hit.hovered) {
    codec::draw_prompt_glyph(ui::Painter::window(), rect, 1.0f, true, codec::CodecPalette{});
    ui::tooltip("Your prompts - latest first");
  }
  return hit.clicked;
}

// The brain ring: its tooltip, and a click that opens or closes the "In
// mind" popup below it, which a press outside closes (a press on the ring
// itself closes it without opening it again on release).
void codec_brain_ring(ChatChannel& chat, ui::Context& ctx, codec::CodecPanelSide& side, const ui::Rect& ring) {
  const codec::CodecHit hit = codec::codec_hit_area(ui::text_id("codec-brain-ring"), ring);
  if (hit.hovered) ui::tooltip(codec::brain_ring_tooltip(side.stats->stats(), chat.report.recalled.size()));
  // This test must come before the flag is cleared below. ImGui reports the click on release, when
  // the button is already up, so clearing first would let the same click reopen the popup it had
  // just closed.
  if (hit.clicked && !side.in_mind_closed_by_ring) side.in_mind_open = !side.in_mind_open;
  if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) side.in_mind_closed_by_ring = false;
  if (!side.in_mind_open) return;
  std::vector<transcript::InMindMemory> memories;
  memories.reserve(chat.report.recalled.size());
  for (const agent::RecalledEntry& r : chat.report.recalled) memories.push_back({r.kind, r.text});
  const ui::PopupResponse popup = ui::popup(ctx, "codec-in-mind", side.in_mind_open, ImVec2(ring.x0, ring.y1 + 2),
                                            [&] { transcript::draw_in_mind_popup(ctx, memories); });
  // The press that closes the popup landed on the ring, so its release must not count as a click
  // to open. If no button is held, the next frame clears the flag again.
  if (popup.closed && ImGui::IsMouseHoveringRect(ImVec2(ring.x0, ring.y0), ImVec2(ring.x1, ring.y1))) {
    side.in_mind_closed_by_ring = true;
  }
}

}  // namespace

// Runs the whole panel for one frame and returns the height it took, or 0 when the layout has no
// frame. Hit areas are tested only for parts the layout contains.
float step_codec_panel(PanelServices& panel, RosterCache& roster, ChatChannel& chat,
                       std::shared_ptr<codec::CodecPanelSide>& codec_side, ui::Context& ctx, const ui::Rect& region,
                       const CodecStepInputs& in) {
  const codec::CodecView view = codec_view_of(panel, roster, chat, codec_side, ctx, in);
  const codec::CodecLayout layout = codec::codec_ui(ctx, region, view);
  // Safe to dereference only because `codec_view_of` has already created the side.
  codec::CodecPanelSide& side = *codec_side;
  side.layout = layout;
  // A lamp fading out asks for the frames that show it fade.
  if (view.tool_lamp > 0 || view.memory_lamp > 0) {
    ctx.request_repaint_after(std::chrono::milliseconds(in.repaint_interval_ms), "codec");
  }
  if (layout.frame && !panel.settings_mirror.reduced_effects) codec::draw_codec_scan_lines(*layout.frame);
  const bool size_clicked = layout.size_toggle && size_toggle_clicked(panel, *layout.size_toggle);
  apply_codec_clicks(panel, layout.visibility_clicked, size_clicked);
  // The view was built before the click, so this frame still shows the old setting and another is
  // needed.
  if (layout.visibility_clicked || size_clicked) ctx.request_repaint("codec settings");
  if (layout.broom) {
    const codec::CodecHit hit = codec::codec_hit_area(ui::text_id("codec-cleanup-broom"), *layout.broom);
    if (hit.hovered) ui::tooltip(kBroomTooltip);
    if (hit.clicked) {
      queue_memory_cleanup(chat);
      ctx.request_repaint("memory cleanup queued");
    }
  }
  const bool prompt_clicked = layout.prompt_button && codec_prompt_button_clicked(*layout.prompt_button);
  apply_bubble_clicks(codec_side, layout, prompt_clicked);
  if (layout.brain_ring) {
    codec_brain_ring(chat, ctx, side, *layout.brain_ring);
  } else {
    // Without a ring the popup has nothing to hang from; clearing the flag keeps it from
    // reappearing by itself when the ring returns.
    side.in_mind_open = false;
  }
  return layout.frame ? layout.frame->height() : 0.0f;
}

}  // namespace vessarin::agent_panel
