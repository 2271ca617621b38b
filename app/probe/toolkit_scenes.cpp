// "repaint": a frame line per frame (frame and pass number, the causes that
// led to it, the viewport facts) and a button whose worker thread asks for a
// repaint a fixed delay later. "input": every key chord, typed text, paste,
// pointer button, scroll and dropped file of a frame as its own line, and a
// line when the window's focus changes.
#include <imgui.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

#include "scene.hpp"

namespace vessarin::probe {

namespace {

// ImGui reports the rectangle of the item submitted last, so this must be called directly after
// the widget it describes, before another item is drawn. The rectangle is left, top, right, bottom
// in screen coordinates.
nlohmann::json item_line(const char* id) {
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  return {{"type", "item"}, {"id", id}, {"rect", {a.x, a.y, b.x, b.y}}};
}

// An unset flag becomes JSON null, which keeps "not known" apart from false.
nlohmann::json optional_flag(const std::optional<bool>& v) { return v ? nlohmann::json(*v) : nlohmann::json(); }

class RepaintScene : public Scene {
 public:
  explicit RepaintScene(const SceneArgs& args)
      : delay_(std::chrono::milliseconds(args.fixture.value("delay_ms", 250))) {}
  // A std::thread that is destroyed while still joinable ends the process, so every worker is
  // joined before the vector goes away.
  ~RepaintScene() override {
    for (auto& t : workers_) t.join();
  }

  void frame(ui::Context& ctx, Output& out) override {
    nlohmann::json causes = nlohmann::json::array();
    for (const auto& c : ctx.repaint_causes()) causes.push_back(c.text());
    const auto& vp = ctx.viewport();
    out.line({{"type", "frame"},
              {"frame", ctx.frame_number()},
              {"pass", ctx.pass_number()},
              {"time", ctx.time()},
              {"causes", causes},
              {"causes_dropped", ctx.repaint_causes_dropped()},
              {"focused", optional_flag(vp.focused)},
              {"minimized", optional_flag(vp.minimized)},
              {"maximized", optional_flag(vp.maximized)}});
    ImGui::Text("frame %llu", static_cast<unsigned long long>(ctx.frame_number()));
    const bool clicked = ImGui::Button("Repaint later", ImVec2(200, 40));
    // Written on the first frame only, and placed right after the button because item_line reads
    // the last item.
    if (!reported_) out.line(item_line("repaint_button"));
    reported_ = true;
    if (clicked) {
      out.line({{"type", "worker"}, {"delay_ms", delay_.count()}});
      // The context and the delay are captured by value: the thread uses its own copies and
      // touches neither the scene nor the frame's reference to the context.
      workers_.emplace_back([ctx, delay = delay_] { ctx.request_repaint_after(delay, "probe worker"); });
    }
  }

 private:
  std::chrono::milliseconds delay_;
  std::vector<std::thread> workers_;
  bool reported_ = false;
};

class InputScene : public Scene {
 public:
  explicit InputScene(const SceneArgs&) {}

  void frame(ui::Context& ctx, Output& out) override {
    // focused_ starts unset, so the first frame prints a line only when the viewport already knows
    // its focus. A change back to unset prints as well, with null.
    if (ctx.viewport().focused != focused_) {
      focused_ = ctx.viewport().focused;
      out.line({{"type", "focus"}, {"focused", optional_flag(focused_)}});
    }
    const auto& in = ctx.input();
    for (const auto& k : in.keys) out.line({{"type", "key"}, {"chord", ui::chord_text(k)}});
    if (!in.text.empty()) out.line({{"type", "text"}, {"text", in.text}});
    // The line carries the size of the paste in bytes, not its content.
    for (const auto& p : in.pastes) out.line({{"type", "paste"}, {"bytes", p.size()}});
    for (int b = 0; b < 3; ++b) {
      if (!in.pointer.pressed[b] && !in.pointer.released[b]) continue;
      nlohmann::json line{{"type", "pointer"}, {"button", b}, {"event", in.pointer.pressed[b] ? "press" : "release"}};
      // "pos" is left out when the input has no pointer position.
      if (in.pointer.position) line["pos"] = {(*in.pointer.position)[0], (*in.pointer.position)[1]};
      out.line(line);
    }
    // Movement on one axis is enough for a line, and both deltas are written.
    if (in.scroll_x != 0 || in.scroll_y != 0) out.line({{"type", "scroll"}, {"dx", in.scroll_x}, {"dy", in.scroll_y}});
    for (const auto& f : in.dropped_files) out.line({{"type", "drop"}, {"path", f}});
    ImGui::TextUnformatted("Type or press keys");
  }

 private:
  std::optional<bool> focused_;
};

}  // namespace

// Each factory call builds a new scene, so no state carries over between them.
void add_toolkit_scenes(SceneRegistry& registry) {
  registry.add("repaint", [](const SceneArgs& a) { return std::make_unique<RepaintScene>(a); });
  registry.add("input", [](const SceneArgs& a) { return std::make_unique<InputScene>(a); });
}

}  // namespace vessarin::probe
