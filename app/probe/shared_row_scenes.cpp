// "shared_rows": the small rows screens around the agent panel share, one of
// each kind, top to bottom: a desktop action feed with an entry of every
// actor (the last one longer than the feed is wide) and an empty feed, lane
// rows (with a count, without, with a label longer than the row), a copyable
// value row (the fixture's "value" may replace its value) and one narrower
// than its parts, a tinted label highlighted and one not, the toggle glyph
// off and on, and fixed-width rows holding a short and a long header.
// On the first frame it writes one line per piece with the rectangle it took
// (and its colours), so tests find the texts and pixels to check; a click on
// a Copy button prints {"type":"copied","name","bytes"}.
#include <imgui.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "scene.hpp"
#include "ui/visuals.hpp"
#include "widgets/chips.hpp"
#include "widgets/shared_rows.hpp"

namespace vessarin::probe {

namespace {

using nlohmann::json;

json shared_rect_json(ImVec2 a, ImVec2 b) { return {a.x, a.y, b.x, b.y}; }
json shared_item_rect() { return shared_rect_json(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()); }
json shared_color_json(ui::Color32 c) { return {c.r, c.g, c.b, c.a}; }

const char* actor_name(widgets::DesktopActor actor) {
  switch (actor) {
    case widgets::DesktopActor::Agent:
      return "agent";
    case widgets::DesktopActor::Operator:
      return "operator";
    case widgets::DesktopActor::System:
      return "system";
    case widgets::DesktopActor::Other:
      break;
  }
  return "other";
}

class SharedRowsScene : public Scene {
 public:
  static constexpr float kFeedWidth = 360, kRowWidth = 360, kNarrowRowWidth = 120, kFixedWidth = 240;
  static constexpr ui::Color32 kToggleColor = ui::Color32::rgb(200, 200, 200);

  explicit SharedRowsScene(const SceneArgs& args)
      : value_(args.fixture.value("value", std::string("/home/operator/projects/vessarin/app/src/widgets/"
                                                          "shared_rows.cpp, a value longer than its row"))) {
    using widgets::DesktopActor;
    actions_ = {{"Clicked Save in the editor toolbar", DesktopActor::Agent},
                {"Typed the commit message", DesktopActor::Operator},
                {"Focused the Terminal window", DesktopActor::System},
                {"Moved the pointer to 412, 230", DesktopActor::Other},
                {"Scrolled the file list past every folder of the workspace and its build output",
                 DesktopActor::Agent}};
  }

  void frame(ui::Context& ctx, Output& out) override {
    feeds(ctx, out);
    ImGui::Dummy(ImVec2(0, 6));
    lanes(ctx, out);
    ImGui::Dummy(ImVec2(0, 6));
    copy_rows(ctx, out);
    ImGui::Dummy(ImVec2(0, 6));
    labels_and_toggles(ctx, out);
    ImGui::Dummy(ImVec2(0, 6));
    fixed_rows(ctx, out);
    first_ = false;
  }

 private:
  // Each feed in a child as wide as the overlay's, so its rows are cut at
  // the child's edge as they are there.
  void feeds(ui::Context& ctx, Output& out) {
    constexpr ImGuiWindowFlags kFlags =
        ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
    const float row = ImGui::GetTextLineHeightWithSpacing();
    ImGui::BeginChild("##feed", ImVec2(kFeedWidth, row * static_cast<float>(actions_.size()) + 4), false, kFlags);
    widgets::draw_desktop_action_feed(ctx, actions_);
    ImGui::EndChild();
    if (first_) {
      json entries = json::array();
      for (const widgets::DesktopAction& a : actions_) {
        const widgets::ActorBadge badge = widgets::actor_badge(ctx.visuals(), a.actor);
        entries.push_back({{"text", a.text},
                           {"actor", actor_name(a.actor)},
                           {"badge", std::string(badge.text)},
                           {"color", shared_color_json(badge.color)}});
      }
      out.line({{"type", "feed"}, {"rect", shared_item_rect()}, {"actions", entries}});
    }
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::BeginChild("##empty_feed", ImVec2(kFeedWidth, row + 4), false, kFlags);
    widgets::draw_desktop_action_feed(ctx, {});
    ImGui::EndChild();
    if (first_) out.line({{"type", "empty_feed"}, {"rect", shared_item_rect()}});
  }

  void lanes(ui::Context& ctx, Output& out) {
    struct Lane {
      const char* label;
      ui::Color32 color;
      std::optional<std::uint64_t> count;
    };
    const Lane lanes[] = {{"Lead lanes", widgets::kCyan, 3},
                          {"Idle lanes", widgets::kGrey, std::nullopt},
                          {"A lane whose label runs far past the row it is drawn in", widgets::kAmber, std::nullopt}};
    for (const Lane& lane : lanes) {
      widgets::draw_lane_row(ctx, lane.label, lane.color, lane.count);
      if (first_) {
        out.line({{"type", "lane"},
                  {"label", lane.label},
                  {"count", lane.count ? json(*lane.count) : json(nullptr)},
                  {"color", shared_color_json(lane.color)},
                  {"rect", shared_item_rect()}});
      }
    }
  }

  void copy_rows(ui::Context& ctx, Output& out) {
    copy_row(ctx, out, kRowWidth, "Worktree", value_);
    copy_row(ctx, out, kNarrowRowWidth, "Branch", "ok");
  }

  void copy_row(ui::Context& ctx, Output& out, float width, const std::string& name, const std::string& value) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool copied = widgets::draw_copyable_value_row(ctx, width, name, value);
    if (first_) {
      // The row puts its Copy button after the 78-point name and one item gap.
      const float x = at.x + 78 + ImGui::GetStyle().ItemSpacing.x;
      out.line({{"type", "copy_row"},
                {"name", name},
                {"value", value},
                {"width", width},
                {"rect", shared_item_rect()},
                {"copy", shared_rect_json(ImVec2(x, at.y), ImVec2(x + 22, at.y + 22))}});
    }
    if (copied) out.line({{"type", "copied"}, {"name", name}, {"bytes", value.size()}});
  }

  void labels_and_toggles(ui::Context& ctx, Output& out) {
    struct Label {
      const char* text;
      bool highlighted;
    };
    for (const Label l : {Label{"Highlighted model row", true}, Label{"Plain model row", false}}) {
      widgets::draw_tinted_label(ctx, l.text, l.highlighted, widgets::kAmber);
      if (first_) {
        const ui::Color32 drawn = l.highlighted ? widgets::kAmber : ctx.visuals().weak_text_color();
        out.line({{"type", "tinted"},
                  {"text", l.text},
                  {"highlighted", l.highlighted},
                  {"color", shared_color_json(drawn)},
                  {"rect", shared_item_rect()}});
      }
    }
    for (const bool on : {false, true}) {
      if (on) ImGui::SameLine(0, 16);
      widgets::draw_toggle_glyph(ctx, on, kToggleColor);
      if (first_) {
        out.line({{"type", "toggle"},
                  {"on", on},
                  {"color", shared_color_json(widgets::toggle_glyph_color(on, kToggleColor))},
                  {"rect", shared_item_rect()}});
      }
    }
  }

  // A tool card's header as the row holds it: a chip, then the call's text.
  void fixed_rows(ui::Context& ctx, Output& out) {
    const char* headers[] = {"Ran ls", "Read core/src/transcript/text_helpers.cpp from line 1 to line 400 of 2210"};
    for (const char* header : headers) {
      widgets::draw_fixed_width_row(ctx, kFixedWidth, [&] {
        (void)widgets::accent_chip(ctx, "tool", widgets::kLavender);
        ImGui::SameLine();
        ImGui::TextUnformatted(header);
      });
      if (first_) {
        out.line({{"type", "fixed_row"}, {"text", header}, {"width", kFixedWidth}, {"rect", shared_item_rect()}});
      }
    }
  }

  std::string value_;
  std::vector<widgets::DesktopAction> actions_;
  bool first_ = true;
};

}  // namespace

void add_shared_row_scenes(SceneRegistry& registry) {
  registry.add("shared_rows", [](const SceneArgs& a) { return std::make_unique<SharedRowsScene>(a); });
}

}  // namespace vessarin::probe
