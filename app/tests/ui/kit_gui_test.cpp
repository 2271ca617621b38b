// The toolkit's second layer under a private Xvfb, through the probe scenes
// "regions", "layers", "list", "frames" and "icon": xdotool drags, clicks and
// keys, each handled by a frame before the next step, the texts drawn read
// from the frame report, and checks of the window's own PNG and of X grabs.
#include <gtest/gtest.h>

#include <cmath>

#include "support/probe_fixture.hpp"

namespace vessarin::app::testing {
namespace {

class KitGui : public ProbeFixture {
 protected:
  // Runs a scene for a few frames and loads its PNG.
  std::optional<ui::RgbaImage> shot(const std::string& scene, std::vector<std::string> extra,
                                    std::unique_ptr<ProbeProcess>& p) {
    const stdfs::path png = artifacts_dir() / (name() + "-" + scene + ".png");
    stdfs::remove(png);
    std::vector<std::string> args{"--scene", scene, "--frames", "4", "--png", png.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    p = probe(args);
    if (!p) return std::nullopt;
    EXPECT_TRUE(p->child().wait(40s)) << p->stderr_text();
    return Xvfb::load_png(png);
  }
};

// The last line of `type` whose "id" is `id`.
std::optional<nlohmann::json> last_of(const ProbeProcess& p, const std::string& type, const std::string& id) {
  std::optional<nlohmann::json> out;
  for (const auto& l : p.of_type(type))
    if (l.json.value("id", "") == id) out = l.json;
  return out;
}

float at(const nlohmann::json& rect, int i) { return rect.at(i).get<float>(); }

bool near(const Rgb& c, const Rgb& want, int tolerance = 6) {
  return std::abs(c.r - want.r) <= tolerance && std::abs(c.g - want.g) <= tolerance && std::abs(c.b - want.b) <= tolerance;
}

TEST_F(KitGui, ADragResizesThePanelAndTheWidthSurvivesLaterFrames) {
  auto p = probe({"--scene", "regions", "--size", "1000x700", "--hold"});
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->wait_for_type("region", 20s)) << p->stderr_text();
  const std::string win = window_of(*p);
  ASSERT_FALSE(win.empty());
  ASSERT_TRUE(xdo_->focus(win));
  auto side = last_of(*p, "region", "side_bar");
  ASSERT_TRUE(side);
  EXPECT_FLOAT_EQ(side->value("size", 0.0f), 300);
  const int edge = static_cast<int>(at(side->at("rect"), 2)) - 2;
  ASSERT_TRUE(xdo_->drag(win, edge, 300, 120, 0, 12));
  // The drag's frames end with the panel at the pointer: 298 + 120 = 418.
  ASSERT_TRUE(p->wait_for(
      [](const std::vector<ProbeProcess::Line>& ls) {
        for (const auto& l : ls)
          if (l.json.value("id", "") == "side_bar" && std::fabs(l.json.value("size", 0.0f) - 418) <= 2) return true;
        return false;
      },
      10s))
      << probe_lines_text(*p);
  // Later frames (the pointer moves elsewhere, each move seen by a frame,
  // whose lines come before its report) keep the width.
  ASSERT_TRUE(xdo_->pointer_to(win, 700, 500));
  ASSERT_TRUE(xdo_->pointer_to(win, 720, 520));
  side = last_of(*p, "region", "side_bar");
  ASSERT_TRUE(side);
  const float width = side->value("size", 0.0f);
  EXPECT_NEAR(width, 418, 2) << probe_lines_text(*p);
  EXPECT_FALSE(side->value("resizing", true));
  // The separator is drawn at the panel's new inner edge in the window itself.
  auto img = grab_window(x_->display(), win, name() + "-after-drag.png");
  ASSERT_TRUE(img);
  const int sep = static_cast<int>(std::lround(width)) - 1;
  EXPECT_GT(share_of_colour(*img, sep, 100, sep + 1, 650, Rgb{60, 60, 60}, 4), 0.9);
  EXPECT_LT(share_of_colour(*img, 300 - 1, 100, 300, 650, Rgb{60, 60, 60}, 4), 0.1);
  p->command("close");
  ASSERT_TRUE(p->child().wait(15s));
}

TEST_F(KitGui, OnA300PointWindowTheRangesKeepTheirLowerBounds) {
  std::unique_ptr<ProbeProcess> p;
  auto img = shot("regions", {"--size", "300x200"}, p);
  ASSERT_TRUE(img) << (p ? p->stderr_text() : "");
  auto side = last_of(*p, "region", "side_bar");
  auto agent = last_of(*p, "region", "agent_panel");
  ASSERT_TRUE(side && agent) << probe_lines_text(*p);
  EXPECT_FLOAT_EQ(side->value("size", 0.0f), 120);
  EXPECT_FLOAT_EQ(agent->value("size", 0.0f), 380);
  // The side bar's separator stands at x = 119.
  EXPECT_GT(share_of_colour(*img, 119, 60, 120, 190, Rgb{60, 60, 60}, 4), 0.9);
}

TEST_F(KitGui, EscapeAndABackdropClickCloseTheModal) {
  for (const std::string how : {"escape", "backdrop"}) {
    auto p = probe({"--scene", "layers", "--hold"});
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->wait_for_type("modal", 20s)) << p->stderr_text();
    const std::string win = window_of(*p);
    ASSERT_TRUE(xdo_->focus(win));
    if (how == "escape") {
      ASSERT_TRUE(xdo_->key("Escape"));
    } else {
      ASSERT_TRUE(xdo_->click(win, 60, 560));
    }
    ASSERT_TRUE(p->wait_for(
        [&](const std::vector<ProbeProcess::Line>& ls) {
          for (const auto& l : ls)
            if (l.json.value("event", "") == "close" && l.json.value("by", "") == how) return true;
          return false;
        },
        10s))
        << how << probe_lines_text(*p);
    p->command("close");
    ASSERT_TRUE(p->child().wait(15s));
  }
}

TEST_F(KitGui, AModalUnderAnotherIgnoresEscape) {
  auto p = probe({"--scene", "layers", "--hold", "--fixture", [&] {
                    const stdfs::path f = home_.path() / "two.json";
                    (void)fs::write_file_atomic(f, R"({"modals": 2})");
                    return f.string();
                  }()});
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->wait_for_type("modal", 20s, 2)) << p->stderr_text();
  const std::string win = window_of(*p);
  ASSERT_TRUE(xdo_->focus(win));
  ASSERT_TRUE(xdo_->key("Escape"));
  ASSERT_TRUE(p->wait_for(
      [](const std::vector<ProbeProcess::Line>& ls) {
        for (const auto& l : ls)
          if (l.json.value("event", "") == "close") return true;
        return false;
      },
      10s))
      << probe_lines_text(*p);
  // The Escape's key down and up were handled by frames; one more frame
  // (a pointer move) would show a close that came late.
  ASSERT_TRUE(xdo_->pointer_to(win, 700, 20));
  std::vector<std::string> closed;
  for (const auto& l : p->of_type("modal"))
    if (l.json.value("event", "") == "close") closed.push_back(l.json.value("id", ""));
  ASSERT_EQ(closed, std::vector<std::string>{"upper"}) << probe_lines_text(*p);
  // The lower one is the topmost now: the next Escape closes it.
  ASSERT_TRUE(xdo_->key("Escape"));
  ASSERT_TRUE(p->wait_for(
      [](const std::vector<ProbeProcess::Line>& ls) {
        for (const auto& l : ls)
          if (l.json.value("event", "") == "close" && l.json.value("id", "") == "lower") return true;
        return false;
      },
      10s))
      << probe_lines_text(*p);
  p->command("close");
  ASSERT_TRUE(p->child().wait(15s));
}

TEST_F(KitGui, AnOutsideClickClosesThePopup) {
  const stdfs::path f = home_.path() / "none.json";
  ASSERT_TRUE(fs::write_file_atomic(f, R"({"modals": 0})").ok());
  auto p = probe({"--scene", "layers", "--hold", "--fixture", f.string()});
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->wait_for_type("item", 20s)) << p->stderr_text();
  const std::string win = window_of(*p);
  ASSERT_TRUE(xdo_->focus(win));
  const auto rect = p->of_type("item").at(0).json.at("rect");
  ASSERT_TRUE(xdo_->click(win, static_cast<int>((at(rect, 0) + at(rect, 2)) / 2),
                          static_cast<int>((at(rect, 1) + at(rect, 3)) / 2)));
  ASSERT_TRUE(p->wait_for_type("popup", 10s)) << probe_lines_text(*p);
  const auto popup_rect = p->of_type("popup").at(0).json.at("rect");
  // A click inside keeps it over the frames that handled the click and one
  // more (a pointer move); a click outside closes it.
  ASSERT_TRUE(xdo_->click(win, static_cast<int>(at(popup_rect, 0) + 20), static_cast<int>(at(popup_rect, 1) + 15)));
  ASSERT_TRUE(xdo_->pointer_to(win, static_cast<int>(at(popup_rect, 0) + 24), static_cast<int>(at(popup_rect, 1) + 18)));
  for (const auto& l : p->of_type("popup")) EXPECT_NE(l.json.value("event", ""), "closed") << probe_lines_text(*p);
  ASSERT_TRUE(xdo_->click(win, 600, 500));
  ASSERT_TRUE(p->wait_for(
      [](const std::vector<ProbeProcess::Line>& ls) {
        for (const auto& l : ls)
          if (l.json.value("event", "") == "closed") return true;
        return false;
      },
      10s))
      << probe_lines_text(*p);
  p->command("close");
  ASSERT_TRUE(p->child().wait(15s));
}

TEST_F(KitGui, SixHundredRowsEndInShowOneHundredMoreAndACutTextEndsInAnEllipsis) {
  std::unique_ptr<ProbeProcess> p;
  auto img = shot("list", {}, p);
  ASSERT_TRUE(img) << (p ? p->stderr_text() : "");
  const auto list = p->of_type("list").back().json;
  EXPECT_EQ(list.value("button", ""), "Show 100 more");
  EXPECT_EQ(list.value("shown", 0), 500);
  EXPECT_EQ(list.value("end_drawn", 0), 500);
  EXPECT_LT(list.value("end_drawn", 0) - list.value("first_drawn", 0), 30);  // only the rows in view
  // The button draws its label, and the cut text its ellipsis, in their
  // rectangles (the frame report of the last frame).
  const auto drawn = p->frames().last();
  ASSERT_TRUE(drawn);
  const auto rect_of = [](const nlohmann::json& r) { return ui::Rect{at(r, 0), at(r, 1), at(r, 2), at(r, 3)}; };
  EXPECT_EQ(drawn->text_in(rect_of(list.at("button_rect"))), "Show 100 more") << drawn->all_text();
  const auto cut = p->of_type("cut").back().json;
  const std::string cut_text = cut.value("text", "");
  ASSERT_GE(cut_text.size(), 3u);
  EXPECT_EQ(cut_text.substr(cut_text.size() - 3), "\u2026");
  EXPECT_LE(cut.value("width", 999.0f), 80);
  const auto r = cut.at("rect");
  EXPECT_EQ(drawn->text_in(rect_of(r)), cut_text) << drawn->all_text();
  // Nothing of the text is painted past 80 points from its start.
  int lit_past = 0;
  for (int y = static_cast<int>(at(r, 1)); y < static_cast<int>(at(r, 3)); ++y)
    for (int x = static_cast<int>(at(r, 0)) + 81; x < static_cast<int>(at(r, 0)) + 200; ++x)
      lit_past += pixel(*img, x, y).r > 120;
  EXPECT_EQ(lit_past, 0);
}

TEST_F(KitGui, ARightToLeftRowEndsAtTheFrameMarginAndTheFrameMeasuresItsMargins) {
  std::unique_ptr<ProbeProcess> p;
  auto img = shot("frames", {}, p);
  ASSERT_TRUE(img) << (p ? p->stderr_text() : "");
  const Rgb stroke{240, 240, 240}, fill{20, 90, 50}, black{0, 0, 0}, button{60, 60, 60};
  for (const char* id : {"buttons", "fitted"}) {
    const auto f = last_of(*p, "frame", id);
    ASSERT_TRUE(f) << probe_lines_text(*p);
    const auto r = f->at("rect");
    const int x0 = static_cast<int>(at(r, 0)), y0 = static_cast<int>(at(r, 1));
    const int x1 = static_cast<int>(at(r, 2)), y1 = static_cast<int>(at(r, 3));
    const int my = (y0 + y1) / 2, mx = (x0 + x1) / 2;
    // Stroke on the outermost pixels, nothing outside, fill inside the stroke.
    EXPECT_TRUE(near(pixel(*img, x0, my), stroke)) << id << pixel(*img, x0, my);
    EXPECT_TRUE(near(pixel(*img, x1 - 1, my), stroke)) << id << pixel(*img, x1 - 1, my);
    EXPECT_TRUE(near(pixel(*img, mx, y0), stroke)) << id << pixel(*img, mx, y0);
    EXPECT_TRUE(near(pixel(*img, mx, y1 - 1), stroke)) << id << pixel(*img, mx, y1 - 1);
    EXPECT_EQ(pixel(*img, x0 - 1, my), black) << id;
    EXPECT_EQ(pixel(*img, x1, my), black) << id;
    EXPECT_EQ(pixel(*img, mx, y0 - 1), black) << id;
    EXPECT_EQ(pixel(*img, mx, y1), black) << id;
    EXPECT_TRUE(near(pixel(*img, x0 + 2, y0 + 6), fill)) << id << pixel(*img, x0 + 2, y0 + 6);
    // Radius 6: the very corner is not painted, six points along the edge is.
    EXPECT_FALSE(near(pixel(*img, x0, y0), stroke, 60)) << id << pixel(*img, x0, y0);
    EXPECT_TRUE(near(pixel(*img, x0 + 6, y0), stroke)) << id;
  }
  // The fitted box is its content plus 12 left and right and 10 above and below.
  const auto fitted = last_of(*p, "frame", "fitted");
  const auto fr = fitted->at("rect");
  const auto fc = fitted->at("content");
  EXPECT_FLOAT_EQ(at(fr, 2) - at(fr, 0), at(fc, 2) - at(fc, 0) + 24);
  EXPECT_FLOAT_EQ(at(fr, 3) - at(fr, 1), at(fc, 3) - at(fc, 1) + 20);
  EXPECT_FLOAT_EQ(at(fr, 2) - at(fr, 0), 174);
  EXPECT_FLOAT_EQ(at(fr, 3) - at(fr, 1), 60);
  // The row's first button ends at the frame's right edge minus its 12-point margin.
  const auto framed = last_of(*p, "frame", "buttons");
  const auto buttons = framed->at("buttons");
  ASSERT_EQ(buttons.size(), 3u);
  const int right = static_cast<int>(at(framed->at("rect"), 2)) - 12;
  EXPECT_FLOAT_EQ(at(buttons[0], 2), right);
  EXPECT_LT(at(buttons[1], 2), at(buttons[0], 0));
  EXPECT_LT(at(buttons[2], 2), at(buttons[1], 0));
  const int by = static_cast<int>((at(buttons[0], 1) + at(buttons[0], 3)) / 2);
  EXPECT_TRUE(near(pixel(*img, right - 2, by), button)) << pixel(*img, right - 2, by);
  EXPECT_TRUE(near(pixel(*img, right + 2, by), fill)) << pixel(*img, right + 2, by);
  EXPECT_TRUE(near(pixel(*img, right + 10, by), fill)) << pixel(*img, right + 10, by);
}

TEST_F(KitGui, TheIconGlyphPaintsInsideItsBox) {
  std::unique_ptr<ProbeProcess> p;
  auto img = shot("icon", {}, p);
  ASSERT_TRUE(img) << (p ? p->stderr_text() : "");
  const auto line = p->of_type("icon").back().json;
  const auto box = line.at("box");
  const auto glyph = line.at("glyph");
  EXPECT_GT(at(glyph, 2) - at(glyph, 0), 10);
  int inside = 0, outside = 0;
  for (int y = static_cast<int>(at(box, 1)) + 1; y < static_cast<int>(at(box, 3)) - 1; ++y)
    for (int x = static_cast<int>(at(box, 0)) + 1; x < static_cast<int>(at(box, 2)) - 1; ++x) {
      const Rgb c = pixel(*img, x, y);
      if (c.r < 100 || c.g < 100) continue;  // dark, or the red outline
      const bool in_glyph = x >= at(glyph, 0) && x < at(glyph, 2) && y >= at(glyph, 1) && y < at(glyph, 3);
      (in_glyph ? inside : outside) += 1;
    }
  EXPECT_GT(inside, 20);
  EXPECT_EQ(outside, 0);
  // In a heading line the icon comes from the icon family: more than a fallback box is lit.
  int lit = 0;
  for (int y = 120; y < 145; ++y)
    for (int x = 220; x < 244; ++x) lit += pixel(*img, x, y).r > 150;
  EXPECT_GT(lit, 20);
}

}  // namespace
}  // namespace vessarin::app::testing
