// Widgets in headless frames: virtual lists, scroll areas, text fields,
// check boxes, radio buttons, selectable rows and buttons.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>

#include "support/headless_ui.hpp"
#include "ui/layers.hpp"
#include "ui/widgets.hpp"

namespace vessarin::app::testing {
namespace {

// Starts the window at the origin and gives it the whole display, so widget rectangles can be used
// directly as mouse positions. ImGui needs End after Begin whatever Begin returns.
void full_window(const char* name, const std::function<void()>& body) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::Begin(name, nullptr, ImGuiWindowFlags_NoDecoration);
  body();
  ImGui::End();
}

// Compares whole strings from the last drawn frame, so "row 49" would not match a drawn "row 499".
bool drew(const HeadlessUi& h, const std::string& text) {
  const auto texts = h.texts();
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST(VirtualList, SixHundredRowsEndInShowOneHundredMoreAndAPressShowsThem) {
  HeadlessUi h(800, 600);
  ui::VirtualListResponse r;
  std::size_t drawn = 0;
  bool to_end = false;
  auto draw = [&](ui::Context& ctx) {
    full_window("list", [&] {
      // ImGui clamps the huge offset to the real maximum, so the test need not work out the list's
      // height.
      if (to_end) ImGui::SetScrollY(1e6f);
      // Reset inside the frame, so the count covers one frame and not the sum of all frames drawn
      // so far.
      drawn = 0;
      r = ui::virtual_list(ctx, "rows", 600, 18, [&](std::size_t i) {
        ++drawn;
        ImGui::Text("row %zu", i);
      });
    });
  };
  h.frame(draw);
  // The list starts with a cap of 500 rows: 600 - 500 leaves 100 hidden.
  EXPECT_EQ(r.shown, 500u);
  EXPECT_EQ(r.hidden, 100u);
  // A 600 pixel window holds about 33 rows of 18 pixels, so 40 leaves a little slack.
  EXPECT_LT(drawn, 40u);  // only the rows in view
  EXPECT_EQ(r.first_drawn, 0u);
  EXPECT_EQ(ui::show_more_label(100), "Show 100 more");
  // Scrolled to the end: the last row and the button are drawn.
  to_end = true;
  // SetScrollY only stores a target that ImGui applies in the next frame, so the first frame asks
  // for the end and the second is drawn there.
  h.frame(draw);
  h.frame(draw);
  // Cleared so that the click and the frame after it are drawn without a forced scroll.
  to_end = false;
  EXPECT_EQ(r.end_drawn, 500u);
  EXPECT_TRUE(drew(h, "Show 100 more"));
  EXPECT_TRUE(drew(h, "row 499"));
  // The click below aims at the centre of this rectangle, which means nothing unless the button
  // was drawn.
  ASSERT_GT(r.show_more_rect.height(), 0);
  h.click((r.show_more_rect.x0 + r.show_more_rect.x1) / 2, (r.show_more_rect.y0 + r.show_more_rect.y1) / 2, draw);
  EXPECT_TRUE(r.show_more_clicked);
  // The raised cap is read from a further frame, drawn after the one that reported the click.
  h.frame(draw);
  EXPECT_EQ(r.shown, 600u);
  EXPECT_EQ(r.hidden, 0u);
}

TEST(VirtualList, TenThousandRowsDrawOnlyTheVisibleOnesAndTheCapGrowsBy500) {
  HeadlessUi h(800, 600);
  ui::VirtualListResponse r;
  std::size_t drawn = 0;
  auto draw = [&](ui::Context& ctx) {
    full_window("big", [&] {
      drawn = 0;
      r = ui::virtual_list(ctx, "big", 10000, 20, [&](std::size_t) { ++drawn; });
    });
  };
  h.frame(draw);
  EXPECT_EQ(r.shown, 500u);
  EXPECT_EQ(r.hidden, 9500u);
  // 600 / 20 is 30 full rows; the other 3 allow for partly visible rows at the edges.
  EXPECT_LE(drawn, 600u / 20 + 3);
  // With 9500 rows hidden the smaller value is the cap, so the label offers 500 and not the whole
  // rest.
  EXPECT_EQ(ui::show_more_label(std::min<std::size_t>(r.hidden, ui::kVirtualListCap)), "Show 500 more");
}

TEST(ScrollArea, OpensAtAnOffsetAndReportsItsGeometry) {
  HeadlessUi h(800, 600);
  ui::ScrollResponse r;
  auto draw = [&](ui::Context& ctx) {
    full_window("scroll", [&] {
      ui::ScrollAreaOptions o;
      o.height = 200;
      // Within range: 1000 of content in a 200 high view can scroll to 800, so 150 is not clamped.
      o.initial_offset = 150;
      r = ui::scroll_area(ctx, "area", o, [] { ImGui::Dummy(ImVec2(100, 1000)); });
    });
  };
  h.frame(draw);
  // ImGui learns the content's size by drawing it and scrolls by that size in the following frame,
  // so the geometry is read after a second one.
  h.frame(draw);
  EXPECT_FLOAT_EQ(r.offset, 150);
  EXPECT_FLOAT_EQ(r.viewport_height, 200);
  EXPECT_NEAR(r.content_height, 1000, 1);
  EXPECT_FLOAT_EQ(r.rect.height(), 200);
}

TEST(ScrollArea, StickingToTheBottomFollowsGrowingContentUntilScrolledUp) {
  HeadlessUi h(800, 600);
  ui::ScrollResponse r;
  float content = 500;
  auto draw = [&](ui::Context& ctx) {
    full_window("stick", [&] {
      ui::ScrollAreaOptions o;
      o.height = 200;
      o.stick_to_bottom = true;
      r = ui::scroll_area(ctx, "log", o, [&] { ImGui::Dummy(ImVec2(100, content)); });
    });
  };
  // Several frames let the measured content height and the scroll offset settle before they are
  // compared.
  for (int i = 0; i < 3; ++i) h.frame(draw);
  // About 500 - 200 = 300, kept so that the later offset can be compared with the old bottom.
  const float max1 = r.content_height - r.viewport_height;
  EXPECT_NEAR(r.offset, max1, 1);
  content = 900;
  for (int i = 0; i < 3; ++i) h.frame(draw);
  EXPECT_NEAR(r.offset, r.content_height - r.viewport_height, 1);
  // The new bottom is about 900 - 200 = 700, well above 300 + 300, so the area followed the
  // growth.
  EXPECT_GT(r.offset, max1 + 300);
  // The operator scrolls up: the area stays where it was as content grows.
  h.move(50, 50);
  // ImGui sends the wheel to the window under the pointer, which is why the pointer is moved into
  // the area first.
  h.wheel(3);
  h.frame(draw);
  h.frame(draw);
  const float held = r.offset;
  // More than a pixel above the bottom, so the area has really left it and the next growth tests
  // the held offset.
  EXPECT_LT(held, r.content_height - r.viewport_height - 1);
  content = 1200;
  for (int i = 0; i < 3; ++i) h.frame(draw);
  EXPECT_FLOAT_EQ(r.offset, held);
}

TEST(TextFields, TakeFocusOnRequestShowTheHintWhileEmptyAndSubmitOnEnter) {
  HeadlessUi h(800, 600);
  std::string text;
  bool focus = false;
  ui::TextFieldResponse r;
  auto draw = [&](ui::Context& ctx) {
    full_window("fields", [&] {
      ui::TextFieldOptions o;
      o.hint = "Ask anything";
      o.request_focus = focus;
      r = ui::text_field(ctx, "prompt", text, o);
    });
  };
  // Without a focus request the field stays unfocused and its hint is drawn.
  h.frame(draw);
  EXPECT_FALSE(r.focused);
  EXPECT_TRUE(drew(h, "Ask anything"));
  // The request lasts for one frame. The frame after it shows that the field keeps the focus
  // without being asked again.
  focus = true;
  h.frame(draw);
  focus = false;
  h.frame(draw);
  EXPECT_TRUE(r.focused);
  // The byte 0xFF never occurs in UTF-8, so it arrives in the text as one replacement character
  // while the words around it survive.
  h.text("hi \xFF there");
  h.frame(draw);
  EXPECT_EQ(text, "hi \uFFFD there");
  EXPECT_TRUE(r.changed);
  EXPECT_FALSE(drew(h, "Ask anything"));
  h.key(ui::Key::Enter);
  h.frame(draw);
  EXPECT_TRUE(r.submitted);
  // Bytes that are not UTF-8 set from outside are cleaned before editing.
  text = "bad\xC3";
  // 0xC3 opens a two-byte sequence whose second byte is absent. The field writes the cleaned text
  // back into the caller's string, even though nothing was typed.
  h.frame(draw);
  EXPECT_EQ(text, "bad\uFFFD");
}

TEST(TextFields, MultiLineFieldsTakeLineFeeds) {
  HeadlessUi h(800, 600);
  std::string text;
  bool focus = true;
  ui::TextFieldResponse r;
  auto draw = [&](ui::Context& ctx) {
    full_window("multi", [&] {
      ui::TextFieldOptions o;
      o.multiline = true;
      o.request_focus = focus;
      o.hint = "Notes";
      r = ui::text_field(ctx, "notes", text, o);
    });
  };
  h.frame(draw);
  focus = false;
  h.frame(draw);
  h.text("one");
  // Every piece of input gets its own frame, so Enter falls between the two words and becomes the
  // line feed in "one\ntwo".
  h.frame(draw);
  h.key(ui::Key::Enter);
  h.frame(draw);
  h.text("two");
  h.frame(draw);
  EXPECT_EQ(text, "one\ntwo");
  EXPECT_GT(r.rect.height(), 50);
}

TEST(Buttons, ClickableWidgetsReportClicksAndShowTheHand) {
  HeadlessUi h(800, 600, vessarin_fonts());
  bool checked = false;
  int radio_choice = 0, icon_clicks = 0, frameless_clicks = 0, row_clicks = 0;
  ui::ButtonResponse icon, frameless, row;
  auto draw = [&](ui::Context& ctx) {
    full_window("buttons", [&] {
      icon = ui::icon_button(ctx, "chat", 0xE164, 16, "Chat");
      // Responses are overwritten in each frame, while the counters keep a click and would also
      // show one reported twice.
      if (icon.clicked) ++icon_clicks;
      frameless = ui::frameless_button(ctx, "Details");
      if (frameless.clicked) ++frameless_clicks;
      ui::checkbox(ctx, "Enabled", checked);
      if (ui::radio(ctx, "First", radio_choice == 0)) radio_choice = 0;
      if (ui::radio(ctx, "Second", radio_choice == 1)) radio_choice = 1;
      row = ui::selectable_row(ctx, "A row", row_clicks > 0);
      if (row.clicked) ++row_clicks;
    });
  };
  // The rectangles are filled in only by drawing, so one frame must come before the first click
  // can be aimed.
  h.frame(draw);
  EXPECT_FLOAT_EQ(icon.rect.width(), 24);
  h.click((icon.rect.x0 + icon.rect.x1) / 2, (icon.rect.y0 + icon.rect.y1) / 2, draw);
  EXPECT_EQ(icon_clicks, 1);
  h.move((frameless.rect.x0 + frameless.rect.x1) / 2, (frameless.rect.y0 + frameless.rect.y1) / 2);
  // The cursor shape is chosen while widgets are drawn, so the moved pointer needs a frame before
  // the shape is read.
  h.frame(draw);
  EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
  h.click((frameless.rect.x0 + frameless.rect.x1) / 2, (frameless.rect.y0 + frameless.rect.y1) / 2, draw);
  EXPECT_EQ(frameless_clicks, 1);
  h.click((row.rect.x0 + row.rect.x1) / 2, (row.rect.y0 + row.rect.y1) / 2, draw);
  EXPECT_EQ(row_clicks, 1);
  EXPECT_FLOAT_EQ(row.rect.height(), 24);
  // The row stretches over nearly the whole 800 pixel window instead of ending at its short label.
  EXPECT_GT(row.rect.width(), 700);
}

}  // namespace
}  // namespace vessarin::app::testing
