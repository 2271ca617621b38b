// "shared_rows": the desktop action feed the computer-control overlay shows,
// top to bottom: a feed with an entry of every actor (the last one longer
// than the feed is wide) and an empty feed. On the first frame it writes one
// line per feed with the rectangle it took and its badges' colours, so tests
// find the texts to check.
#include <imgui.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "scene.hpp"
#include "ui/visuals.hpp"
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
  static constexpr float kFeedWidth = 360;

  explicit SharedRowsScene(const SceneArgs&) {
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

  std::vector<widgets::DesktopAction> actions_;
  bool first_ = true;
};

}  // namespace

void add_shared_row_scenes(SceneRegistry& registry) {
  registry.add("shared_rows", [](const SceneArgs& a) { return std::make_unique<SharedRowsScene>(a); });
}

}  // namespace vessarin::probe
