// Scenes of the toolkit's second layer, each writing the geometry the GUI
// tests check against the window's picture:
// "regions": a side bar with the main window's range (resizable) and an
//   agent panel, as the main window frame sizes them, and the centre; a
//   "region" line per panel per frame.
// "layers": one or two modals (fixture "modals") and a button that opens a
//   popup; a line per close request and per popup closed outside.
// "list": a virtual list of 600 rows (fixture "rows") in a scroll area opened
//   at its end, and a text cut to 80 points; lines with the button and the cut.
// "frames": a framed box (margins 12/10, stroke 1, radius 6) holding a
//   right-to-left row of three buttons; lines with their rectangles.
// "icon": the icon glyph U+E164 painted centred in an outlined box.
#include <imgui.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

#include "scene.hpp"
#include "ui/fonts.hpp"
#include "ui/ids.hpp"
#include "ui/layers.hpp"
#include "ui/layout.hpp"
#include "ui/painter.hpp"
#include "ui/regions.hpp"
#include "ui/text_layout.hpp"
#include "ui/widgets.hpp"

namespace vessarin::probe {

namespace {

// The four numbers are the corners x0, y0, x1, y1, not a width and height. A brace list of plain
// numbers becomes a JSON array.
nlohmann::json rect_json(const ui::Rect& r) { return {r.x0, r.y0, r.x1, r.y1}; }

// Below the probe's strip.
constexpr float kTop = 28;

// The order of the show calls is the layout: the side bar takes its strip first, the agent panel
// takes from what is left, and the centre gets the rest. Swapping them changes every width
// reported.
class RegionsScene : public Scene {
 public:
  explicit RegionsScene(const SceneArgs&) {}
  void frame(ui::Context& ctx, Output& out) override {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ui::begin_regions(ctx, ui::Rect{vp->Pos.x, vp->Pos.y + kTop, vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y});
    const float avail = ui::available_width(ctx);
    // Holds back 360 points for whatever stands beside the side bar. With 800 points available the
    // limit is 440; at 1000 the 640 is cut to 520, and at 400 the 40 is raised to 120.
    const float side_max = ui::clamp_lower_wins(avail - 360, 120, 520);
    const auto side = ui::Panel::left("side_bar")
                          .default_size(300)
                          .size_range(std::min(120.0f, side_max), side_max)
                          .resizable(true)
                          .show(ctx, [] { ImGui::TextUnformatted("Side bar"); });
    // Read again because the side bar has taken its width by now. If 500 points remain, 500 - 360
    // = 140 lies under the lower limit, so agent_max becomes 380 and the panel's range shrinks to
    // the single width 380.
    const float avail2 = ui::available_width(ctx);
    const float agent_max = ui::clamp_lower_wins(avail2 - 360, 380, 1000);
    const auto agent = ui::Panel::right("agent_panel")
                           .default_size(380)
                           .size_range(380, agent_max)
                           .resizable(true)
                           .fill(ui::Color32::rgb(35, 35, 45))
                           .show(ctx, [] { ImGui::TextUnformatted("Agent"); });
    const ui::Rect centre = ui::CentralPanel{}.show(ctx, [] { ImGui::TextUnformatted("Centre"); });
    // The region lines are written on each frame, not only on changes, so a test can follow a drag
    // by frame number. Only the side bar's line carries "resizing".
    out.line({{"type", "region"}, {"id", "side_bar"}, {"frame", ctx.frame_number()}, {"rect", rect_json(side.rect)},
              {"size", side.size}, {"available", side.available_before}, {"resizing", side.resizing}});
    out.line({{"type", "region"}, {"id", "agent_panel"}, {"frame", ctx.frame_number()},
              {"rect", rect_json(agent.rect)}, {"size", agent.size}, {"available", agent.available_before}});
    out.line({{"type", "region"}, {"id", "centre"}, {"frame", ctx.frame_number()}, {"rect", rect_json(centre)}});
  }
};

// open_ lists the modals still up in drawing order, lower before upper. The reported flags turn
// state that lasts many frames into single lines of output.
class LayersScene : public Scene {
 public:
  // Any count above 2 still gives two modals, and 0 gives none, which leaves the button and its
  // popup alone on screen.
  explicit LayersScene(const SceneArgs& a) {
    const int n = a.fixture.value("modals", 1);
    if (n >= 1) open_.push_back("lower");
    if (n >= 2) open_.push_back("upper");
  }
  void frame(ui::Context& ctx, Output& out) override {
    // Taken before the button is submitted, because the button moves the layout cursor. The popup
    // is placed 36 points below this spot: 30 for the button's height and a gap of 6.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    if (ImGui::Button("Open menu", ImVec2(140, 30))) popup_open_ = true;
    // Must follow the button directly: last_item reads the rectangle of the most recent ImGui
    // item, so any item put in between would be measured instead.
    if (!reported_button_) {
      out.line({{"type", "item"}, {"id", "menu_button"}, {"rect", rect_json(last_item())}});
      reported_button_ = true;
    }
    const auto p = ui::popup(ctx, "menu", popup_open_, ImVec2(at.x, at.y + 36), [] {
      ImGui::Button("First entry", ImVec2(160, 26));
      ImGui::Button("Second entry", ImVec2(160, 26));
    });
    // Writes one line per opening rather than one per frame. The flag is cleared when the popup
    // reports that it closed, so opening the menu again is reported again.
    if (popup_open_ && !popup_reported_) {
      out.line({{"type", "popup"}, {"event", "open"}, {"rect", rect_json(p.rect)}});
      popup_reported_ = true;
    }
    if (p.closed) {
      out.line({{"type", "popup"}, {"event", "closed"}});
      popup_reported_ = false;
    }
    // The survivors are gathered in a new list because open_ is being walked by the loop and must
    // not be changed inside it. Their order is kept.
    std::vector<std::string> still;
    // The first modal is 420 by 252, the second 300 by 180, since the size drops by 120 after each
    // one. If only the upper one is left, it comes first and is drawn at 420.
    float size = 420;
    for (const auto& id : open_) {
      const auto r = ui::Modal(id).size(size, size * 0.6f).show(ctx, [&] { ImGui::Text("Modal %s", id.c_str()); });
      size -= 120;
      // The map creates the entry as false on first use, so an id is reported once, in the first
      // frame that draws it.
      if (!shown_[id]) {
        out.line({{"type", "modal"}, {"id", id}, {"event", "shown"}, {"rect", rect_json(r.rect)}});
        shown_[id] = true;
      }
      // An id that asked to close is not carried over, so it is not drawn in the next frame.
      // Whatever was not the escape key is written as "backdrop".
      if (r.close_requested) {
        out.line({{"type", "modal"}, {"id", id}, {"event", "close"}, {"by", r.escape ? "escape" : "backdrop"}});
      } else {
        still.push_back(id);
      }
    }
    open_ = std::move(still);
  }

 private:
  static ui::Rect last_item() {
    return ui::Rect{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
                    ImGui::GetItemRectMax().y};
  }
  std::vector<std::string> open_;
  std::map<std::string, bool> shown_;
  bool popup_open_ = false;
  bool popup_reported_ = false;
  bool reported_button_ = false;
};

// The cut text comes first and the list below it, and both lines are written on each frame, so the
// list's line follows the scrolling.
class ListScene : public Scene {
 public:
  explicit ListScene(const SceneArgs& a)
      : rows_(a.fixture.value("rows", 600)),
        cut_text_(a.fixture.value("text", std::string("The quick brown fox jumps over the lazy dog"))) {}
  void frame(ui::Context& ctx, Output& out) override {
    const ui::TextFormat f{15, ui::FontFamily::proportional(), ui::Color32::rgb(230, 230, 230)};
    // Cutting, measuring and painting share the one format f. A different size or font in one of
    // them would make the reported width disagree with the picture.
    const std::string cut = ui::cut_to_width(cut_text_, f, 80);
    const ui::Galley g = ui::layout_text(cut, f);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ui::paint_galley(ImGui::GetWindowDrawList(), at, g);
    // Painting into the draw list does not move ImGui's cursor, so this reserves the space.
    // Without it the list would start on top of the text.
    ImGui::Dummy(ImVec2(80, g.size.y));
    ui::ScrollAreaOptions o;
    o.height = 300;
    o.width = 400;
    o.initial_offset = 1e9f;  // opens at its end
    // Declared outside the scroll area's body, which fills it by reference, because the line below
    // needs the result after the body has ended.
    ui::VirtualListResponse list;
    const auto scroll = ui::scroll_area(ctx, "rows", o, [&] {
      // Indices start at 0 and labels at 1: with 600 rows the last index, 599, reads "Row 600".
      list = ui::virtual_list(ctx, "rows", rows_, 20, [](std::size_t i) { ImGui::Text("Row %zu", i + 1); });
    });
    out.line({{"type", "cut"}, {"text", cut}, {"width", g.size.x}, {"rect", {at.x, at.y, at.x + g.size.x, at.y + g.size.y}}});
    out.line({{"type", "list"},
              {"shown", list.shown},
              {"hidden", list.hidden},
              {"button", list.hidden ? ui::show_more_label(std::min(list.hidden, ui::kVirtualListCap)) : ""},
              {"button_rect", rect_json(list.show_more_rect)},
              {"offset", scroll.offset},
              {"content_height", scroll.content_height},
              {"viewport_height", scroll.viewport_height},
              {"first_drawn", list.first_drawn},
              {"end_drawn", list.end_drawn}});
  }

 private:
  std::size_t rows_;
  std::string cut_text_;
};

class FramesScene : public Scene {
 public:
  explicit FramesScene(const SceneArgs&) {}
  ui::Rgba clear_color() const override { return {0, 0, 0, 1}; }
  void frame(ui::Context& ctx, Output& out) override {
    // Both boxes stand at absolute screen positions, so their place does not depend on the cursor
    // the probe set for the scene.
    ImGui::SetCursorScreenPos(ImVec2(40, 80));
    // Filled in the order of submission: Cancel, Apply, Save. As the row runs from right to left,
    // the first rectangle is the rightmost one.
    std::vector<ui::Rect> buttons;
    const auto r = ui::Frame{}
                       .margins(ui::Margin::symmetric(12, 10))
                       .filled(ui::Color32::rgb(20, 90, 50))
                       .stroked({1, ui::Color32::rgb(240, 240, 240)})
                       .rounded(6)
                       .fixed_width(420)
                       .show([&] {
                         // The row lives only inside this body, so it is finished before the frame
                         // around it is closed.
                         ui::Row row(ctx, ui::text_id("frame_buttons"), ui::RowLayout::RightToLeft, 8);
                         for (const char* label : {"Cancel", "Apply", "Save"}) {
                           // The width has to be known before the button is drawn, since in a row
                           // filled from the right an item's left edge depends on it.
                           buttons.push_back(row.item(ui::measure_button(label), [&] { ImGui::Button(label); }));
                         }
                       });
    // A second box without a fixed width: content plus margins.
    ImGui::SetCursorScreenPos(ImVec2(40, 200));
    // Measured from the item itself instead of taken from the frame's answer, so tests can compare
    // the two. Content of 150 by 40 with margins 12/10 makes 174 by 60, not counting any allowance
    // for the stroke.
    ui::Rect content;
    const auto fitted = ui::Frame{}
                            .margins(ui::Margin::symmetric(12, 10))
                            .filled(ui::Color32::rgb(20, 90, 50))
                            .stroked({1, ui::Color32::rgb(240, 240, 240)})
                            .rounded(6)
                            .show([&] {
                              ImGui::Dummy(ImVec2(150, 40));
                              content = ui::Rect{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y,
                                                 ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y};
                            });
    nlohmann::json bs = nlohmann::json::array();
    for (const auto& b : buttons) bs.push_back(rect_json(b));
    out.line({{"type", "frame"}, {"id", "buttons"}, {"rect", rect_json(r.rect)}, {"content", rect_json(r.content)},
              {"buttons", bs}});
    out.line({{"type", "frame"}, {"id", "fitted"}, {"rect", rect_json(fitted.rect)}, {"content", rect_json(content)}});
  }
};

class IconScene : public Scene {
 public:
  // JSON has no hexadecimal numbers, so a fixture gives the code point in decimal: U+E164 is
  // 57700. It changes only the glyph in the box; the line of text below is fixed.
  explicit IconScene(const SceneArgs& a) : glyph_(a.fixture.value("glyph", 0xE164)) {}
  ui::Rgba clear_color() const override { return {0, 0, 0, 1}; }
  void frame(ui::Context&, Output& out) override {
    const ui::Painter p = ui::Painter::window();
    // 64 points square with its centre at (132, 132), the point the glyph is aligned to. The two
    // rectangles in the output should therefore share a centre.
    const ui::Rect box{100, 100, 164, 164};
    p.rect_stroke(box, {}, {1, ui::Color32::rgb(255, 0, 0)});
    const ui::Rect glyph = p.paint_icon_glyph(ImVec2(132, 132), ui::Align2::center_center(), static_cast<char32_t>(glyph_),
                                              ui::font_for(ui::FontFamily::named(ui::kIconFamily), 28), 28,
                                              ui::Color32::rgb(255, 255, 255));
    // The same glyph inside a line of text at a heading size and at a text size.
    const ui::TextSpan spans[] = {
        {"\xEE\x85\xA4  Chat", {22, ui::FontFamily::proportional(), ui::Color32::rgb(255, 255, 255)}},
    };
    const ui::Galley g = ui::layout_spans(spans);
    ui::paint_galley(ImGui::GetWindowDrawList(), ImVec2(220, 120), g);
    out.line({{"type", "icon"}, {"box", rect_json(box)}, {"glyph", rect_json(glyph)}, {"line_width", g.size.x}});
  }

 private:
  int glyph_;
};

}  // namespace

// The names are what --scene accepts. Each factory builds a fresh scene from the arguments when it
// is called, so registering costs no scene state.
void add_kit_scenes(SceneRegistry& registry) {
  registry.add("regions", [](const SceneArgs& a) { return std::make_unique<RegionsScene>(a); });
  registry.add("layers", [](const SceneArgs& a) { return std::make_unique<LayersScene>(a); });
  registry.add("list", [](const SceneArgs& a) { return std::make_unique<ListScene>(a); });
  registry.add("frames", [](const SceneArgs& a) { return std::make_unique<FramesScene>(a); });
  registry.add("icon", [](const SceneArgs& a) { return std::make_unique<IconScene>(a); });
}

}  // namespace vessarin::probe
