#include "learning_dock/learning_dock.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <utility>

#include "settings/settings.hpp"
#include "tours/tours_feature.hpp"
#include "ui/color.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/layers.hpp"
#include "ui/visuals.hpp"
#include "util/text_case.hpp"
#include "widgets/row_widgets.hpp"

namespace vessarin::app::learning_dock {

namespace {

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

void draw_card(ui::Context& ctx, LearningBody& body, const tours::TourDef& tour, float width, bool completed,
               bool running) {
  const ui::Visuals& v = ctx.visuals();
  const ui::Color32 accent = v.dark ? v.selection_stroke.color : v.selection_bg;
  const ImVec2 top = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  ImGui::BeginGroup();
  ImGui::Dummy(ImVec2(width, 10));
  const float inner = width - 20;
  const float x0 = ImGui::GetCursorPosX() + 10;
  ImGui::SetCursorPosX(x0);
  ImGui::PushFont(widgets::small_font(false));
  ImGui::TextUnformatted(std::string(tour.title).c_str());
  ImGui::PopFont();
  // Right-aligned on the title's row: the check once finished, the duration.
  ImGui::PushFont(widgets::small_font(true));
  const std::string duration(tour.duration);
  const float duration_w = ImGui::CalcTextSize(duration.c_str()).x;
  ImGui::SameLine();
  float right = x0 + inner - duration_w;
  if (completed) {
    ImGui::PushFont(ui::font_for(ui::FontFamily::named(ui::kIconFamily), widgets::small_text_size()));
    const std::string check = ui::icon_text(ui::Icon::CheckCircle);
    const float check_w = ImGui::CalcTextSize(check.c_str()).x;
    ImGui::SetCursorPosX(right - check_w - 6);
    ImGui::TextColored(ui::Color32::rgb(0x39, 0xd9, 0x8a).to_float(), "%s", check.c_str());
    ImGui::PopFont();
    ImGui::SameLine();
  }
  ImGui::SetCursorPosX(right);
  ImGui::TextDisabled("%s", duration.c_str());
  ImGui::PopFont();
  ImGui::Dummy(ImVec2(0, 2));
  ImGui::SetCursorPosX(x0);
  ImGui::PushTextWrapPos(x0 + inner);
  ImGui::TextUnformatted(std::string(tour.description).c_str());
  ImGui::PopTextWrapPos();
  ImGui::Dummy(ImVec2(0, 6));
  ImGui::SetCursorPosX(x0);
  const char* label = running ? "In progress\u2026" : completed ? "Replay" : "Start tour";
  ImGui::PushID(std::string(tour.id).c_str());
  ImGui::BeginDisabled(running);
  const bool clicked = ImGui::Button(label);
  ImGui::EndDisabled();
  ImGui::PopID();
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ui::tooltip(running ? "This tour is already running \u2014 finish or skip it first"
                        : "Dim the app and walk through step by step");
  }
  if (clicked && !running) body.pending_tour = std::string(tour.id);
  ImGui::SameLine();
  ImGui::PushFont(widgets::small_font(true));
  ImGui::TextDisabled("%zu steps", tour.steps.size());
  ImGui::PopFont();
  ImGui::Dummy(ImVec2(width, 10));
  ImGui::EndGroup();
  const ImVec2 bottom(top.x + width, ImGui::GetItemRectMax().y);
  dl->ChannelsSetCurrent(0);
  dl->AddRectFilled(top, bottom, v.faint_bg.packed(), 7);
  if (running) {
    dl->AddRect(top, bottom, accent.packed(), 7, 0, 1.5f);
  } else {
    dl->AddRect(top, bottom, v.noninteractive.bg_stroke.color.packed(), 7, 0, 1);
  }
  dl->ChannelsMerge();
}

}  // namespace

dockable_overlay::SeamDockableLook learning_dock_look() {
  dockable_overlay::SeamDockableLook l;
  l.name = "Learning";
  l.handle_id = "learning_agent_dock_handle_v1";
  l.fab_id = "learning_dockable_fab";
  l.panel_id = "learning_dockable_popper_v1";
  l.anchor_grip_id = "learning_agent_dock_anchor_v1";
  l.docked_anim_id = "learning_agent_dock_open_anim";
  l.floating_anim_id = "learning_fab_open_anim";
  l.handle_text = "L";
  l.fab_text = "LRN";
  l.opening_text = "LEARN";
  l.heading = "LEARNING";
  l.header_note = "guided tours";
  l.header_note_monospace = true;
  l.handle_hover_name = "Learning Center";
  l.default_anchor = 0.4f;
  return l;
}

std::vector<LearningRow> learning_rows(std::string_view query) {
  std::vector<LearningRow> rows;
  const std::string q = text::to_lower_unicode(query);
  std::optional<std::string_view> category;
  for (const tours::TourDef& tour : tours::tour_catalogue()) {
    if (!tours::tour_matches_query(tour, q)) continue;
    LearningRow row{&tour, std::nullopt};
    if (!category || *category != tour.category) row.heading = upper_ascii(tour.category);
    category = tour.category;
    rows.push_back(std::move(row));
  }
  return rows;
}

void draw_learning_body(ui::Context& ctx, LearningBody& body, float width,
                        std::span<const std::string> completed_ids, const std::optional<std::string>& running_id) {
  // The header ("LEARNING", "guided tours" and the dock's buttons) and its
  // separator are the seam panel's.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 5));
  ImGui::SetNextItemWidth(width);
  (void)ImGui::InputTextWithHint("##learning_search", "Search tours\u2026", &body.query);
  ImGui::Dummy(ImVec2(0, 4));
  ImGui::PushFont(widgets::small_font(false));
  ImGui::PushStyleColor(ImGuiCol_Text, ctx.visuals().weak_text_color().to_float());
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  ImGui::TextUnformatted(
      "Interactive walkthroughs dim the app and point at the real controls. New features can ship a tour here "
      "without new UI code.");
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::PopFont();
  ImGui::Dummy(ImVec2(0, 8));
  const std::vector<LearningRow> rows = learning_rows(body.query);
  // The list scrolls in what is left of the panel (at least a card's height).
  const float left = std::max(ImGui::GetContentRegionAvail().y, 160.0f);
  if (ImGui::BeginChild("learning_tours", ImVec2(width, left), false)) {
    if (rows.empty()) ImGui::TextDisabled("No tours match.");
    const float card_width = std::max(32.0f, width - ImGui::GetStyle().ScrollbarSize);
    for (const LearningRow& row : rows) {
      if (row.heading) {
        ImGui::Dummy(ImVec2(0, 6));
        ImGui::PushFont(widgets::small_font(true));
        ImGui::TextDisabled("%s", row.heading->c_str());
        ImGui::PopFont();
        ImGui::Dummy(ImVec2(0, 2));
      }
      const std::string id(row.tour->id);
      const bool completed = std::find(completed_ids.begin(), completed_ids.end(), id) != completed_ids.end();
      draw_card(ctx, body, *row.tour, card_width, completed, running_id == id);
      ImGui::Dummy(ImVec2(0, 6));
    }
  }
  ImGui::EndChild();
  ImGui::PopStyleVar();
}

LearningDockFeature::LearningDockFeature(ui::Context ctx, CommandList& commands, const settings::Settings& settings,
                                         DockableState& state, tours::ToursFeature& tours)
    : ctx_(std::move(ctx)), commands_(commands), settings_(settings), state_(state), tours_(tours) {}

void LearningDockFeature::install(FeatureSetup& setup) {
  registry_ = &setup.places;
  setup.places.add(DockableEntry{
      DockSlot::Learning, "Learning", ui::code_point(ui::Icon::Sparkle),
      [this](ui::Context& ctx, DockableState& state, const DockFrame& frame, DockPhase phase) {
        draw(ctx, state, frame, phase);
      }});
  setup.handlers.on<cmd::ShowLearningCenter>([this](const cmd::ShowLearningCenter& c) {
    state_.open = c.toggle ? !state_.open : true;
    ctx_.request_repaint("learning center");
  });
  setup.places.add(PaletteCommand{"learning-open-center", "Learning: Open Center", ui::code_point(ui::Icon::Sparkle),
                                  cmd::ShowLearningCenter{true},
                                  [this] { return settings_.learning_dockable_enabled; }, "Learning"});
  // A catalogue tour started from anywhere closes the panel.
  tours_.on_catalogue_start([this] { state_.open = false; });
}

void LearningDockFeature::draw(ui::Context& ctx, DockableState& state, const DockFrame& frame, DockPhase phase) {
  if (phase == DockPhase::Panel || phase == DockPhase::Floating) {
    // While a tour runs its clicks land elsewhere in the window: they must
    // not close the list it was started from.
    look_.click_away = !tours_.state().active_id.has_value();
    dockable_overlay::draw_seam_panel(ctx, state, look_, frame, [&](ui::Context& c, float width) {
      draw_learning_body(c, body_, width, settings_.completed_tour_ids, tours_.state().active_id);
    });
    if (std::optional<std::string> id = std::exchange(body_.pending_tour, std::nullopt)) {
      commands_.push(cmd::StartTour{std::move(*id)});
    }
  }
  if (phase == DockPhase::Handle || phase == DockPhase::Floating) {
    dockable_overlay::draw_seam_handle_or_fab(ctx, state, look_, frame);
    // The tour anchor: the tab while docked, else the floating button.
    if (TourAnchors* tour = registry_ != nullptr ? registry_->tour_anchors() : nullptr; tour && tour->active()) {
      const std::optional<ui::Rect>& at = state.attached ? state.handle_rect : state.fab_rect;
      if (at) tour->add("learning-center", *at);
    }
  }
}

}  // namespace vessarin::app::learning_dock
