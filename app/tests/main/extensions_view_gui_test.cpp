// The side bar's Extensions view in the real program under a private Xvfb,
// read from its frame report: the activity bar's Extensions item opens the
// view on its empty state, Samples installs Hello and Pulse into the project
// (their cards, Hello's status-bar chip and the two views' activity items
// appear), Pulse's activity item opens its view with the workspace's name
// and branch, and switching Hello off takes its chip and its item away.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "extension_widgets/widget_lookups.hpp"
#include "git/base/git_test_repo.hpp"
#include "main/shell/shell_state.hpp"
#include "main/sidebar/activity_button.hpp"
#include "support/side_bar_window.hpp"
#include "util/text.hpp"

namespace vessarin::app::testing {
namespace extensions_view_gui_test {

std::string glyph(char32_t c) {
  std::string s;
  text::append_utf8(s, c);
  return s;
}

class ExtensionsViewGui : public SideBarWindowTest {
 protected:
  ExtensionsViewGui() : SideBarWindowTest("extensions-view-gui-home") {}
  void SetUp() override {
    REQUIRE_PEER("git");
    SideBarWindowTest::SetUp();
  }
  // An activity bar item, known by its glyph.
  static std::function<bool(const ReportedText&)> activity(char32_t icon) {
    return [g = glyph(icon)](const ReportedText& t) { return t.text == g && t.rect.x1 < kActivityBarWidth; };
  }
  // A text of the side bar (right of the activity bar).
  static std::function<bool(const ReportedText&)> side(std::string text) {
    return [text = std::move(text)](const ReportedText& t) {
      return t.text.find(text) != std::string::npos && t.rect.x0 > kActivityBarWidth && t.rect.x1 < 700;
    };
  }
  static bool has(const ReportedFrame& f, const std::function<bool(const ReportedText&)>& pick) {
    for (const ReportedText& t : f.texts)
      if (pick(t)) return true;
    return false;
  }
  // Hello's chip: its word on the status bar.
  static bool chip(const ReportedFrame& f, float height) {
    for (const ReportedText& t : f.texts)
      if (t.text.find("Hello") != std::string::npos && t.rect.y0 > height - kStatusBarHeight - 2) return true;
    return false;
  }
  // `value` drawn right under `label` in the side bar (a view's fact tile).
  static bool tile_with(const ReportedFrame& f, const std::string& label, const std::string& value) {
    for (const ReportedText& l : f.texts) {
      if (l.text.find(label) == std::string::npos || l.rect.x0 < kActivityBarWidth) continue;
      for (const ReportedText& v : f.texts) {
        if (v.text.find(value) != std::string::npos && std::abs(v.rect.x0 - l.rect.x0) < 12 &&
            v.rect.y0 >= l.rect.y1 - 2 && v.rect.y0 < l.rect.y1 + 16)
          return true;
      }
    }
    return false;
  }
  // Every text with its rectangle, for a failure's message.
  std::string last_rects() const {
    const std::optional<ReportedFrame> f = watch_.last();
    std::string out;
    if (f)
      for (const ReportedText& t : f->texts)
        out += t.text + " @" + std::to_string(int(t.rect.x0)) + "," + std::to_string(int(t.rect.y0)) + "-" +
               std::to_string(int(t.rect.y1)) + "\n";
    return out;
  }
  std::string last_text() const {
    const std::optional<ReportedFrame> f = watch_.last();
    return f ? f->all_text() : std::string("(no frame)");
  }
};

TEST_F(ExtensionsViewGui, SamplesGiveCardsAChipAndViewsThatOpenFromTheActivityBar) {
  git::testing::isolate_git_config();
  git::testing::git_ok(home_.path(), {"init", "-q", "-b", "trunk", proj().string()});
  ASSERT_NO_FATAL_FAILURE(start_on_project());
  const auto first = watch_.wait_for([](const ReportedFrame& f) { return !f.texts.empty(); });
  ASSERT_TRUE(first);
  float height = 0;
  for (const ReportedText& t : first->texts) height = std::max(height, t.rect.y1);

  ASSERT_TRUE(click_when(activity(activity_item_icon(SidebarView::Extensions)), "the Extensions item"));
  ASSERT_TRUE(watch_.wait_for(shows("No extensions installed"))) << last_text();
  ASSERT_TRUE(click_when(side("Samples"), "Samples"));
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) {
    return has(f, side("Hello Vessarin")) && has(f, side("Status bar: Hello")) && has(f, side("Pulse")) &&
           has(f, side("Status bar: missions.summary"));
  })) << last_text();
  const char32_t hello_icon = extension_widgets::named_icon_glyph("lightning");
  const char32_t pulse_icon = extension_widgets::named_icon_glyph("heartbeat");
  ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) {
    return chip(f, height) && has(f, activity(hello_icon)) && has(f, activity(pulse_icon));
  })) << last_text();

  // Pulse from its activity item: the workspace's name and its branch.
  ASSERT_TRUE(click_when(activity(pulse_icon), "Pulse's item"));
  ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) {
    return tile_with(f, "Workspace", "proj") && tile_with(f, "Branch", "trunk");
  })) << last_rects();

  // Back to the Extensions view; Hello's switch is at the right of its name's row.
  ASSERT_TRUE(click_when(activity(activity_item_icon(SidebarView::Extensions)), "the Extensions item"));
  std::optional<ui::Rect> row;
  ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) { return (row = text_rect(f, side("Hello Vessarin"))).has_value(); }));
  const int y = static_cast<int>((row->y0 + row->y1) / 2);
  // Clicks along the row until one lands on the switch: the settings file
  // lists Hello as switched off the moment it flips.
  const stdfs::path settings = home_.path() / ".config" / "vessarin" / "settings.json";
  bool switched_off = false;
  for (int x = static_cast<int>(row->x1) + 8; x < 700 && !switched_off; x += 12) {
    const auto pressed = watch_.input();
    ASSERT_TRUE(xdo_.click(*window_, x, y));
    ASSERT_TRUE(watch_.wait_for_input_past(pressed + 1));
    switched_off = vessarin::testing::read_text(settings).find("dev.vessarin.hello") != std::string::npos;
  }
  ASSERT_TRUE(switched_off) << "no switch on Hello's row: " << last_rects();
  ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) {
    return !chip(f, height) && !has(f, activity(hello_icon)) && has(f, activity(pulse_icon)) &&
           has(f, side("Hello Vessarin"));
  })) << last_text();
}

}  // namespace extensions_view_gui_test
}  // namespace vessarin::app::testing
