// The Extensions manager's controls under a private Xvfb, through the probe
// scene "extensions_manager": each button of the row reports its one
// request, a switch reports the flipped state and shows it, and a row's
// Share and Uninstall report that extension's id. Every click waits for the
// frame that handled it.
#include <gtest/gtest.h>

#include "support/probe_fixture.hpp"
#include "support/window_test_support.hpp"

namespace vessarin::app::testing {
namespace {

class ExtensionsManagerGui : public ProbeFixture {
 protected:
  bool start() {
    const nlohmann::json fixture = {
        {"extensions", {{{"id", "dev.t.a"}, {"name", "Alpha"}, {"enabled", true}},
                        {{"id", "dev.t.b"}, {"name", "Beta"}, {"enabled", false}}}}};
    p_ = probe({"--scene", "extensions_manager", "--fixture", fixture_file(fixture, "manager").string(), "--size",
                "900x500", "--hold"});
    if (!p_ || !p_->frames().wait_for_next()) return false;
    win_ = window_of(*p_);
    return !win_.empty() && xdo_->focus(win_);
  }
  // The first drawn text holding `part` (its `nth` match, top to bottom).
  std::optional<ui::Rect> text_rect(const std::string& part, std::size_t nth = 0) {
    std::optional<ui::Rect> found;
    (void)p_->frames().wait_for([&](const ReportedFrame& f) {
      std::size_t seen = 0;
      for (const ReportedText& t : f.texts) {
        if (t.text.find(part) == std::string::npos) continue;
        if (seen++ == nth) {
          found = t.rect;
          return true;
        }
      }
      return false;
    }, 20s);
    return found;
  }
  bool click_text(const std::string& part, std::size_t nth = 0) {
    const std::optional<ui::Rect> r = text_rect(part, nth);
    return r && xdo_->click(win_, static_cast<int>((r->x0 + r->x1) / 2), static_cast<int>((r->y0 + r->y1) / 2));
  }
  // The last "requests" line.
  nlohmann::json last_requests() {
    const auto lines = p_->of_type("requests");
    return lines.empty() ? nlohmann::json::object() : lines.back().json;
  }
  bool wait_requests(std::size_t count) { return p_->wait_for_type("requests", 20s, count); }

  std::unique_ptr<ProbeProcess> p_;
  std::string win_;
};

TEST_F(ExtensionsManagerGui, EachControlReportsItsOneRequest) {
  ASSERT_TRUE(start()) << (p_ ? p_->stderr_text() : "");
  const std::pair<const char*, const char*> buttons[] = {
      {"Reload", "rescan"},   {"Folder", "folder"},           {"New", "new"},
      {"Samples", "samples"}, {"Install zip", "install_zip"}};
  std::size_t count = 0;
  for (const auto& [label, word] : buttons) {
    ASSERT_TRUE(click_text(label)) << label;
    ASSERT_TRUE(wait_requests(++count)) << label << probe_lines_text(*p_);
    EXPECT_EQ(last_requests()["buttons"], nlohmann::json::array({word})) << label;
  }
  ASSERT_TRUE(click_text("Share", 1));
  ASSERT_TRUE(wait_requests(++count)) << probe_lines_text(*p_);
  EXPECT_EQ(last_requests()["share"], nlohmann::json::array({"dev.t.b"}));
  ASSERT_TRUE(click_text("Uninstall", 0));
  ASSERT_TRUE(wait_requests(++count)) << probe_lines_text(*p_);
  EXPECT_EQ(last_requests()["uninstall"], nlohmann::json::array({"dev.t.a"}));
  // The switch sits right of the name.
  const std::optional<ui::Rect> name = text_rect("Alpha");
  ASSERT_TRUE(name);
  ASSERT_TRUE(xdo_->click(win_, static_cast<int>(name->x1 + 20), static_cast<int>((name->y0 + name->y1) / 2)));
  ASSERT_TRUE(wait_requests(++count)) << probe_lines_text(*p_);
  EXPECT_EQ(last_requests()["toggles"], (nlohmann::json::array({{{"id", "dev.t.a"}, {"enabled", false}}})));
  ASSERT_TRUE(xdo_->click(win_, static_cast<int>(name->x1 + 20), static_cast<int>((name->y0 + name->y1) / 2)));
  ASSERT_TRUE(wait_requests(++count)) << probe_lines_text(*p_);
  EXPECT_EQ(last_requests()["toggles"], (nlohmann::json::array({{{"id", "dev.t.a"}, {"enabled", true}}})));
}

}  // namespace
}  // namespace vessarin::app::testing
