#include "agent_panel/codec_step.hpp"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "agent_panel/apply_events.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "agent_panel/transcript/notice_cards.hpp"
#include "codec/codec_link.hpp"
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
bool size_toggle_clicked(const AgentPanel& panel, const ui::Rect& rect) {
  ImGui::SetCursorScreenPos(ImVec2(rect.x0, rect.y0));
  ImGui::PushID(static_cast<int>(ui::text_id("codec-size-toggle")));
  const bool clicked = ImGui::InvisibleButton("hit", ImVec2(std::max(1.0f, rect.width()), std::max(1.0f, rect.height())));
  ImGui::PopID();
  if (ImGui::IsItemHovered()) {
    ui::set_cursor(ui::Cursor::PointingHand);
    const settings::CodecSize now = panel.settings_mirror.codec_size;
    const settings::CodecSize other =
        now == settings::CodecSize::Compact ? settings::CodecSize::Full : settings::CodecSize::Compact;
    ui::tooltip(std::string("Codec size: ") + size_name(now) + " \u2192 " + size_name(other));
  }
  return clicked;
}

}  // namespace

codec::CodecLink codec_link_of(const ChatChannel& chat, std::span<const jobs::BackgroundJobInfo> workspace_jobs,
                               double now) {
  codec::CodecLinkInputs in;
  in.running = chat.running;
  in.run_started_at = chat.run_started_at;
  in.first_output_at = chat.first_output_at;
  in.now = now;
  in.parked_on_background = chat.parked_on_background;
  if (!chat.running && chat.parked_on_background) {
    in.chat_job_running = std::any_of(workspace_jobs.begin(), workspace_jobs.end(), [&](const jobs::BackgroundJobInfo& j) {
      return j.status == jobs::JobStatus::Running && j.owner == chat.session_key;
    });
  }
  return codec::derive_codec_link(in);
}

codec::CodecView codec_view_of(AgentPanel& panel, ui::Context& ctx, const CodecStepInputs& in) {
  const ChatChannel& chat = panel.visible();
  const double now = panel_clock_s(panel);
  codec::CodecView view;
  std::span<const jobs::BackgroundJobInfo> jobs;
  if (!chat.running && chat.parked_on_background && panel.run_services && panel.run_services->jobs) {
    jobs = transcript::background_jobs_view(ctx, panel.run_services->jobs).jobs_of(in.workspace, ctx.frame_number());
  }
  view.link = codec_link_of(chat, jobs, now);
  view.has_agent = chat.agent.has_value();
  view.agent_name = codec::codec_agent_label(chat.agent ? std::optional<std::string>(chat.agent->display_name)
                                                        : std::nullopt);
  if (chat.agent) {
    const std::string& id = chat.agent->id;
    if (auto it = panel.agent_avatars.find(id); it != panel.agent_avatars.end()) {
      view.agent_avatar = codec::CodecImage::of(it->second.handle());
    }
    if (auto it = panel.agent_stats.find(id); it != panel.agent_stats.end()) view.agent_level = it->second.level;
    std::vector<std::string> ids;
    ids.reserve(panel.roster.size());
    for (const agent::roster::Agent& a : panel.roster) ids.push_back(a.id);
    view.frequency = codec::channel_frequency(ids, id);
  }
  // Inputs whose sources are not part of this build keep their defaults:
  // the operator's and the default agent portraits (the codec's avatar
  // images; none: the placeholder figure), the portrait for the agent's
  // activity (the roster's avatar texture above stands in), the delegate
  // tiles and the prompt button (the codec bubbles; none), the brain and
  // experience statistics and the clean-up flag (the codec statistics; zero
  // and off).
  view.tool_lamp = codec::lamp_level(now, pulse_stamp(chat.tool_pulse_at));
  view.memory_lamp = codec::lamp_level(now, pulse_stamp(chat.memory_pulse_at));
  view.static_mode = in.static_mode;
  view.recalled_count = chat.recalled.size();
  view.compact = panel.settings_mirror.codec_size == settings::CodecSize::Compact;
  view.collapsed = panel.settings_mirror.codec_collapsed;
  view.repaint_interval_ms = in.repaint_interval_ms;
  return view;
}

void apply_codec_clicks(AgentPanel& panel, bool visibility_clicked, bool size_clicked) {
  AgentPanel::SettingsMirror& m = panel.settings_mirror;
  if (visibility_clicked) m.codec_collapsed = !m.codec_collapsed;
  if (size_clicked) {
    m.codec_size = m.codec_size == settings::CodecSize::Compact ? settings::CodecSize::Full : settings::CodecSize::Compact;
  }
  if (visibility_clicked || size_clicked) m.codec_change_pending = true;
}

float step_codec_panel(AgentPanel& panel, ui::Context& ctx, const ui::Rect& region, const CodecStepInputs& in) {
  const codec::CodecView view = codec_view_of(panel, ctx, in);
  const codec::CodecLayout layout = codec::codec_ui(ctx, region, view);
  // A lamp fading out asks for the frames that show it fade.
  if (view.tool_lamp > 0 || view.memory_lamp > 0) {
    ctx.request_repaint_after(std::chrono::milliseconds(in.repaint_interval_ms), "codec");
  }
  const bool size_clicked = layout.size_toggle && size_toggle_clicked(panel, *layout.size_toggle);
  apply_codec_clicks(panel, layout.visibility_clicked, size_clicked);
  if (layout.visibility_clicked || size_clicked) ctx.request_repaint("codec settings");
  return layout.frame ? layout.frame->height() : 0.0f;
}

}  // namespace vessarin::agent_panel
