// The Performance dockable under a private Xvfb, through the probe scene
// "performance" (the real docks pass and panel over a stand-in seam, F9 as
// the toggle): with VESSARIN_PERF_TRACE unset nothing is drawn or sampled
// until the toggle; the toggle opens the docked panel, sets the recorder's
// gate and the badge reads "sampling (panel)"; after pointer moves the hot
// spans list the scene's scope; a click away closes the unpinned panel and
// sampling stays on. Every step waits for the frame that handled it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/probe_fixture.hpp"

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

  std::unique_ptr<ProbeProcess> p_;
  std::string win_;
};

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

}  // namespace
}  // namespace vessarin::app::testing
