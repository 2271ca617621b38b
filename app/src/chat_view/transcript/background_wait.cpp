/*
 * Draws the notes of a transcript, turning those that start with the background wait prefix into a
 * live status card. The path runs from the job table through a per-frame cache that keeps one
 * workspace's jobs, then through derive_background_wait, which reduces them to a state, colour and
 * texts, and ends in the card. The card thus shows the jobs as they are now, not as they were when
 * the note was written. Derived views hold pointers into the job span, so that span must outlive
 * them.
 */
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>

#include "chat_text/formats.hpp"
#include "chat_text/text_helpers.hpp"
#include "chat_view/transcript/notice_cards.hpp"
#include "tool_cards/card_frame.hpp"
#include "ui/fonts.hpp"
#include "ui/ids.hpp"
#include "ui/layout.hpp"
#include "ui/memory.hpp"
#include "ui/painter.hpp"
#include "ui/text_layout.hpp"
#include "ui/visuals.hpp"
#include "widgets/card_text.hpp"
#include "widgets/chips.hpp"
#include "widgets/row_widgets.hpp"

namespace vessarin::agent_panel::transcript {

namespace {

using widgets::CardText;
using widgets::TextFit;

constexpr ui::Color32 kWaitRed = ui::Color32::rgb(255, 107, 107);
constexpr ui::Color32 kWaitGreen = ui::Color32::rgb(57, 217, 138);
constexpr ui::Color32 kWaitAmber = ui::Color32::rgb(255, 180, 84);

CardText bw_small(ui::Color32 colour, TextFit fit = TextFit::Extend, bool mono = false) {
  return {widgets::small_text_size(), mono ? ui::FontFamily::monospace() : ui::FontFamily::proportional(), colour, fit};
}

ui::Color32 bw_paint(ui::Color32 c, float f) { return widgets::to_straight_alpha(ui::scale_color(c, f)); }

// Two pictures share one 28 by 26 cell: a steady check mark for any state but Holding, and a
// moving radar for Holding. The motion depends on `t` alone, so no animation state is kept.
void bw_status_icon(ui::Context& ctx, const BackgroundWaitView& view, double t) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(28, 26));
  const ImVec2 c(at.x + 14, at.y + 13);
  const float r = 0.42f * 26;
  const ui::Painter p = ui::Painter::window();
  const ui::Color32 col = view.colour;
  if (view.state != WaitState::Holding) {
    p.circle_filled(c, r, bw_paint(col, 0.18f));
    p.circle_stroke(c, r, ui::Stroke{1.2f, bw_paint(col, 0.78f)});
    const std::array<ImVec2, 3> check = {ImVec2(c.x - 5.5f, c.y - 0.5f), ImVec2(c.x - 1.4f, c.y + 4.1f),
                                         ImVec2(c.x + 6.2f, c.y - 5.2f)};
    p.polyline(check, ui::Stroke{2.1f, widgets::to_straight_alpha(col)});
    return;
  }
  (void)ctx;
  p.circle_stroke(c, r, ui::Stroke{1, bw_paint(col, 0.42f)});
  p.circle_stroke(c, 0.58f * r, ui::Stroke{1, bw_paint(col, 0.3f)});
  p.circle_filled(c, 2.8f, bw_paint(col, 0.95f));
  // The hand turns 2.3 radians per unit of `t`, a full turn in about 2.7. Screen y grows
  // downwards, so it runs clockwise.
  const double a = 2.3 * t;
  p.line(c, ImVec2(c.x + r * static_cast<float>(std::cos(a)), c.y + r * static_cast<float>(std::sin(a))),
         ui::Stroke{2, bw_paint(col, 0.85f)});
  for (int i = 0; i < 3; ++i) {
    // Three rings run a third of a cycle apart, each growing and fading as its phase goes from 0
    // to 1. At t = 1 the phases are 0.3, 0.63 and 0.96, so the last ring is almost at the rim and
    // nearly invisible.
    const double v = 1.3 * t + 0.33 * i;
    const float ph = static_cast<float>(v - std::floor(v));
    if (r * ph > 0) p.circle_stroke(c, r * ph, ui::Stroke{1, bw_paint(col, (1 - ph) * 0.38f)});
  }
}

}  // namespace

bool is_background_wait_note(std::string_view text) { return text.starts_with(kBackgroundWaitPrefix); }

// Sorts the jobs into running and ended, then picks the state from the counts. The result points
// at elements of `jobs`, which must not be moved or freed while it is in use.
BackgroundWaitView derive_background_wait(std::span<const jobs::BackgroundJobInfo> jobs) {
  BackgroundWaitView out;
  for (const jobs::BackgroundJobInfo& job : jobs) {
    if (job.status == jobs::JobStatus::Running) {
      out.running.push_back(&job);
      // Counted among running jobs only, so the comparison with `running.size()` below is between
      // like numbers.
      if (job.readiness && job.readiness->first == "ready") ++out.ready;
    } else {
      ++out.finished;
      // Ended without a code reads as exited with a code the table cannot
      // give; the table reports a signal death as 128 + N, never 0.
      if (job.exit_code != 0) out.has_issues = true;
    }
  }
  const bool all_ready = out.ready > 0 && out.ready == out.running.size();
  // Tested first, so an empty job list also reads as complete, green and "job finished". Issues
  // show only here: while anything still runs, a failed job does not change the card.
  if (out.running.empty()) {
    out.state = WaitState::Complete;
    out.colour = out.has_issues ? kWaitRed : kWaitGreen;
    out.title = "TASK COMPLETE";
    out.chip = out.has_issues ? "finished with issues" : "job finished";
    out.message = out.has_issues ? "Finished with issues. Review the result below, then retry or start a follow-up."
                                 : "Finished. Review the result below or start a follow-up.";
  } else if (all_ready) {
    out.state = WaitState::ServiceReady;
    out.colour = kWaitGreen;
    out.title = "SERVICE READY";
    out.message =
        "Local service is ready for browser and tool work. It remains running; stop it with BashKill before "
        "completing the mission.";
  } else {
    // Covers a mixed set too: with two jobs running and one of them ready, the card keeps holding
    // and the message says that another task is pending.
    out.state = WaitState::Holding;
    out.colour = kWaitAmber;
    out.title = "HOLDING PATTERN";
    out.message = out.ready > 0
                      ? "A local service is ready for browser and tool work; another background task is still pending."
                      : "Background task running; this chat will wake when it clears.";
  }
  // The ready and holding branches set no chip; it is filled in here from the running count. With
  // nothing running, the chip chosen for the complete state stays.
  if (out.running.size() == 1) {
    out.chip = "job #" + std::to_string(out.running.front()->job_id) + " running";
  } else if (out.running.size() > 1) {
    out.chip = std::to_string(out.running.size()) + " jobs running";
  }
  return out;
}

// While holding, the border strength swings between about 0.80 and 1, repeating every 0.92 or so
// of `t` because of the absolute sine. Other states stay at a constant 0.7.
float background_wait_intensity(WaitState state, double t) {
  if (state != WaitState::Holding) return 0.7f;
  return static_cast<float>(0.55 + 0.45 * (0.55 + 0.45 * std::abs(std::sin(3.4 * t))));
}

namespace {

// Uses the error_code overload, so a missing or unreadable folder gives an empty path where the
// other overload would throw.
std::filesystem::path bw_canonical(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::canonical(p, ec);
  if (ec) canonical.clear();
  return canonical;
}

// `canonical` is the workspace's canonical form, empty when it does not resolve.
std::vector<jobs::BackgroundJobInfo> bw_jobs_of(std::vector<jobs::BackgroundJobInfo> all,
                                                const std::filesystem::path& workspace,
                                                const std::filesystem::path& canonical) {
  std::vector<jobs::BackgroundJobInfo> out;
  // Jobs of one project share their folder: each distinct folder is tested once.
  std::map<std::filesystem::path, bool> seen;
  for (jobs::BackgroundJobInfo& job : all) {
    bool mine;
    // Compares the plain paths first, in both spellings of the workspace, and leaves same_path for
    // folders written in some other way.
    if (job.workspace == workspace || (!canonical.empty() && job.workspace == canonical)) {
      mine = true;
    } else if (auto it = seen.find(job.workspace); it != seen.end()) {
      mine = it->second;
    } else {
      mine = jobs::same_path(canonical.empty() ? workspace : canonical, job.workspace);
      // The folder is copied in as the key before the job is moved out below, so the map does not
      // depend on the moved job.
      seen.emplace(job.workspace, mine);
    }
    if (mine) out.push_back(std::move(job));
  }
  return out;
}

}  // namespace

// Takes the list by value so that matching jobs can be moved out of it. No workspace means no
// jobs, not all of them. The workspace is resolved again on each call, which the cached view below
// avoids.
std::vector<jobs::BackgroundJobInfo> jobs_of_workspace(std::vector<jobs::BackgroundJobInfo> all,
                                                       const std::optional<std::filesystem::path>& workspace) {
  if (!workspace) return {};
  return bw_jobs_of(std::move(all), *workspace, bw_canonical(*workspace));
}

// Answers from the cache while frame and workspace are both unchanged, so many notes in one frame
// share a single read of the table. The returned span refers to `jobs_` and holds until a call
// with another frame or workspace refills it.
std::span<const jobs::BackgroundJobInfo> BackgroundJobsView::jobs_of(
    const std::optional<std::filesystem::path>& workspace, std::uint64_t frame) {
  if (frame_ == frame && workspace_ == workspace) return jobs_;
  // Must run before `workspace_` is overwritten, as it compares the old value. The canonical form
  // is kept from frame to frame while the workspace stays the same, which saves a file system
  // lookup per frame.
  if (workspace_ != workspace || !frame_) canonical_ = workspace ? bw_canonical(*workspace) : std::filesystem::path();
  frame_ = frame;
  workspace_ = workspace;
  // Cleared ahead of the early return, so a missing table or workspace does not leave the previous
  // workspace's jobs behind.
  jobs_.clear();
  if (table_ == nullptr || !workspace) return jobs_;
  jobs_ = bw_jobs_of(table_->list(), *workspace, canonical_);
  return jobs_;
}

// The table's address is part of the id, so views of different tables do not share a cache. A null
// table gets a view too, one that lists no jobs.
BackgroundJobsView& background_jobs_view(ui::Context& ctx, const jobs::JobTable* table) {
  const ui::WidgetId id = ui::with_word(ui::text_id("background_jobs_view"),
                                        std::to_string(reinterpret_cast<std::uintptr_t>(table)));
  return ctx.memory().get_or_insert(id, BackgroundJobsView(table));
}

void draw_plain_note(ui::Context& ctx, std::uint64_t row_key, std::string_view text,
                     std::span<const jobs::BackgroundJobInfo> workspace_jobs) {
  const ui::Visuals& v = ctx.visuals();
  if (!is_background_wait_note(text)) {
    const std::string shown = chat_text::replace_unsupported_glyphs(text);
    ImGui::Dummy(ImVec2(0, 2));
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const ui::TextFormat format{widgets::small_text_size(), ui::FontFamily::proportional(), v.weak_text_color()};
    // Capped at the available width: a short note is centred, a long one starts at the left and
    // wraps. With 400 available and 100 of text, the note starts 150 in.
    const float text_w = std::min(ui::measure_text(shown, format).x, width);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(at.x + (width - text_w) / 2, at.y));
    {
      // Ends the wrap region at the text's own right edge plus one point, so a line that fits
      // exactly is not wrapped by rounding. The block limits this edge to the label.
      ui::RightEdgeScope edge(at.x + (width + text_w) / 2 + 1);
      tool_cards::italic_small_label(shown, v.weak_text_color(), tool_cards::CardFit::Wrap);
    }
    ImGui::Dummy(ImVec2(0, 6));
    return;
  }
  const BackgroundWaitView view = derive_background_wait(workspace_jobs);
  // Only the holding card moves, so only it asks for frames: about 20 a second when focused, 8
  // otherwise. An unknown focus counts as unfocused.
  if (view.state == WaitState::Holding) {
    const bool focused = ctx.viewport().focused.value_or(false);
    ctx.request_repaint_after(std::chrono::milliseconds(focused ? 50 : 125), "background wait");
  }
  const double t = ctx.time();
  const float intensity = background_wait_intensity(view.state, t);
  ImGui::Dummy(ImVec2(0, 3));
  const std::string key = std::to_string(row_key);
  // Built from the row's key, so several wait cards in one transcript keep separate ids.
  ui::IdScope scope(ui::with_word(ui::text_id("background_wait"), key));
  ui::Frame frame;
  frame.margins(ui::Margin{8, 8, 5, 5})
      .rounded(7)
      .filled(bw_paint(view.colour, v.dark ? 0.1f : 0.07f))
      .stroked(ui::Stroke{1.25f, bw_paint(view.colour, intensity)})
      .fixed_width(std::max(ImGui::GetContentRegionAvail().x, 1.0f));
  frame.show([&] {
    const float left = ImGui::GetCursorScreenPos().x;
    const ImVec2 top = ImGui::GetCursorScreenPos();
    bw_status_icon(ctx, view, t);
    // Taken before the cursor jumps back up to the right of the icon; the end of the frame needs
    // it.
    const float icon_bottom = ImGui::GetCursorScreenPos().y;
    // 28 is the width reserved for the icon, 5 the gap after it.
    ImGui::SetCursorScreenPos(ImVec2(left + 28 + 5, top.y));
    ImGui::BeginGroup();
    {
      widgets::card_label(view.title, bw_small(view.colour));
      ImGui::SameLine(0, 6);
      widgets::accent_chip(ctx, view.chip, view.colour);
    }
    ImGui::Dummy(ImVec2(0, 2));
    widgets::card_label(view.message, bw_small(v.text_color(), TextFit::Wrap));
    if (!view.running.empty()) {
      ImGui::Dummy(ImVec2(0, 3));
      // Lists two jobs at most; with five running, the line below the list says "+3 more jobs in
      // Tasks".
      for (std::size_t i = 0; i < view.running.size() && i < 2; ++i) {
        const jobs::BackgroundJobInfo& job = *view.running[i];
        ImGui::PushID(static_cast<int>(i));
        widgets::add_small_spinner(ctx, view.colour);
        ImGui::SameLine(0, 6);
        widgets::card_label("#" + std::to_string(job.job_id), bw_small(view.colour));
        ImGui::SameLine(0, 6);
        // Saturates instead of wrapping round, so a huge elapsed value does not show as a short
        // time.
        const std::uint64_t ms = job.elapsed > UINT64_MAX / 1000 ? UINT64_MAX : job.elapsed * 1000;
        widgets::card_label(chat_text::format_duration_ms(ms), bw_small(v.weak_text_color()));
        ImGui::SameLine(0, 6);
        widgets::card_label(chat_text::replace_unsupported_glyphs(chat_text::truncate_chars(job.command, 72)),
                               bw_small(v.text_color(), TextFit::Wrap));
        if (job.readiness) {
          widgets::card_label(
              chat_text::replace_unsupported_glyphs("HTTP " + job.readiness->first + ": " + job.readiness->second),
              bw_small(v.weak_text_color(), TextFit::Truncate, true));
        }
        ImGui::PopID();
      }
      if (view.running.size() >= 3) {
        widgets::card_label("+" + std::to_string(view.running.size() - 2) + " more jobs in Tasks",
                               bw_small(v.weak_text_color()));
      }
    } else {
      // With nothing running there are no job lines, and the note's own text takes their place.
      ImGui::Dummy(ImVec2(0, 2));
      tool_cards::italic_small_label(chat_text::replace_unsupported_glyphs(text), v.weak_text_color(),
                                     tool_cards::CardFit::Wrap);
    }
    ImGui::EndGroup();
    // The text group may be shorter than the icon; ending at the lower of the two keeps both
    // inside the frame.
    const float bottom = std::max(icon_bottom, ImGui::GetCursorScreenPos().y);
    ImGui::SetCursorScreenPos(ImVec2(left, bottom));
  });
  ImGui::Dummy(ImVec2(0, 6));
}

}  // namespace vessarin::agent_panel::transcript
