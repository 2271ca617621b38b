// "transcript_chips": accent chips in the six accent colours and slot meters
// (1 of 1, 0 of 0, 3 of 2, 1 of 4), in the theme the fixture names ("dark",
// the default, or "light"). "transcript_rows": the eight activity glyphs, a
// spinner, a monospace row label, code lines, a quadratic connector, a swatch
// in the pulsing amber at the probe's clock, the dismiss button and a
// key/value row whose value the fixture may give. Each scene reports the
// rectangles (and colours) it drew as lines, so tests find pixels to check.
#include <imgui.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "scene.hpp"
#include "ui/painter.hpp"
#include "ui/visuals.hpp"
#include "widgets/chips.hpp"
#include "widgets/row_widgets.hpp"

namespace vessarin::probe {

namespace {

nlohmann::json transcript_rect_json(const ui::Rect& r) { return {r.x0, r.y0, r.x1, r.y1}; }
// Reads ImGui's last item, so call it directly after the widget to be reported and before another
// item is submitted.
nlohmann::json last_item_rect() {
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  return {a.x, a.y, b.x, b.y};
}
nlohmann::json color_json(ui::Color32 c) { return {c.r, c.g, c.b, c.a}; }

// Any string other than "light" gives the dark theme.
ui::Visuals theme_of(const nlohmann::json& fixture) {
  return fixture.value("theme", std::string("dark")) == "light" ? ui::Visuals::light_defaults()
                                                                : ui::Visuals::dark_defaults();
}

// Scales the panel fill's 0..255 channels to 0..1, so 51 becomes 0.2. Alpha is fixed at 1: the
// window is cleared opaque whatever alpha the fill has.
ui::Rgba clear_of(const ui::Visuals& v) {
  return {v.panel_fill.r / 255.0f, v.panel_fill.g / 255.0f, v.panel_fill.b / 255.0f, 1};
}

// Lines are written on the first frame only (later frames draw the same).
class ThemedScene : public Scene {
 public:
  explicit ThemedScene(const SceneArgs& args) : visuals_(theme_of(args.fixture)) {}
  // Reads the visuals kept since construction, so the answer does not depend on apply_theme having
  // run.
  ui::Rgba clear_color() const override { return clear_of(visuals_); }

 protected:
  // A derived scene calls this at the start of its frame, before it draws or reads colours from
  // the context. The visuals are set on the first call only; later calls change nothing.
  void apply_theme(ui::Context& ctx) {
    if (!themed_) ctx.set_visuals(visuals_);
    themed_ = true;
  }
  // The derived scene clears this at the end of its own frame, after the last line that tests it.
  // Clearing it earlier would drop the lines still to come.
  bool first_ = true;

 private:
  ui::Visuals visuals_;
  bool themed_ = false;
};

class ChipsScene : public ThemedScene {
 public:
  explicit ChipsScene(const SceneArgs& args) : ThemedScene(args) {}

  void frame(ui::Context& ctx, Output& out) override {
    apply_theme(ctx);
    struct Named {
      const char* name;
      ui::Color32 color;
    };
    // The name serves twice: with " chip" added it is the drawn label, and alone it is the name in
    // the reported line.
    const Named chips[] = {{"amber", widgets::kAmber}, {"green", widgets::kGreen}, {"cyan", widgets::kCyan},
                           {"lavender", widgets::kLavender}, {"red", widgets::kRed}, {"grey", widgets::kGrey}};
    for (const auto& chip : chips) {
      // The rectangle comes from the widget's own response, so this report does not depend on
      // which item ImGui saw last.
      const ui::FrameResponse r = widgets::accent_chip(ctx, std::string(chip.name) + " chip", chip.color);
      if (first_) {
        out.line({{"type", "chip"},
                  {"name", chip.name},
                  {"rect", transcript_rect_json(r.rect)},
                  {"color", color_json(chip.color)},
                  {"dark", ctx.visuals().dark},
                  {"background", color_json(ctx.visuals().panel_fill)}});
      }
    }
    ImGui::Dummy(ImVec2(0, 8));
    struct Meter {
      const char* title;
      std::uint64_t count, limit;
    };
    // Besides plain values the list holds a zero limit (0 of 0) and a count above its limit (3 of
    // 2), the two cases where a bare count / limit would divide by zero or pass 1.
    const Meter meters[] = {{"Lead slots", 1, 1}, {"Idle lanes", 0, 0}, {"Over limit", 3, 2}, {"Quarter", 1, 4}};
    for (const auto& m : meters) {
      const widgets::MeterResponse r = widgets::meter_card(ctx, 260, m.title, m.count, m.limit, "Runs that may work at once.");
      if (first_) {
        out.line({{"type", "meter"},
                  {"title", m.title},
                  {"rect", transcript_rect_json(r.frame)},
                  {"bar", transcript_rect_json(r.bar)},
                  {"color", color_json(r.color)},
                  {"fraction", widgets::meter_fraction(m.count, m.limit)}});
      }
      ImGui::Dummy(ImVec2(0, 4));
    }
    first_ = false;
  }
};

class RowsScene : public ThemedScene {
 public:
  // The default value is deliberately too long for its row. A fixture's "value" replaces it whole.
  explicit RowsScene(const SceneArgs& args)
      : ThemedScene(args),
        value_(args.fixture.value("value", std::string("/home/operator/projects/vessarin/core/src/transcript/"
                                                          "text_helpers.cpp, a value longer than its row"))) {}

  void frame(ui::Context& ctx, Output& out) override {
    apply_theme(ctx);
    // Read after apply_theme, so that it is the text colour of the fixture's theme.
    const ui::Color32 text = ctx.visuals().text_color();
    for (std::uint8_t g = 0; g < widgets::kActivityGlyphCount; ++g) {
      // Every glyph but the first continues the previous one's line, 10 pixels further on.
      if (g > 0) ImGui::SameLine(0, 10);
      widgets::paint_activity_glyph(ctx, g, widgets::kAmber);
      if (first_) out.line({{"type", "glyph"}, {"glyph", g}, {"rect", last_item_rect()}});
    }
    ImGui::SameLine(0, 16);
    widgets::add_small_spinner(ctx, widgets::kCyan);
    if (first_) out.line({{"type", "spinner"}, {"rect", last_item_rect()}});

    widgets::add_mono_row_label(ctx, "12  fn visible_row_range(count: usize, top: f32, bottom: f32, h: f32)", text);
    widgets::draw_code_line(ctx, "$ cargo test --workspace", widgets::kGreen, true);
    // A run of 120 characters without a space, so it offers no word boundary to break at.
    widgets::draw_code_line(ctx, std::string(120, 'x'), text, false);

    // A connector: a short straight part, then the curve into the next row.
    const ImVec2 o = ImGui::GetCursorScreenPos();
    // With o as origin the line runs from (8, 0) straight down to (8, 10) and then curves to (30,
    // 24). The control point (8, 24) is below the start and level with the end, so the curve
    // leaves downwards and arrives sideways.
    std::vector<ImVec2> points{ImVec2(o.x + 8, o.y)};
    points.emplace_back(o.x + 8, o.y + 10);
    widgets::push_quadratic_curve(points, points.back(), ImVec2(o.x + 8, o.y + 24), ImVec2(o.x + 30, o.y + 24));
    ui::Painter::window().polyline(points, ui::Stroke{1.5f, widgets::kLavender});
    // Painting moves no layout cursor. This 40 x 28 item reserves the room of the connector, which
    // reaches 30 x 24, so the next widget does not land on it.
    ImGui::Dummy(ImVec2(40, 28));

    const ui::Color32 pulse = widgets::pulse_color(ctx, widgets::kAmber);
    // The position is taken before the Dummy, which moves the cursor on. The Dummy has the
    // swatch's size, so last_item_rect below gives the painted rectangle as long as no other item
    // comes between them.
    const ImVec2 s = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(40, 20));
    ui::Painter::window().rect_filled(ui::Rect{s.x, s.y, s.x + 40, s.y + 20}, ui::CornerRadii{},
                                      widgets::to_straight_alpha(pulse));
    if (first_) {
      // Time, factor and colour belong to the same frame, so the colour can be checked against the
      // factor. The colour is the pulse as computed, before to_straight_alpha converts it for the
      // fill.
      out.line({{"type", "pulse"},
                {"time", ctx.time()},
                {"k", widgets::pulse_factor(ctx.time())},
                {"color", color_json(pulse)},
                {"rect", last_item_rect()},
                {"background", color_json(ctx.visuals().panel_fill)}});
    }

    bool dismissed = false;
    widgets::draw_dismiss_button(ctx, dismissed);
    if (first_) out.line({{"type", "dismiss"}, {"rect", last_item_rect()}});
    // Outside the first-frame test, since a click can come in any frame.
    if (dismissed) out.line({{"type", "dismissed"}});

    ImGui::Dummy(ImVec2(0, 6));
    const widgets::KeyValueResponse kv = widgets::key_value_row(ctx, "Worktree", value_);
    if (first_) out.line({{"type", "key_value"}, {"row", transcript_rect_json(kv.row)}, {"copy", transcript_rect_json(kv.copy_button)}});
    // The size is that of the whole value in bytes, however much of it the row shows.
    if (kv.copied) out.line({{"type", "copied"}, {"bytes", value_.size()}});
    first_ = false;
  }

 private:
  std::string value_;
};

}  // namespace

void add_transcript_scenes(SceneRegistry& registry) {
  registry.add("transcript_chips", [](const SceneArgs& a) { return std::make_unique<ChipsScene>(a); });
  registry.add("transcript_rows", [](const SceneArgs& a) { return std::make_unique<RowsScene>(a); });
}

}  // namespace vessarin::probe
