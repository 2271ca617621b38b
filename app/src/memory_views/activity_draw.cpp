// The activity dashboard, the progress view and the hosted modals around
// them and the remember form.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "memory_views/memory_draw.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/layers.hpp"
#include "ui/widgets.hpp"
#include "ui/visuals.hpp"
#include "widgets/card_text.hpp"
#include "widgets/chips.hpp"
#include "widgets/usage_figures.hpp"

namespace vessarin::memory_views {

namespace {

constexpr float kChartHeight = 90;
constexpr std::size_t kModelRows = 12;
constexpr float kAchievementListHeight = 420;

ImVec4 activity_vec4(ui::Color32 c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f); }

// The end pointer is passed because a string_view need not be terminated, and TextUnformatted
// leaves percent signs alone. A wrap position of 0 wraps at the right edge of the window or table
// cell.
void activity_weak(ui::Context& ctx, std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, activity_vec4(ctx.visuals().weak_text_color()));
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

// The tiles in one row that scrolls sideways when the view is narrower. The
// strip is as tall as its tiles measured on the last frame (the first frame
// guesses), so a larger font never cuts them.
void draw_badge_strip(ui::Context& ctx, const std::vector<tool_cards::Badge>& badges) {
  if (badges.empty()) return;
  // The storage and the id both come from the parent window, before BeginChild. Inside the child,
  // GetStateStorage would return the child's own storage, and a height written there would not be
  // found by the next frame's read.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID height_id = ImGui::GetID("progress_badges_height");
  const ImGuiStyle& style = ImGui::GetStyle();
  const float guess = 20 + 30 + 2 * ImGui::GetTextLineHeightWithSpacing() + style.ScrollbarSize;
  const float height = storage->GetFloat(height_id, guess);
  if (ImGui::BeginChild("progress_badges", ImVec2(0, height), false, ImGuiWindowFlags_HorizontalScrollbar)) {
    tool_cards::draw_tier_badges(ctx, badges);
    // Turns the bottom of the last item from screen to content coordinates: with the child's top
    // at 200, the item ending at 340 and no scroll, the result is 140. Adding the scroll back
    // keeps it the same wherever the child is scrolled.
    const float content = ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
    storage->SetFloat(height_id, content + style.ScrollbarSize + style.WindowPadding.y);
  }
  // EndChild is due even when BeginChild returned false, unlike EndTable, which may follow only a
  // true BeginTable.
  ImGui::EndChild();
}

void activity_heading(std::string_view text) {
  ImGui::PushFont(ui::proportional_font(16));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopFont();
}

// The runs of each day as bars, the day under each as its short label.
void draw_day_chart(ui::Context& ctx, const std::vector<brain::telemetry::DailyUsage>& days) {
  const ui::Visuals& v = ctx.visuals();
  const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  ImFont* small = ui::proportional_font(11);
  const float label_h = small != nullptr ? 13.0f : ImGui::GetTextLineHeight();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  // Draw list calls do not move the cursor, so this reserves the space: with the small font, 90 +
  // 13 + 4 = 107. It comes before the empty check, so a chart without days takes the same room.
  ImGui::Dummy(ImVec2(width, kChartHeight + label_h + 4));
  if (days.empty()) return;
  // Starting at 1 keeps the division below defined when every day has zero runs.
  std::uint64_t most = 1;
  for (const auto& d : days) most = std::max(most, d.runs);
  ImDrawList* list = ImGui::GetWindowDrawList();
  // A width of 700 over 14 days gives slots of 50 with bars of 30, each 10 in from its slot's left
  // edge. With very many days the bars stop shrinking at 2.
  const float slot = width / static_cast<float>(days.size());
  const float bar_w = std::max(2.0f, slot * 0.6f);
  for (std::size_t i = 0; i < days.size(); ++i) {
    const float x = origin.x + slot * static_cast<float>(i) + (slot - bar_w) * 0.5f;
    // Heights are relative to the busiest day: with a peak of 8 runs, a day of 2 is 22.5 tall. A
    // day without runs still gets a stub 1 high, in the background stroke colour.
    const float h = kChartHeight * static_cast<float>(days[i].runs) / static_cast<float>(most);
    const float base = origin.y + kChartHeight;
    list->AddRectFilled(ImVec2(x, base - std::max(h, 1.0f)), ImVec2(x + bar_w, base),
                        (days[i].runs > 0 ? v.selection_stroke.color : v.noninteractive.bg_stroke.color).packed(), 2);
    const std::string label = widgets::shorten_day_label(days[i].date);
    const float tw = small != nullptr ? small->CalcTextSizeA(11, 1e9f, 0, label.c_str()).x
                                      : ImGui::CalcTextSize(label.c_str()).x;
    list->AddText(small, 11, ImVec2(origin.x + slot * static_cast<float>(i) + (slot - tw) * 0.5f, base + 3),
                  v.weak_text_color().packed(), label.c_str());
  }
}

// Lists at most the first 12 models in the order given; nothing is sorted here, so the caller's
// order decides which are left out.
void draw_model_table(ui::Context& ctx, const std::vector<brain::telemetry::ModelUsage>& models) {
  if (!ImGui::BeginTable("usage_models", 4, ImGuiTableFlags_SizingFixedFit)) return;
  ImGui::TableSetupColumn("Model", ImGuiTableColumnFlags_WidthFixed, 220);
  ImGui::TableSetupColumn("Runs", ImGuiTableColumnFlags_WidthFixed, 60);
  ImGui::TableSetupColumn("Moves", ImGuiTableColumnFlags_WidthFixed, 70);
  ImGui::TableSetupColumn("Focus", ImGuiTableColumnFlags_WidthFixed, 80);
  ImGui::TableHeadersRow();
  const std::size_t shown = std::min(models.size(), kModelRows);
  for (std::size_t i = 0; i < shown; ++i) {
    const auto& m = models[i];
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    // A record without a model name still gets a cell the hover can reach.
    const std::string model = widgets::usage_model_label(m.model);
    ImGui::TextUnformatted(model.c_str());
    if (ImGui::IsItemHovered()) {
      // snprintf terminates the text and cuts it at 511 bytes, so an overlong model name costs the
      // figures after it but never overruns the buffer.
      char hover[512];
      std::snprintf(hover, sizeof hover, "%s\n%llu runs \u00b7 %s tool moves\n%s focus\n%s tokens \u00b7 %s est.",
                    model.c_str(), static_cast<unsigned long long>(m.runs),
                    widgets::format_count_short_10k(m.tool_calls).c_str(), widgets::format_elapsed(m.duration_ms).c_str(),
                    widgets::format_token_count(m.tokens).c_str(), widgets::format_estimated_cost(m.cost_usd).c_str());
      widgets::hover_tooltip(ctx, "usage_model_hover", hover);
    }
    ImGui::TableSetColumnIndex(1);
    ImGui::Text("%llu", static_cast<unsigned long long>(m.runs));
    ImGui::TableSetColumnIndex(2);
    ImGui::TextUnformatted(widgets::format_count_short_10k(m.tool_calls).c_str());
    ImGui::TableSetColumnIndex(3);
    ImGui::TextUnformatted(widgets::format_elapsed(m.duration_ms).c_str());
  }
  ImGui::EndTable();
}

// A modal of its own id while `wanted`, its content `width` points wide;
// true when it closes this frame (the content asked, Escape, or a click on
// the backdrop).
bool hosted_modal(ui::Context& ctx, std::string_view id, float width, bool wanted, const std::function<bool()>& body) {
  // settle_window is called on both paths: with an empty rect and false while the modal is
  // unwanted, otherwise with the drawn rect and whether it stays open.
  if (!wanted) {
    settle_window(ctx, id, {}, false);
    return false;
  }
  bool asked = false;
  const ui::ModalResponse r = ui::Modal(std::string(id)).show(ctx, [&] {
    ImGui::Dummy(ImVec2(width, 0));
    asked = body();
  });
  const bool close = asked || r.close_requested;
  settle_window(ctx, id, r.rect, !close);
  // The caller clears its flag after this frame has been drawn with the modal in it, so another
  // frame is needed for it to disappear.
  if (close) ctx.request_repaint("modal closed");
  return close;
}

}  // namespace

// Returns true in the frame Close is pressed, which hosted_modal takes as the content asking to
// close. Null data draws a placeholder, and Close is drawn in either case.
bool draw_shipping_activity_card(ui::Context& ctx, const brain::telemetry::UsageSummary* data) {
  activity_heading("Activity");
  activity_weak(ctx, "How hard you have been shipping \u2014 moves, focus time, and streaks. Outcomes (missions, XP) "
                     "live in Progress.");
  ImGui::Dummy(ImVec2(0, 6));
  if (data == nullptr) {
    activity_weak(ctx, "No activity loaded yet.");
  } else {
    if (ImGui::BeginTable("usage_stats", 4, ImGuiTableFlags_SizingStretchSame)) {
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      widgets::draw_stat_card(ctx, "Runs", widgets::format_count_short_10k(data->runs),
                              ui::code_point(ui::Icon::PlayCircle));
      ImGui::TableSetColumnIndex(1);
      widgets::draw_stat_card(ctx, "Tool moves", widgets::format_count_short_10k(data->tool_calls),
                              ui::code_point(ui::Icon::Lightning));
      ImGui::TableSetColumnIndex(2);
      widgets::draw_stat_card(ctx, "Focus time", widgets::format_elapsed(data->duration_ms),
                              ui::code_point(ui::Icon::Clock));
      ImGui::TableSetColumnIndex(3);
      widgets::draw_stat_card(ctx, "Day streak", std::to_string(data->streak_days), ui::code_point(ui::Icon::Fire));
      ImGui::EndTable();
    }
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::TextUnformatted("Last 14 days");
    draw_day_chart(ctx, data->days);
    ImGui::Dummy(ImVec2(0, 8));
    std::vector<widgets::ToolUsageRow> tools;
    tools.reserve(data->tools.size());
    for (const auto& t : data->tools) tools.push_back({t.tool, t.calls, t.tokens});
    if (!tools.empty()) widgets::draw_tool_usage_table(ctx, widgets::ToolTableWidths{260, 70, 80}, tools);
    if (!data->models.empty()) {
      ImGui::Dummy(ImVec2(0, 8));
      draw_model_table(ctx, data->models);
    }
  }
  ImGui::Dummy(ImVec2(0, 8));
  return ImGui::Button("Close");
}

// Maps achievements one to one, in order, to the tiles of the badge strip. One at 40 with its next
// tier at 50 gets progress 40 and goal 50; with no tier left the goal is 0.
std::vector<tool_cards::Badge> achievement_badges(const std::vector<brain::progress::AchievementProgress>& achievements) {
  std::vector<tool_cards::Badge> badges;
  badges.reserve(achievements.size());
  for (const brain::progress::AchievementProgress& a : achievements) {
    tool_cards::Badge b;
    b.icon_key = a.icon_key;
    // Saturates instead of wrapping: a plain cast of 4294967296 would give tier 0.
    b.tier = static_cast<std::uint32_t>(std::min<std::uint64_t>(a.tiers.tiers_reached, UINT32_MAX));
    b.name = a.title;
    b.progress = a.value;
    b.goal = a.tiers.next_threshold.value_or(0);
    badges.push_back(std::move(b));
  }
  return badges;
}

// Draws one of three states: no workspace, a workspace whose stats are not there yet, or the
// figures with badges and list. Close is drawn in all three, and pressing it returns true.
bool draw_progress_view(ui::Context& ctx, const ProgressState& progress) {
  activity_heading("Progress & achievements");
  activity_weak(ctx, "What you've built \u2014 outcomes, not run counts. Every number here is a verified result.");
  ImGui::Dummy(ImVec2(0, 6));
  if (!progress.workspace) {
    activity_weak(ctx, "Open a workspace to track your progress.");
  } else if (!progress.stats) {
    activity_weak(ctx, "Counting\u2026");
  } else {
    const brain::progress::ProgressionFacts& f = progress.stats->stats;
    const std::pair<const char*, std::uint64_t> facts[] = {
        {"Changes shipped", f.changes_total}, {"Features", f.features},
        {"Fixes", f.fixes},                   {"Refactors", f.refactors},
        {"Docs", f.docs},                     {"Missions completed", f.missions_completed},
        {"Level-ups", f.level_ups},           {"Memories", f.memories},
        {"Skills", f.skills},                 {"Brain level", f.brain_level},
        {"Day streak", f.day_streak},         {"Active days", f.active_days}};
    if (ImGui::BeginTable("progress_facts", 4, ImGuiTableFlags_SizingStretchSame)) {
      for (std::size_t i = 0; i < std::size(facts); ++i) {
        // Two facts share a row of four columns, label then value. Index 5, missions completed,
        // lands in the third row in columns 2 and 3, because rows begin at even indices.
        if (i % 2 == 0) ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(static_cast<int>((i % 2) * 2));
        activity_weak(ctx, facts[i].first);
        ImGui::TableSetColumnIndex(static_cast<int>((i % 2) * 2 + 1));
        ImGui::Text("%llu", static_cast<unsigned long long>(facts[i].second));
      }
      ImGui::EndTable();
    }
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::TextUnformatted("Achievements");
    draw_badge_strip(ctx, achievement_badges(progress.stats->achievements));
    ui::ScrollAreaOptions list;
    // A height of its own lets the list scroll, so more achievements do not push Close further
    // down.
    list.height = kAchievementListHeight;
    ui::scroll_area(ctx, "progress_achievements", list, [&] {
    for (const brain::progress::AchievementProgress& a : progress.stats->achievements) {
      // Rows repeat the same widgets, so the achievement's id keeps their ImGui ids apart. Leaving
      // an iteration early would skip PopID and unbalance the id stack.
      ImGui::PushID(a.id.c_str());
      ImGui::Separator();
      const bool earned = a.tiers.tiers_reached > 0;
      const ui::Color32 tint = earned ? widgets::kAmber : widgets::kGrey;
      // A reached tier without a label reads "earned"; with no tier reached the chip is grey and
      // reads "locked", whatever the label holds.
      widgets::accent_chip(ctx, earned ? (a.tiers.tier_label.empty() ? "earned" : a.tiers.tier_label) : "locked", tint);
      ImGui::SameLine();
      ImGui::TextUnformatted(a.title.c_str());
      activity_weak(ctx, a.desc);
      char line[160];
      // The figures count from zero, not from the last tier: a value of 30 with the next threshold
      // at 50 reads "30 / 50 to the next" and gives the bar 0.6.
      if (a.tiers.next_threshold) {
        std::snprintf(line, sizeof line, "Tier %llu of %llu \u00b7 %llu / %llu to the next",
                      static_cast<unsigned long long>(a.tiers.tiers_reached),
                      static_cast<unsigned long long>(a.tiers.total_tiers), static_cast<unsigned long long>(a.value),
                      static_cast<unsigned long long>(*a.tiers.next_threshold));
      } else {
        std::snprintf(line, sizeof line, "Tier %llu of %llu \u00b7 every tier reached",
                      static_cast<unsigned long long>(a.tiers.tiers_reached),
                      static_cast<unsigned long long>(a.tiers.total_tiers));
      }
      ImGui::TextUnformatted(line);
      // No next threshold means a full bar; a threshold of 0 is treated the same, which avoids
      // dividing by zero.
      const float fraction = a.tiers.next_threshold && *a.tiers.next_threshold > 0
                                 ? static_cast<float>(a.value) / static_cast<float>(*a.tiers.next_threshold)
                                 : 1.0f;
      widgets::thin_progress_bar(ctx, fraction, 4, tint);
      if (a.earned_at) activity_weak(ctx, "Earned " + *a.earned_at);
      ImGui::PopID();
    }
    });
  }
  ImGui::Dummy(ImVec2(0, 8));
  return ImGui::Button("Close");
}

// The flag is cleared here whichever way the modal closes, by the form, Escape or the backdrop. It
// is passed down instead of being tested first, so settle_window also hears of a closed modal.
void show_remember_modal(ui::Context& ctx, MemoryTab& tab, const std::optional<stdfs::path>& workspace) {
  if (hosted_modal(ctx, kRememberModal, 470, tab.remember_memory_open, [&] { return draw_remember_dialog(ctx, tab, workspace); })) {
    tab.remember_memory_open = false;
  }
}

void show_usage_dashboard_modal(ui::Context& ctx, ActivityDashboard& dashboard,
                                const std::optional<stdfs::path>& workspace) {
  // Asked for on every call, also while the dashboard is closed; a null result shows the
  // placeholder. The lambda uses the pointer within this same call.
  const brain::telemetry::UsageSummary* data = dashboard.data(workspace);
  if (hosted_modal(ctx, kUsageDashboardModal, 720, dashboard.is_open, [&] { return draw_shipping_activity_card(ctx, data); })) {
    dashboard.is_open = false;
  }
}

void show_progress_modal(ui::Context& ctx, ProgressState& progress) {
  if (hosted_modal(ctx, kProgressModal, 620, progress.is_open, [&] { return draw_progress_view(ctx, progress); })) {
    progress.is_open = false;
  }
}

}  // namespace vessarin::memory_views
