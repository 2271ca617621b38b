// The Performance dockable under a private Xvfb, through the probe scene
// "performance" (the real docks pass and panel over a stand-in seam, F9 as
// the toggle): with VESSARIN_PERF_TRACE unset nothing is drawn or sampled
// until the toggle; the toggle opens the docked panel, sets the recorder's
// gate and the badge reads "sampling (panel)"; after pointer moves the hot
// spans list the scene's scope; a click away closes the unpinned panel and
// sampling stays on. The badge is read back with tesseract, "Copy report"
// with xclip; pinned, the panel stays open on a click away; undocked and its
// PERF button dropped on the seam, it docks again and settings.json says so.
// Every step waits for the frame that handled it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "dockable_overlay/overlay_paint.hpp"
#include "platform/process.hpp"
#include "support/probe_fixture.hpp"
#include "support/window_test_support.hpp"

namespace vessarin::app::testing {
namespace {

class PerformanceDockGui : public ProbeFixture {
 protected:
  bool start() {
    // The panel-gated mode: the probe inherits this process's environment.
    ::unsetenv("VESSARIN_PERF_TRACE");
    p_ = probe({"--scene", "performance", "--size", "1100x700", "--clock", "live", "--hold"});
    if (!p_ || !p_->wait_for_type("performance", 20s)) return false;
    win_ = window_of(*p_);
    return !win_.empty() && xdo_->focus(win_);
  }
  bool wait_line(const std::function<bool(const nlohmann::json&)>& pred) {
    return p_->wait_for(
        [&](const std::vector<ProbeProcess::Line>& ls) {
          for (const auto& l : ls)
            if (l.json.value("type", "") == "performance" && pred(l.json)) return true;
          return false;
        },
        20s);
  }
  nlohmann::json last() const {
    const auto lines = p_->of_type("performance");
    return lines.empty() ? nlohmann::json::object() : lines.back().json;
  }

  // The first drawn text that holds `part`, waited for.
  std::optional<ReportedText> text_with(const std::string& part) {
    std::optional<ReportedText> found;
    (void)p_->frames().wait_for([&](const ReportedFrame& f) {
      last_texts_ = f.all_text();
      for (const ReportedText& t : f.texts) {
        if (t.text.find(part) != std::string::npos) {
          found = t;
          return true;
        }
      }
      return false;
    }, 20s);
    return found;
  }
  bool click_centre(const ui::Rect& r) {
    return xdo_->click(win_, static_cast<int>((r.x0 + r.x1) / 2), static_cast<int>((r.y0 + r.y1) / 2));
  }
  // What jq's `filter` reads in the probe's settings.json.
  std::string settings_jq(const std::string& filter) const {
    platform::ProcessSpec spec;
    spec.argv = {"jq", "-c", filter, (home_.path() / ".config" / "vessarin" / "settings.json").string()};
    auto r = platform::run_process(spec);
    return r && r->success() ? r->stdout_text : "";
  }

  // F9, then pointer moves until the hot spans list the scene's scope (the
  // panel has finished opening by then).
  bool open_and_settle();

  std::unique_ptr<ProbeProcess> p_;
  std::string win_;
  std::string last_texts_;
};

ui::Rect perf_rect(const nlohmann::json& j) {
  return ui::Rect{j[0].get<float>(), j[1].get<float>(), j[2].get<float>(), j[3].get<float>()};
}

bool lists_span(const nlohmann::json& j, const std::string& name) {
  for (const auto& s : j["spans"])
    if (s == name) return true;
  return false;
}

TEST_F(PerformanceDockGui, TheToggleStartsSamplingAndTheHotSpansListTheScope) {
  ASSERT_TRUE(start()) << (p_ ? p_->stderr_text() : "");
  const nlohmann::json first = last();
  EXPECT_EQ(first["shown"], false);
  EXPECT_EQ(first["ui_active"], false);
  EXPECT_EQ(first["sampling"], false);
  EXPECT_TRUE(first["handle"].is_null());
  EXPECT_TRUE(first["panel"].is_null());

  ASSERT_TRUE(xdo_->key("F9"));
  ASSERT_TRUE(wait_line([](const nlohmann::json& j) {
    return j["open"] == true && j["ui_active"] == true && j["sampling"] == true && j["panel"].is_array();
  })) << probe_lines_text(*p_);
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(xdo_->pointer_to(win_, 100 + i * 5, 300));
  ASSERT_TRUE(wait_line([](const nlohmann::json& j) {
    return j["badge"] == "sampling (panel)" && lists_span(j, "probe.performance.frame");
  })) << probe_lines_text(*p_);

  // A click far from the panel and its handle closes it; the gate stays on.
  ASSERT_TRUE(xdo_->click(win_, 60, 600));
  ASSERT_TRUE(wait_line([](const nlohmann::json& j) {
    return j["open"] == false && j["shown"] == true && j["ui_active"] == true && j["handle"].is_array();
  })) << probe_lines_text(*p_);
}

bool PerformanceDockGui::open_and_settle() {
  if (!xdo_->key("F9")) return false;
  if (!wait_line([](const nlohmann::json& j) { return j["open"] == true && j["panel"].is_array(); })) return false;
  for (int i = 0; i < 20; ++i) {
    if (!xdo_->pointer_to(win_, 100 + i * 5, 300)) return false;
  }
  return wait_line([](const nlohmann::json& j) { return lists_span(j, "probe.performance.frame"); });
}

// The centre of header button `index` (0 close, 1 pin, 2 dock) of the panel
// `panel`: the row of three square buttons ends 8 points inside its right
// edge, 8 points below its top.
std::pair<int, int> perf_header_button(const ui::Rect& panel, int index) {
  const float side = (dockable_overlay::header_buttons_width() - 4) / 3;
  const float x0 = panel.x1 - 8 - dockable_overlay::header_buttons_width() + static_cast<float>(index) * (side + 2);
  return {static_cast<int>(x0 + side / 2), static_cast<int>(panel.y0 + 8 + side / 2)};
}

TEST_F(PerformanceDockGui, TheBadgeReadsBackTheReportCopiesAndThePinnedPanelStaysOpen) {
  REQUIRE_PEER("tesseract");
  REQUIRE_PEER("xclip");
  ASSERT_TRUE(start()) << (p_ ? p_->stderr_text() : "");
  ASSERT_TRUE(open_and_settle()) << probe_lines_text(*p_);
  const auto badge = text_with("sampling (panel)");
  ASSERT_TRUE(badge) << probe_lines_text(*p_);
  std::string read;
  EXPECT_TRUE(eventually([&] {
    const auto shot = grab_window(x_->display(), win_, name() + "-badge.png");
    if (!shot) return false;
    read = app::testing::read_text(*shot, static_cast<int>(badge->rect.x0) - 4, static_cast<int>(badge->rect.y0) - 4,
                     static_cast<int>(badge->rect.width()) + 8, static_cast<int>(badge->rect.height()) + 8,
                     name() + "-badge")
               .value_or("");
    return read.find("sampling") != std::string::npos;
  }, 30s)) << "tesseract read \"" << read << "\"";

  const auto copy = text_with("Copy report");
  ASSERT_TRUE(copy) << last_texts_;
  ASSERT_TRUE(click_centre(copy->rect));
  std::optional<std::string> clip;
  EXPECT_TRUE(eventually([&] {
    clip = run_on_display(x_->display(), {"xclip", "-o", "-selection", "clipboard"});
    return clip && clip->rfind("Vessarin performance\nbuild optimized\n", 0) == 0;
  }, 30s)) << clip.value_or("(no clipboard)");

  // Pinned, a click away leaves it open.
  const auto [pin_x, pin_y] = perf_header_button(perf_rect(last()["panel"]), 1);
  ASSERT_TRUE(xdo_->click(win_, pin_x, pin_y));
  ASSERT_TRUE(wait_line([](const nlohmann::json& j) { return j["locked"] == true; })) << probe_lines_text(*p_);
  ASSERT_TRUE(xdo_->click(win_, 60, 600));
  ASSERT_TRUE(p_->frames().wait_for_next());
  EXPECT_EQ(last()["open"], true);
}

TEST_F(PerformanceDockGui, UndockedItsButtonDroppedOnTheSeamDocksItAgain) {
  REQUIRE_PEER("jq");
  ASSERT_TRUE(start()) << (p_ ? p_->stderr_text() : "");
  ASSERT_TRUE(open_and_settle()) << probe_lines_text(*p_);
  const ui::Rect handle = perf_rect(last()["handle"]);
  const auto [dock_x, dock_y] = perf_header_button(perf_rect(last()["panel"]), 2);
  ASSERT_TRUE(xdo_->click(win_, dock_x, dock_y));
  // The next frame's docks pass floats it: the button 78 points left of the
  // handle and 15 above the attach height, the panel open beside it.
  ASSERT_TRUE(wait_line([](const nlohmann::json& j) {
    return j["attached"] == false && j["fab"].is_array() && j["open"] == true;
  })) << probe_lines_text(*p_);
  const ui::Rect fab = perf_rect(last()["fab"]);
  EXPECT_FLOAT_EQ(fab.x0, handle.x0 - 78);
  EXPECT_NEAR(fab.width(), 68, 1e-3);
  EXPECT_NEAR(fab.height(), 30, 1e-3);
  // The settings' writer job stores it a little after that frame.
  EXPECT_TRUE(eventually([&] { return settings_jq(".performance_attached") == "false\n"; }, 30s));

  // Dragged onto the seam (its left edge, 720 in a 1100-point window) it docks.
  const int fx = static_cast<int>((fab.x0 + fab.x1) / 2), fy = static_cast<int>((fab.y0 + fab.y1) / 2);
  ASSERT_TRUE(xdo_->drag(win_, fx, fy, 720 - fx, 0, 12));
  ASSERT_TRUE(wait_line([](const nlohmann::json& j) {
    return j["attached"] == true && j["open"] == true && j["handle"].is_array();
  })) << probe_lines_text(*p_);
  EXPECT_TRUE(eventually([&] { return settings_jq(".performance_attached") == "true\n"; }, 30s));
}

}  // namespace
}  // namespace vessarin::app::testing
