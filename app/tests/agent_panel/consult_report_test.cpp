// The consult report window: the consultant's lookup, the size limits from
// the screen, and headless frames of the window (open, collapse, Escape, the
// close button, replacing, travelling with its chat, blank and long texts).
#include "agent_panel/parts/consult_report.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/parts/channel_tabs.hpp"
#include "agent_panel/hosts/conversation_host.hpp"
#include "markdown/show_markdown.hpp"
#include "support/headless_ui.hpp"

namespace vessarin::agent_panel {
namespace {

using agent::roster::AgentClass;
using app::testing::HeadlessUi;
using app::testing::has_text;

agent::roster::Agent roster_agent(std::string id, std::string name, AgentClass cls) {
  agent::roster::Agent a;
  a.id = std::move(id);
  a.display_name = std::move(name);
  a.agent_class = cls;
  a.color = "#33ff66";
  return a;
}

// The order matters: "Scout" is both the class of agt_2 and the display name of agt_3, so a lookup
// by that word shows which agent wins.
std::vector<agent::roster::Agent> sample_roster() {
  return {roster_agent("agt_1", "Ada", AgentClass::Architect), roster_agent("agt_2", "Bob", AgentClass::Scout),
          roster_agent("agt_3", "Scout", AgentClass::Engineer)};
}

TEST(ConsultReport, ConsultantIsTheFirstAgentAnsweringToTheName) {
  const auto roster = sample_roster();
  const struct {
    const char* name;
    const char* id;  // nullptr: none
  } cases[] = {
      {"Scout", "agt_2"},  // the class of the second agent comes before the third's name
      {"SCOUT", "agt_2"}, {"ada", "agt_1"}, {"agt_3", "agt_3"}, {"nobody", nullptr}, {"", nullptr},
  };
  for (const auto& c : cases) {
    const agent::roster::Agent* a = find_consultant(roster, c.name);
    if (!c.id) {
      EXPECT_EQ(a, nullptr) << c.name;
    } else {
      // ASSERT rather than EXPECT, so a failed lookup ends the test before the next line
      // dereferences a null pointer.
      ASSERT_NE(a, nullptr) << c.name;
      EXPECT_EQ(a->id, c.id) << c.name;
    }
  }
  EXPECT_EQ(find_consultant(roster, std::string(2000, 'x')), nullptr);
}

// The open rows fit a minimum width of the screen's width held between 120 and 300, and a maximum
// of the width less 16 but never below that minimum: 1000 gives 300 to 984, while 200 gives 200 to
// 200 because 184 would be too small. The height limit is the screen's less 24, so 800 gives 776.
// Collapsed, minimum and maximum are equal, which pins the size.
TEST(ConsultReport, SizeLimitsFollowTheScreen) {
  const struct {
    float w, h;
    bool collapsed;
    float min_w, max_w, min_h, max_h;
    bool resizable;
  } cases[] = {
      {200, 600, false, 200, 200, 180, 576, true},
      {1000, 800, false, 300, 984, 180, 776, true},
      {300, 100, false, 300, 300, 180, 180, true},  // a short screen keeps the 180-point floor
      {100, 600, false, 120, 120, 180, 576, true},
      {1000, 800, true, 420, 420, 52, 52, false},
      {200, 600, true, 200, 200, 52, 52, false},
  };
  for (const auto& c : cases) {
    const ConsultWindowLimits l = consult_window_limits(c.w, c.h, c.collapsed);
    EXPECT_EQ(l.min.x, c.min_w) << c.w;
    EXPECT_EQ(l.max.x, c.max_w) << c.w;
    EXPECT_EQ(l.min.y, c.min_h) << c.w;
    EXPECT_EQ(l.max.y, c.max_h) << c.w;
    EXPECT_EQ(l.resizable, c.resizable) << c.w;
  }
}

// The shown chat's report window, drawn with the panel's roster, avatars and cache.
void draw_consult_window(AgentPanel& panel, ui::Context& ctx) {
  // The visible chat is looked up on each call, so a frame drawn after a channel switch takes its
  // report from the newly shown chat.
  draw_consult_report_window(ctx, panel.visible(),
                             ConsultWindowParts{panel.services.roster, panel.roster_cache, panel.markdown_cache});
}

struct ConsultFixture {
  // Must stay declared before the panel, which is created from this context and is destroyed
  // before it. The expected positions in the tests are worked out from this 1000 by 800 screen.
  HeadlessUi h{1000, 800};
  AgentPanel panel = AgentPanel::create(h.ctx());
  ConsultFixture() { panel.services.roster = sample_roster(); }
  void frame() {
    h.frame([&](ui::Context& ctx) { draw_consult_window(panel, ctx); });
  }
  // Hands the report over through the conversation's outcome slot, in a frame that does not draw
  // the report window. A test needs a later frame() before window() can find it.
  void toggle(ConsultReport report) {
    h.frame([&](ui::Context& ctx) {
      ConversationSlots slots;
      slots.consult_toggle = std::move(report);
      apply_conversation_outcomes(panel, ctx, slots, std::nullopt);
    });
  }
  // ImGui keeps a window's record after the program stops submitting it, so finding the name is
  // not enough: Active tells whether the latest frame drew it.
  ImGuiWindow* window() const {
    ImGuiWindow* w = ImGui::FindWindowByName(kConsultWindowId);
    return w && w->Active ? w : nullptr;
  }
  ChatChannel& chat() { return panel.visible(); }
};

TEST(ConsultReportFrames, OpensCollapsesExpandsAndClosesWithEscape) {
  ConsultFixture f;
  f.toggle({"Scout", "# Findings\n\nThe cache is cold."});
  f.frame();
  f.frame();
  ImGuiWindow* w = f.window();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Size.x, 520);
  EXPECT_EQ(w->Size.y, 420);
  // Centred on the screen: half of 1000 less half of 520 is 240 across, and half of 800 less half
  // of 420 is 190 down.
  EXPECT_EQ(w->Pos.x, 500 - 260);
  EXPECT_EQ(w->Pos.y, 400 - 210);
  EXPECT_TRUE(has_text(f.h.texts(), "Scout \u00B7 report"));
  EXPECT_TRUE(has_text(f.h.texts(), "The cache is cold."));
  // The collapse toggle sits 54 points left of the header's right end.
  const float right = w->ContentRegionRect.Max.x;
  const float mid = w->ContentRegionRect.Min.y + kConsultHeaderHeight / 2;
  f.h.click(right - 54, mid, [&](ui::Context& ctx) { draw_consult_window(f.panel, ctx); });
  // The click changes the chat's flag at once; the window's new size is checked only after further
  // frames.
  EXPECT_FALSE(f.chat().view.consult_expanded);
  f.frame();
  f.frame();
  w = f.window();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Size.x, 420);
  EXPECT_EQ(w->Size.y, 52);
  EXPECT_TRUE(w->Flags & ImGuiWindowFlags_NoResize);
  EXPECT_FALSE(has_text(f.h.texts(), "The cache is cold."));
  EXPECT_TRUE(has_text(f.h.texts(), "Scout \u00B7 report"));
  // Expanding gives the resizable window back.
  const float narrow_right = w->ContentRegionRect.Max.x;
  // The right end is read again because the window is now 420 wide instead of 520. The height from
  // before the collapse is reused, so this click also relies on the header staying at the same
  // level.
  f.h.click(narrow_right - 54, mid, [&](ui::Context& ctx) { draw_consult_window(f.panel, ctx); });
  EXPECT_TRUE(f.chat().view.consult_expanded);
  f.frame();
  w = f.window();
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(w->Flags & ImGuiWindowFlags_NoResize);
  EXPECT_GE(w->Size.y, 180);
  EXPECT_TRUE(has_text(f.h.texts(), "The cache is cold."));
  f.h.key(ui::Key::Escape);
  // The key press is given no draw callback, so the window gets to act on Escape in this frame.
  f.frame();
  EXPECT_FALSE(f.chat().view.consult_report.has_value());
  EXPECT_TRUE(f.chat().view.consult_expanded);
  // The frame that handled Escape may still have submitted the window, so its absence is checked
  // one frame later.
  f.frame();
  EXPECT_EQ(f.window(), nullptr);
}

TEST(ConsultReportFrames, TheCloseButtonClosesIt) {
  ConsultFixture f;
  f.toggle({"Ada", "text"});
  f.frame();
  ImGuiWindow* w = f.window();
  ASSERT_NE(w, nullptr);
  const float right = w->ContentRegionRect.Max.x;
  const float mid = w->ContentRegionRect.Min.y + kConsultHeaderHeight / 2;
  // The close button is hit 20 points from the header's right end, clear of the collapse toggle at
  // 54.
  f.h.click(right - 20, mid, [&](ui::Context& ctx) { draw_consult_window(f.panel, ctx); });
  EXPECT_FALSE(f.chat().view.consult_report.has_value());
}

TEST(ConsultReportFrames, SameCardClosesAnotherReplacesAndExpands) {
  ConsultFixture f;
  f.toggle({"Scout", "one"});
  // Collapsed by hand first, so that the expanded flag found below can only come from the second
  // report replacing the first.
  f.chat().view.consult_expanded = false;
  f.toggle({"Ada", "two"});
  f.frame();
  ASSERT_TRUE(f.chat().view.consult_report.has_value());
  EXPECT_EQ(f.chat().view.consult_report->agent_name, "Ada");
  EXPECT_TRUE(f.chat().view.consult_expanded);
  f.frame();
  EXPECT_TRUE(has_text(f.h.texts(), "Ada \u00B7 report"));
  // The same name and text as the report already open, which closes it instead of opening it
  // again.
  f.toggle({"Ada", "two"});
  EXPECT_FALSE(f.chat().view.consult_report.has_value());
}

TEST(ConsultReportFrames, TheReportTravelsWithItsChat) {
  ConsultFixture f;
  f.toggle({"Scout", "first chat's report"});
  f.panel.shown().channels.push_back(f.panel.new_chat());
  switch_to_channel(f.panel.shown(), f.panel.shown().channels.size() - 1);
  f.frame();
  EXPECT_FALSE(has_text(f.h.texts(), "report"));
  f.frame();
  EXPECT_EQ(f.window(), nullptr);
  // Only the shown channel changes here; the report is not toggled again, so it must have been
  // kept with the first chat.
  switch_to_channel(f.panel.shown(), 0);
  f.frame();
  EXPECT_TRUE(has_text(f.h.texts(), "first chat's report"));
}

TEST(ConsultReportFrames, BlankReportAndLongNames) {
  ConsultFixture f;
  f.toggle({"nobody", "  \n\t\n "});
  f.frame();
  EXPECT_TRUE(has_text(f.h.texts(), "No report body."));
  // Without an agent the title still starts 43 points in, and a long name
  // is cut before the toggle.
  const std::string long_name(2000, 'W');
  // Declared outside the frame's callback so the measured layout can be checked once the frame is
  // over.
  ConsultHeaderLayout layout;
  f.h.frame([&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    // A bare 400-point window hosts the report directly, which gives the test the returned header
    // layout that the full window's draw helper does not pass on.
    ImGui::Begin("probe", nullptr, ImGuiWindowFlags_NoTitleBar);
    ConsultReportInputs in;
    in.consultant_name = long_name;
    in.report_markdown = "";
    in.cache = &f.panel.markdown_cache;
    ConsultReportSlots slots;
    layout = draw_consult_report(ctx, in, slots);
    ImGui::End();
  });
  EXPECT_FALSE(layout.avatar_drawn);
  EXPECT_EQ(layout.title.x0, layout.header.x0 + kConsultTitleLeft);
  // The title must end at least 75 points before the header's right end, with half a point allowed
  // for rounding.
  EXPECT_LE(layout.title.x1, layout.header.x1 - 67 - 8 + 0.5f);
  EXPECT_NE(layout.title_text.find("\u2026"), std::string::npos);
  EXPECT_EQ(layout.header.height(), kConsultHeaderHeight);
}

TEST(ConsultReportFrames, AMegabyteReportAndMissingGlyphs) {
  ConsultFixture f;
  std::string big;
  while (big.size() < 1'000'000) big += "Line of **report** text with a glyph \U0001F600.\n\n";
  f.toggle({"Scout \U0001F600", big});
  f.frame();
  f.frame();
  ASSERT_NE(f.window(), nullptr);
  EXPECT_TRUE(has_text(f.h.texts(), "report"));
}

// A report longer than the body shows: its first 16,000 characters, in a
// list that scrolls to their end and no further.
TEST(ConsultReportFrames, AMegabyteReportShowsItsFirst16000CharactersAndScrolls) {
  ConsultFixture f;
  // The five-digit number makes each row 23 characters, or 25 with its blank line, which the
  // cut-off sum below depends on. About 42,000 rows fill the megabyte, so the number never
  // outgrows its five digits.
  auto row = [](int n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "Row %05d of the report", n);
    return std::string(buf);
  };
  std::string big;
  for (int n = 0; big.size() < (1u << 20); ++n) big += row(n) + "\n\n";
  ASSERT_EQ(markdown::kToolMarkdownChars, 16000u);
  // 16,000 / 25 is 640 whole rows, numbered from 0, so row 639 is the last inside the cut and row
  // 640 the first beyond it.
  const int last_shown = static_cast<int>(markdown::kToolMarkdownChars / (row(0).size() + 2)) - 1;
  f.toggle({"Scout", big});
  f.frame();
  f.frame();
  ASSERT_NE(f.window(), nullptr);
  EXPECT_TRUE(has_text(f.h.texts(), row(0)));
  ImGuiWindow* body = nullptr;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    // The scrolling body is a child window whose full name ImGui builds from more than the given
    // label, hence the search for a part of it under the right parent.
    if (w->ParentWindow == f.window() && std::string_view(w->Name).find("consult_report_md") != std::string_view::npos) body = w;
  }
  ASSERT_NE(body, nullptr);
  EXPECT_GT(body->ScrollMax.y, 0.0f);
  // Scrolled to the end: the last row within the cut shows, the next never.
  for (int i = 0; i < 3; ++i) {
    f.h.frame([&](ui::Context& ctx) {
      // Set before the window is drawn so that this frame's layout uses it. ImGui works out the
      // scroll range anew as the content is laid out, so repeating the step follows the end if it
      // moves.
      ImGui::SetScrollY(body, body->ScrollMax.y);
      draw_consult_window(f.panel, ctx);
    });
  }
  EXPECT_FALSE(has_text(f.h.texts(), row(0)));
  EXPECT_TRUE(has_text(f.h.texts(), row(last_shown)));
  EXPECT_FALSE(has_text(f.h.texts(), row(last_shown + 1)));
}

}  // namespace
}  // namespace vessarin::agent_panel
