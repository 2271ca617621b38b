// The Extensions dock under a private Xvfb, through the probe scene
// "extension_dock" (the real docks pass over a stand-in seam) with a copy of
// the Pulse sample placed as a dock view: its tab opens the panel (the view's
// texts in the frame report), the header's undock button floats it as a FAB,
// a drag of the FAB onto the seam docks it again, and a click elsewhere
// closes it. Every step waits for the frame that handled it.
#include <gtest/gtest.h>

#include "dockable_overlay/overlay_paint.hpp"
#include "extensions/folders.hpp"
#include "support/files.hpp"
#include "support/probe_fixture.hpp"
#include "support/window_test_support.hpp"

namespace vessarin::app::testing {
namespace {

class ExtensionDockGui : public ProbeFixture {
 protected:
  bool start() {
    // The Pulse sample with its view placed on the dock.
    std::string pulse(extensions::pulse_sample_manifest());
    const std::string icon = R"("icon": "heartbeat",)";
    const std::size_t at = pulse.find(icon);
    if (at == std::string::npos) return false;
    pulse.insert(at + icon.size(), R"( "placement": "dock",)");
    const stdfs::path root = home_.path() / "exts";
    vessarin::testing::write_text(root / "pulse" / "extension.json", pulse);
    const nlohmann::json fixture = {{"root", root.string()}};
    p_ = probe({"--scene", "extension_dock", "--fixture", fixture_file(fixture, "dock").string(), "--size",
                "1100x700", "--clock", "live", "--hold"});
    if (!p_ || !p_->wait_for_type("extension_dock", 20s)) return false;
    win_ = window_of(*p_);
    return !win_.empty() && xdo_->focus(win_);
  }
  bool wait_entry(const std::function<bool(const nlohmann::json&)>& pred) {
    return p_->wait_for(
        [&](const std::vector<ProbeProcess::Line>& ls) {
          for (const auto& l : ls)
            if (l.json.value("type", "") == "extension_dock" && !l.json["entries"].empty() &&
                pred(l.json["entries"][0]))
              return true;
          return false;
        },
        20s);
  }
  nlohmann::json entry() const {
    const auto lines = p_->of_type("extension_dock");
    return lines.empty() || lines.back().json["entries"].empty() ? nlohmann::json::object()
                                                                   : lines.back().json["entries"][0];
  }
  bool sees_text(const std::string& part) {
    return p_->frames()
        .wait_for([&](const ReportedFrame& f) { return f.all_text().find(part) != std::string::npos; }, 20s)
        .has_value();
  }

  std::string last_text() const {
    const std::optional<ReportedFrame> f = p_->frames().last();
    return f ? f->all_text() : std::string("(no frame)");
  }

  std::unique_ptr<ProbeProcess> p_;
  std::string win_;
};

ui::Rect rect_of(const nlohmann::json& j) {
  return ui::Rect{j[0].get<float>(), j[1].get<float>(), j[2].get<float>(), j[3].get<float>()};
}

// The centre of header button `index` (0 close, 1 lock, 2 dock) of `panel`.
std::pair<int, int> header_button(const ui::Rect& panel, int index) {
  const float side = (dockable_overlay::header_buttons_width() - 4) / 3;
  const float x0 = panel.x1 - 8 - dockable_overlay::header_buttons_width() + static_cast<float>(index) * (side + 2);
  return {static_cast<int>(x0 + side / 2), static_cast<int>(panel.y0 + 8 + side / 2)};
}

TEST_F(ExtensionDockGui, TheTabOpensThePanelItFloatsDocksAgainAndAClickAwayClosesIt) {
  ASSERT_TRUE(start()) << (p_ ? p_->stderr_text() : "");
  ASSERT_TRUE(wait_entry([](const nlohmann::json& e) { return e["handle"].is_array(); })) << probe_lines_text(*p_);
  EXPECT_EQ(entry()["attached"], true);
  EXPECT_EQ(entry()["open"], false);
  const ui::Rect handle = rect_of(entry()["handle"]);
  const int hx = static_cast<int>((handle.x0 + handle.x1) / 2), hy = static_cast<int>((handle.y0 + handle.y1) / 2);
  ASSERT_TRUE(xdo_->click(win_, hx, hy));
  ASSERT_TRUE(wait_entry([](const nlohmann::json& e) { return e["open"] == true && e["panel"].is_array(); }))
      << probe_lines_text(*p_);
  ASSERT_TRUE(sees_text("Open missions")) << last_text();
  // Pointer moves let the opening animation finish before the header is used.
  for (int i = 0; i < 15; ++i) ASSERT_TRUE(xdo_->pointer_to(win_, 100 + i * 4, 300));
  ASSERT_TRUE(wait_entry([](const nlohmann::json& e) {
    return e["panel"].is_array() && rect_of(e["panel"]).width() > 270;
  })) << probe_lines_text(*p_);

  const auto [dock_x, dock_y] = header_button(rect_of(entry()["panel"]), 2);
  ASSERT_TRUE(xdo_->click(win_, dock_x, dock_y));
  ASSERT_TRUE(wait_entry([](const nlohmann::json& e) {
    return e["attached"] == false && e["fab"].is_array() && e["open"] == true;
  })) << probe_lines_text(*p_);
  ASSERT_TRUE(sees_text("PUL")) << last_text();

  // Dragged onto the seam (its left edge, 720 in a 1100-point window) it docks, open.
  const ui::Rect fab = rect_of(entry()["fab"]);
  const int fx = static_cast<int>((fab.x0 + fab.x1) / 2), fy = static_cast<int>((fab.y0 + fab.y1) / 2);
  ASSERT_TRUE(xdo_->drag(win_, fx, fy, 720 - fx, 0, 12));
  ASSERT_TRUE(wait_entry([](const nlohmann::json& e) {
    return e["attached"] == true && e["open"] == true && e["handle"].is_array();
  })) << probe_lines_text(*p_);

  for (int i = 0; i < 15; ++i) ASSERT_TRUE(xdo_->pointer_to(win_, 100 + i * 4, 320));
  ASSERT_TRUE(xdo_->click(win_, 60, 650));
  ASSERT_TRUE(wait_entry([](const nlohmann::json& e) { return e["open"] == false; })) << probe_lines_text(*p_);
}

}  // namespace
}  // namespace vessarin::app::testing
