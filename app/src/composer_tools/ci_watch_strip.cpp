/*
 * Finds the running background jobs that watch a CI run and shows them as one pulsing pill with a
 * details popup. The callers' path is ci_watched_runs_of for the list, then draw_ci_watch_strip to
 * draw it, with ci_watch_strip_room giving the height to reserve. That height comes from
 * ci_strip_shown, which the drawing updates, so it lags one frame behind a change of the list. The
 * auto-fix switch is the panel's settings mirror itself: the pill reads it and the popup's
 * checkbox writes it.
 */
#include "composer_tools/ci_watch_strip.hpp"
#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "chat_parts/run_services.hpp"
#include "ui/icons.hpp"
#include "window_api/app_command.hpp"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "chat_text/formats.hpp"
#include "composer_tools/composer_tools_state.hpp"
#include "chat_view/transcript/notice_cards.hpp"
#include "ui/fonts.hpp"
#include "ui/painter.hpp"
#include "ui/visuals.hpp"
#include "util/text.hpp"

namespace vessarin::agent_panel {

namespace {

constexpr ui::Color32 kCiWatchAmber = ui::Color32::rgb(255, 180, 84);
constexpr std::string_view kCiWatchCommand = "gh run watch";
constexpr float kCiPillHeight = 22;
constexpr float kCiPillPadX = 10;
constexpr float kCiMonitorWidth = 248;
constexpr float kCiMonitorSmall = 12;

// Plain comparisons keep the locale out of it, and the bytes of a multi-byte UTF-8 character are
// not taken for blanks.
bool ciw_is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

constexpr float kCiOptionGap = 6;

std::string ciw_elapsed_text(std::uint64_t secs) { return ::vessarin::chat_text::format_duration_ms(secs * 1000); }

}  // namespace

// Takes the first word after the watch command: "gh run watch 123 --exit-status" gives "123". A
// command without the watch text, or with nothing but blanks after it, gives "?", so the result is
// not empty.
std::string ci_watch_run_id(std::string_view command) {
  std::size_t at = command.find(kCiWatchCommand);
  if (at == std::string_view::npos) return "?";
  at += kCiWatchCommand.size();
  while (at < command.size() && ciw_is_space(command[at])) ++at;
  std::size_t end = at;
  while (end < command.size() && !ciw_is_space(command[end])) ++end;
  if (end == at) return "?";
  return std::string(command.substr(at, end - at));
}

// Keeps the jobs' order and makes one entry per job, so two jobs watching the same run count as
// two.
std::vector<CiWatchedRun> ci_watched_runs(std::span<const jobs::BackgroundJobInfo> workspace_jobs) {
  std::vector<CiWatchedRun> out;
  for (const jobs::BackgroundJobInfo& job : workspace_jobs) {
    if (job.status != jobs::JobStatus::Running) continue;
    if (job.command.find(kCiWatchCommand) == std::string::npos) continue;
    out.push_back(CiWatchedRun{ci_watch_run_id(job.command), job.elapsed, job.command, job.job_id});
  }
  return out;
}

// One run is named with its own time. Several are counted and share the longest time: runs at 40
// and 75 seconds give "watching 2 runs" with the duration of 75.
std::string ci_watch_text(const std::vector<CiWatchedRun>& runs) {
  if (runs.empty()) return {};
  if (runs.size() == 1) return "watching run " + runs.front().run_id + " \u00b7 " + ciw_elapsed_text(runs.front().elapsed_secs);
  std::uint64_t longest = 0;
  for (const CiWatchedRun& r : runs) longest = std::max(longest, r.elapsed_secs);
  return "watching " + std::to_string(runs.size()) + " runs \u00b7 " + ciw_elapsed_text(longest);
}

std::string ci_monitor_run_line(const CiWatchedRun& run) {
  return "run " + run.run_id + " \u00b7 " + ciw_elapsed_text(run.elapsed_secs) + " \u00b7 job " + std::to_string(run.job);
}

// Has to be called inside an open popup or window. The checkbox changes `ci_auto_fix` in place, so
// the caller's value is already new when this returns.
void draw_ci_monitor_popup(ui::Context& ctx, const std::vector<CiWatchedRun>& runs, bool& ci_auto_fix) {
  const ui::Visuals& v = ctx.visuals();
  ImGui::TextUnformatted("CI monitoring");
  ImGui::Separator();
  const std::string count = "In progress: " + std::to_string(runs.size());
  ImGui::PushStyleColor(ImGuiCol_Text, kCiWatchAmber.packed());
  ImGui::TextUnformatted(count.c_str());
  ImGui::PopStyleColor();
  ImFont* small = ui::proportional_font(kCiMonitorSmall);
  for (const CiWatchedRun& run : runs) {
    const std::string line = ci_monitor_run_line(run);
    ImGui::PushFont(small);
    ImGui::TextUnformatted(line.c_str());
    ImGui::PopFont();
  }
  ImGui::Dummy(ImVec2(0, 4));
  ImGui::Separator();
  ImGui::Checkbox("Auto-fix CI & address comments", &ci_auto_fix);
  if (ImGui::IsItemHovered()) {
    ImGui::SetTooltip("%s", "When a watched CI run fails, the agent diagnoses it, pushes a fix, re-watches, and "
                            "addresses open PR review comments \u2014 instead of just reporting the failure. Merging "
                            "stays manual.");
  }
  ImGui::PushFont(small);
  ImGui::PushStyleColor(ImGuiCol_Text, v.weak_text_color().packed());
  ImGui::TextWrapped("%s", "Merging stays manual \u2014 auto-merge is not available yet.");
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

// Must add up the same parts that draw_ci_monitoring_option draws, because the strip uses this
// width to place the indicator and to size the pill.
float ci_monitoring_option_width(bool auto_fix) {
  float w = ImGui::CalcTextSize(ui::icon_text(ui::Icon::CornersIn).c_str()).x;
  if (auto_fix) w += kCiOptionGap + ImGui::CalcTextSize("auto-fix on").x;
  return w;
}

bool draw_ci_monitoring_option(ui::Context& ctx, bool auto_fix, ui::Color32 colour) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float w = ci_monitoring_option_width(auto_fix);
  // The invisible button is the only ImGui item here. The glyph and text go straight to the draw
  // list, so they do not move the cursor, and the later IsItemHovered still asks about the button.
  const bool clicked = ImGui::InvisibleButton("ci_monitoring_option", ImVec2(std::max(w, 1.0f), kCiPillHeight));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const std::string glyph = ui::icon_text(ui::Icon::CornersIn);
  const float glyph_h = ImGui::CalcTextSize(glyph.c_str()).y;
  const float y = at.y + (kCiPillHeight - glyph_h) / 2;
  dl->AddText(ImVec2(at.x, y), ctx.visuals().text_color().packed(), glyph.c_str());
  if (auto_fix) {
    const float gx = at.x + ImGui::CalcTextSize(glyph.c_str()).x + kCiOptionGap;
    dl->AddText(ImVec2(gx, y), colour.packed(), "auto-fix on");
  }
  if (ImGui::IsItemHovered()) {
    ui::set_cursor(ui::Cursor::PointingHand);
    ImGui::SetTooltip("%s", "CI monitoring");
  }
  return clicked;
}

float ci_watch_pulse(double t) {
  // The sine is first mapped to 0..1, then to 0.3..0.75, so the pill dims but does not vanish. At
  // t = 0 it is 0.5 * 0.45 + 0.3 = 0.525, and one pulse takes about 2.9 seconds.
  return static_cast<float>((0.5 + 0.5 * std::sin(2.2 * t)) * 0.45 + 0.3);
}

std::vector<CiWatchedRun> ci_watched_runs_of(const PanelServices& panel, ui::Context& ctx,
                                             const std::optional<std::filesystem::path>& workspace) {
  // The run services may be null; without them, a job table or a workspace the list is empty and
  // the strip stays hidden.
  const jobs::JobTable* table = panel.run_services ? panel.run_services->jobs : nullptr;
  if (!workspace || table == nullptr) return {};
  return ci_watched_runs(transcript::background_jobs_view(ctx, table).jobs_of(workspace, ctx.frame_number()));
}

float ci_watch_strip_room(const ComposerToolsState& state) {
  return state.ci_strip_shown ? kCiPillHeight + 4 : 0;
}

void draw_ci_watch_strip(PanelServices& panel, ComposerToolsState& state, ui::Context& ctx, const std::vector<CiWatchedRun>& runs) {
  bool& shown = state.ci_strip_shown;
  // This comes before the early return below so that the flag also falls when the last run ends,
  // which gives the reserved room back.
  if (shown != !runs.empty()) {
    // The region was measured for the last frame's strip: one more frame
    // gives it the right height.
    shown = !runs.empty();
    ctx.request_repaint("ci watch strip");
  }
  if (runs.empty()) return;
  const ui::Visuals& v = ctx.visuals();
  const std::string text = ci_watch_text(runs);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 ts = ImGui::CalcTextSize(text.c_str());
  const bool auto_fix = panel.settings_mirror.ci_auto_fix;
  const float option_w = ci_monitoring_option_width(auto_fix);
  // From the left: padding, text, gap, indicator, padding. A text 100 wide and an indicator 14
  // wide give 100 + 20 + 6 + 14 = 140.
  const float w = ts.x + 2 * kCiPillPadX + kCiOptionGap + option_w;
  // The pill's button stops where the indicator begins, so the two click areas do not overlap.
  // With the widths above it is 140 - 10 - 14 = 116 wide, and the indicator is placed at 116.
  bool clicked = ImGui::InvisibleButton("ci_watch_pill", ImVec2(w - kCiPillPadX - option_w, kCiPillHeight));
  const bool hovered = ImGui::IsItemHovered();
  const ui::Rect r{at.x, at.y, at.x + w, at.y + kCiPillHeight};
  const ui::CornerRadii radii{8, 3, 8, 3};
  const ui::Painter p = ui::Painter::window();
  // The fill has to be drawn before the texts, since the draw list paints in the order of the
  // calls.
  p.rect_filled(r, radii, ui::scale_color(kCiWatchAmber, ci_watch_pulse(ctx.time())));
  p.rect_stroke(r, radii, ui::Stroke{1.0f, ui::scale_color(kCiWatchAmber, 0.1f)});
  ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + kCiPillPadX, at.y + (kCiPillHeight - ts.y) / 2),
                                      v.text_color().packed(), text.c_str());
  // The monitoring indicator at the pill's right end opens the same details.
  const ImVec2 after = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(at.x + w - kCiPillPadX - option_w, at.y));
  if (draw_ci_monitoring_option(ctx, auto_fix, kCiWatchAmber)) clicked = true;
  // The indicator moved the cursor; putting it back lets the layout go on as if the pill's button
  // had been the last item.
  ImGui::SetCursorScreenPos(after);
  // The pulse moves with the clock, so the pill asks for the next frames.
  ctx.request_repaint_after(std::chrono::milliseconds(50), "ci watch pulse");
  if (hovered) ui::set_cursor(ui::Cursor::PointingHand);
  if (clicked) ImGui::OpenPopup("ci_watch_details");
  // Applies to the next window begun, so it has to stand right before BeginPopup. Equal least and
  // greatest widths fix the popup at 248, while its height follows the number of runs.
  ImGui::SetNextWindowSizeConstraints(ImVec2(kCiMonitorWidth, 0), ImVec2(kCiMonitorWidth, 1e9f));
  if (ImGui::BeginPopup("ci_watch_details")) {
    // The window saves the mirror's auto-fix value in its settings after the frame.
    draw_ci_monitor_popup(ctx, runs, panel.settings_mirror.ci_auto_fix);
    ImGui::EndPopup();
  }
  // These 4 points are the ones ci_watch_strip_room adds to the pill's height, 26 in all; change
  // both together.
  ImGui::Dummy(ImVec2(0, 4));
}

}  // namespace vessarin::agent_panel
