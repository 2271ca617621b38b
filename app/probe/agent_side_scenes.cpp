// The agent side's windows around the panel:
//   "agent_side": {"document": {"name", "text"} (shown at once),
//     "grok_session": {"expires_in_ms"} (none: no stored session)}.
// Draws the document preview (and a "Reopen" button while it is closed) and
// the profile button at the bottom right of the window. Prints
// {"type":"preview", "open", "x", "y", "w", "h", "close_x", "close_y"} on
// its first frame and whenever the preview's place or state changes,
// {"type":"reopen", "x", "y"} with the button's centre while it shows, and
// {"type":"profile", "x0", "y0", "x1", "y1", "dot"} on the first frame.
#include <imgui.h>
#include <imgui_internal.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/parts/agent_side_panel.hpp"
#include "scene.hpp"
#include "util/time.hpp"

namespace vessarin::probe {

namespace {

namespace ap = vessarin::agent_panel;

const char* side_dot_name(ap::SignInDot dot) {
  switch (dot) {
    case ap::SignInDot::Green:
      return "green";
    case ap::SignInDot::Amber:
      return "amber";
    case ap::SignInDot::Grey:
      break;
  }
  return "grey";
}

class AgentSideScene : public Scene {
 public:
  explicit AgentSideScene(const SceneArgs& args) : panel_(ap::AgentPanel::create(args.ctx)) {
    const auto& f = args.fixture;
    if (auto it = f.find("document"); it != f.end() && it->is_object()) {
      document_ = std::make_pair(it->value("name", std::string("document")), it->value("text", std::string()));
      panel_.windows.document_preview = document_;
    }
    if (auto it = f.find("grok_session"); it != f.end() && it->is_object()) {
      credentials::GrokSession s;
      s.access_token = "probe";
      const std::int64_t in = it->value("expires_in_ms", std::int64_t{3'600'000});
      s.expires_at_ms = static_cast<std::uint64_t>(system_clock().now_ms() + in);
      session_ = s;
    }
  }

  void frame(ui::Context& ctx, Output& out) override {
    if (!panel_.windows.document_preview && document_) {
      ImGui::SetCursorScreenPos(ImVec2(20, 60));
      if (ImGui::Button("Reopen", ImVec2(120, 30))) panel_.windows.document_preview = document_;
      const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
      if (!reopen_reported_) {
        reopen_reported_ = true;
        out.line({{"type", "reopen"}, {"x", (min.x + max.x) / 2}, {"y", (min.y + max.y) / 2}});
      }
    } else {
      reopen_reported_ = false;
    }
    ap::show_attachment_previews(ctx, panel_.windows.image_preview, panel_.windows.document_preview);
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    const ap::SignInDot dot = ap::grok_sign_in_dot(session_, system_clock());
    const ui::Rect button = ap::draw_profile_button(ctx, *panel_.commands, ui::Rect{0, 0, size.x, size.y}, dot, std::nullopt);
    if (first_) {
      out.line({{"type", "profile"},
                {"x0", button.x0},
                {"y0", button.y0},
                {"x1", button.x1},
                {"y1", button.y1},
                {"dot", side_dot_name(dot)}});
    }
    nlohmann::json line = {{"type", "preview"}, {"open", panel_.windows.document_preview.has_value()}};
    if (ImGuiWindow* w = ImGui::FindWindowByName(window_name().c_str()); w != nullptr && panel_.windows.document_preview) {
      const ImGuiStyle& style = ImGui::GetStyle();
      line["x"] = w->Pos.x;
      line["y"] = w->Pos.y;
      line["w"] = w->Size.x;
      line["h"] = w->Size.y;
      line["close_x"] = w->Pos.x + w->Size.x - style.WindowPadding.x - 18;
      line["close_y"] = w->Pos.y + style.WindowPadding.y + 16;
    }
    // A change is reported once it has settled for a frame.
    if (first_ || line != last_) {
      out.line(line);
      ctx.request_repaint("agent side scene");
    }
    last_ = line;
    first_ = false;
  }

 private:
  std::string window_name() const {
    return (document_ ? document_->first : std::string()) + "##" + std::string(ap::kDocumentPreviewId);
  }

  ap::AgentPanel panel_;
  std::optional<std::pair<std::string, std::string>> document_;
  std::optional<credentials::GrokSession> session_;
  nlohmann::json last_;
  bool first_ = true;
  bool reopen_reported_ = false;
};

}  // namespace

void add_agent_side_scenes(SceneRegistry& registry) {
  registry.add("agent_side", [](const SceneArgs& args) { return std::make_unique<AgentSideScene>(args); });
}

}  // namespace vessarin::probe
