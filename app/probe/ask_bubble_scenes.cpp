// The conversation host's ask bubble over an empty panel area.
//   "ask_bubble": {"question", "options": [...], "multi", "recommended",
//     "width"}: the bubble fully open; an answer or a dismissal is printed.
#include <imgui.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/parts/ask_bubble.hpp"
#include "scene.hpp"

namespace vessarin::probe {

namespace {

// The constructor builds one pending question from the fixture and puts it into the panel's
// visible run, where the bubble code reads it. Each frame then draws the bubble and watches the
// transcript: an entry that appears during the draw is what gets printed as a "note" line.
class AskBubbleScene : public Scene {
 public:
  explicit AskBubbleScene(const SceneArgs& args) : panel_(agent_panel::AgentPanel::create(args.ctx)) {
    const nlohmann::json& f = args.fixture;
    std::vector<std::string> options{"Deny", "Allow once", "Always allow `rm` in this workspace"};
    // A missing key or a value that is not an array keeps the three default options. An array
    // holding something other than strings makes the conversion throw.
    if (f.contains("options") && f["options"].is_array()) options = f["options"].get<std::vector<std::string>>();
    std::optional<std::size_t> recommended;
    // A negative or fractional index is not an unsigned number, so it leaves the question without
    // a recommendation.
    if (f.contains("recommended") && f["recommended"].is_number_unsigned()) recommended = f["recommended"].get<std::size_t>();
    question_ = agent_panel::make_pending_question(
        "probe", f.value("question", std::string("Approve this command? It deletes files.\n\n$ rm -rf build")),
        options, f.value("multi", false), recommended);
    width_ = f.value("width", 420.0f);
    panel_.visible().run.pending_question = question_;
  }
  void frame(ui::Context& ctx, Output& out) override {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ui::Rect area{at.x, at.y, at.x + width_, at.y + avail.y};
    // Counted before the draw, since the comparison below detects an entry by the list having
    // grown while the bubble was drawn.
    const std::size_t notes = panel_.visible().transcript.entries.size();
    // The probe's clock stands still: show the bubble fully open.
    if (panel_.visible().run.pending_question) panel_.windows.ask_bubble_t = 1;
    agent_panel::draw_ask_bubble(ctx, panel_.visible(), panel_.windows.ask_bubble_t, panel_.codec_side, area, false);
    if (panel_.visible().transcript.entries.size() > notes) out.line({{"type", "note"}, {"text", panel_.visible().transcript.entries.back().text}});
  }

 private:
  agent_panel::AgentPanel panel_;
  agent_panel::PendingQuestion question_;
  float width_ = 420;
};

}  // namespace

void add_ask_bubble_scenes(SceneRegistry& registry) {
  registry.add("ask_bubble", [](const SceneArgs& a) { return std::make_unique<AskBubbleScene>(a); });
}

}  // namespace vessarin::probe
