// The codec in headless frames: the painters (cover crop, lamps, status
// labels, the placeholder portrait) and codec_ui's two forms: the size class
// by width, static mode, the recalled badge, the delegate tiles, the
// collapsed strip's labels and its show button, and odd inputs.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "codec/codec_link.hpp"
#include "codec/codec_painters.hpp"
#include "codec/codec_ui.hpp"
#include "support/headless_ui.hpp"

namespace vessarin::codec {
namespace {

using app::testing::has_text;
using app::testing::HeadlessUi;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One frame with `draw` inside a borderless host window covering the screen.
void in_host(HeadlessUi& h, const std::function<void(ui::Context&)>& draw) {
  // Everything happens inside one frame: the window sits at the origin without borders or title,
  // so the rectangles the tests pass in are also screen positions.
  h.frame([&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("codec_host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    draw(ctx);
    ImGui::End();
  });
}

// Each call is exactly one frame, so calling it again with the same HeadlessUi moves animations
// forward. The layout is copied out because the drawing happens inside a callback.
CodecLayout draw_codec(HeadlessUi& h, const CodecView& view, float width) {
  CodecLayout out;
  in_host(h, [&](ui::Context& ctx) { out = codec_ui(ctx, ui::Rect{0, 0, width, 600}, view); });
  return out;
}

// A connected agent with level and frequency, and nothing else: recalled count, delegates and
// lamps keep their defaults, and each test adds what it is about.
CodecView live_view() {
  CodecView v;
  v.link = CodecLink::Live;
  v.has_agent = true;
  v.agent_name = codec_agent_label(std::string("Ada"));
  v.agent_level = 4;
  v.frequency = "147.25";
  return v;
}

// Counts the drawn texts that contain the needle; two matches within one text count once.
std::size_t count_of(const std::vector<std::string>& texts, std::string_view needle) {
  return static_cast<std::size_t>(
      std::count_if(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(needle) != std::string::npos; }));
}

// The arguments are the frame's size and then the picture's. The picture fills the frame without
// distortion, and the side that is too long is cut equally at both ends. A 200x100 picture in a
// 100x100 frame shows half of its width, from 0.25 to 0.75.
TEST(CodecPainters, CoverCropOfWideTallAndSquarePictures) {
  const ui::Rect wide = cover_uv(100, 100, 200, 100);  // twice as wide: the middle half of the width
  EXPECT_FLOAT_EQ(wide.x0, 0.25f);
  EXPECT_FLOAT_EQ(wide.x1, 0.75f);
  EXPECT_FLOAT_EQ(wide.y0, 0.0f);
  EXPECT_FLOAT_EQ(wide.y1, 1.0f);
  const ui::Rect tall = cover_uv(100, 50, 100, 100);  // the frame is wide: the middle half of the height
  EXPECT_FLOAT_EQ(tall.x0, 0.0f);
  EXPECT_FLOAT_EQ(tall.x1, 1.0f);
  EXPECT_FLOAT_EQ(tall.y0, 0.25f);
  EXPECT_FLOAT_EQ(tall.y1, 0.75f);
  EXPECT_EQ(cover_uv(80, 80, 300, 300), (ui::Rect{0, 0, 1, 1}));
  // A zero or broken size counts as 1.
  EXPECT_EQ(cover_uv(0, 0, 0, 0), (ui::Rect{0, 0, 1, 1}));
  const ui::Rect nan = cover_uv(kNaN, 10, 10, 10);
  // Comparisons with NaN are false, so this also fails if a NaN reaches the result.
  EXPECT_TRUE(nan.x0 >= 0 && nan.x1 <= 1 && nan.y0 >= 0 && nan.y1 <= 1);
}

// The disc is the colour scaled by 0.15 + 0.85 × level, so a lamp at rest still glows faintly. The
// ring appears only above 0.05 and has half the level's brightness, 0.03 for 0.06. A level of 3
// counts as 1, and NaN as 0.
TEST(CodecPainters, LampAtRestAndLit) {
  const ui::Color32 amber = CodecPalette{}.amber;
  const LampLook rest = lamp_look(amber, 0);
  EXPECT_EQ(rest.disc, ui::scale_color(amber, 0.15f));
  EXPECT_FALSE(rest.ring);
  const LampLook lit = lamp_look(amber, 0.06f);
  EXPECT_EQ(lit.disc, ui::scale_color(amber, 0.15f + 0.85f * 0.06f));
  ASSERT_TRUE(lit.ring);
  EXPECT_EQ(*lit.ring, ui::scale_color(amber, 0.03f));
  EXPECT_FALSE(lamp_look(amber, 0.05f).ring);
  EXPECT_EQ(lamp_look(amber, 3).disc, amber);
  EXPECT_EQ(lamp_look(amber, kNaN).disc, rest.disc);
}

// Cursor and first flag are passed by reference and move only when a label is drawn. The long name
// is skipped without using up room, so the shorter "LVL 3" after it still finds a place before the
// limit of 200.
TEST(CodecPainters, StatusLabelsSkipOneThatDoesNotFit) {
  HeadlessUi h(800, 200, app::testing::vessarin_fonts());
  float cursor = 10;
  bool first = true;
  std::vector<bool> drawn;
  in_host(h, [&](ui::Context&) {
    const ui::Painter painter(ImGui::GetWindowDrawList());
    drawn.push_back(draw_status_label(painter, cursor, first, "LIVE", CodecPalette{}.phosphor, 200, 12));
    drawn.push_back(draw_status_label(painter, cursor, first, "A NAME FAR TOO LONG FOR THE STRIP", CodecPalette{}.phosphor,
                                      200, 12));
    drawn.push_back(draw_status_label(painter, cursor, first, "LVL 3", CodecPalette{}.phosphor, 200, 12));
  });
  EXPECT_EQ(drawn, (std::vector<bool>{true, false, true}));
  const auto texts = h.texts();
  EXPECT_TRUE(has_text(texts, "LIVE"));
  EXPECT_FALSE(has_text(texts, "FAR TOO LONG"));
  // A label that is not the first carries a dot in front, and the dot is part of the same text.
  EXPECT_TRUE(has_text(texts, "\u00B7 LVL 3"));
  EXPECT_FALSE(first);
  EXPECT_LT(cursor, 200);
  // Nothing fits before a limit at the cursor: the first label stays first.
  float at = 50;
  bool none_yet = true;
  in_host(h, [&](ui::Context&) {
    EXPECT_FALSE(draw_status_label(ui::Painter(ImGui::GetWindowDrawList()), at, none_yet, "X", {}, 50, 12));
  });
  // Had the flag been cleared, the next label that fits would start with a dot and nothing before
  // it.
  EXPECT_TRUE(none_yet);
  EXPECT_FLOAT_EQ(at, 50);
}

TEST(CodecPainters, PortraitWithoutPictureShowsThePlaceholder) {
  HeadlessUi h(400, 400, app::testing::vessarin_fonts());
  in_host(h, [](ui::Context&) {
    // The brightness is NaN here, and placeholder and caption must be drawn all the same.
    draw_codec_portrait(ui::Painter(ImGui::GetWindowDrawList()), ui::Rect{20, 20, 138, 197}, "OPERATOR", kNaN,
                        std::nullopt, CodecPalette{});
  });
  EXPECT_TRUE(has_text(h.texts(), "LOCAL"));
  EXPECT_TRUE(has_text(h.texts(), "OPERATOR"));
  in_host(h, [](ui::Context&) {
    // The texture id only has to stand for a picture being present; the test reads the texts and
    // not the pixels.
    const CodecImage picture{reinterpret_cast<ImTextureID>(std::uintptr_t{1}), 64, 96};
    draw_codec_portrait(ui::Painter(ImGui::GetWindowDrawList()), ui::Rect{20, 20, 138, 197}, "", 0.5f, picture,
                        CodecPalette{});
  });
  EXPECT_FALSE(has_text(h.texts(), "LOCAL"));
  EXPECT_TRUE(h.texts().empty());  // no caption below the frame
}

// The width overrules the setting in one direction only: below 450 the codec is compact whatever
// was chosen, while from 450 on the setting decides. In both sizes the portrait is two wide to
// three high, and the frame is 30 points higher than the portrait: 108 + 30 = 138 and 177 + 30 =
// 207.
TEST(CodecUi, CompactBelow450PointsWhateverTheSetting) {
  HeadlessUi h(900, 600, app::testing::vessarin_fonts());
  struct Case {
    float width;
    bool compact_setting;
    bool compact;
  };
  for (const Case c : {Case{449, false, true}, Case{450, false, false}, Case{800, true, true}, Case{200, false, true}}) {
    CodecView v = live_view();
    v.compact = c.compact_setting;
    const CodecLayout l = draw_codec(h, v, c.width);
    EXPECT_EQ(l.compact, c.compact) << c.width;
    // The rectangles are optional and are dereferenced below, so a missing one has to stop the
    // test here.
    ASSERT_TRUE(l.agent_portrait && l.operator_portrait && l.frame);
    EXPECT_FLOAT_EQ(l.agent_portrait->width(), c.compact ? 72 : 118) << c.width;
    EXPECT_FLOAT_EQ(l.agent_portrait->height(), c.compact ? 108 : 177) << c.width;
    EXPECT_FLOAT_EQ(l.frame->height(), c.compact ? 138 : 207) << c.width;
    EXPECT_FLOAT_EQ(l.frame->width(), c.width);
    EXPECT_FALSE(l.collapsed);
  }
}

TEST(CodecUi, StaticModeDrawsNoStaticAndAsksNoTimedRepaint) {
  HeadlessUi h(700, 600, app::testing::vessarin_fonts());
  CodecView v = live_view();
  v.static_mode = true;
  (void)draw_codec(h, v, 600);
  const CodecLayout still = draw_codec(h, v, 600);
  EXPECT_EQ(still.specks, 0u);
  EXPECT_EQ(still.repaint_after_ms, std::nullopt);
  // The context is asked as well as the layout, because the deadline is what really causes another
  // frame.
  EXPECT_EQ(h.ctx().repaint_deadline(), std::nullopt);
  v.static_mode = false;
  // The view's interval is reported back unchanged once static mode is off.
  v.repaint_interval_ms = 125;
  const CodecLayout moving = draw_codec(h, v, 600);
  // Four is the least number of specks a linked codec shows.
  EXPECT_GE(moving.specks, 4u);
  EXPECT_EQ(moving.repaint_after_ms, 125u);
  EXPECT_TRUE(h.ctx().repaint_deadline().has_value());
  // Offline asks for nothing either.
  HeadlessUi idle(700, 600, app::testing::vessarin_fonts());
  // A default view is Offline with no delegates, so nothing in it moves.
  CodecView off;
  EXPECT_EQ(draw_codec(idle, off, 600).repaint_after_ms, std::nullopt);
  EXPECT_EQ(draw_codec(idle, off, 600).specks, 0u);
}

TEST(CodecUi, RecalledCountAbove99ShowsNinetyNine) {
  HeadlessUi h(700, 600, app::testing::vessarin_fonts());
  CodecView v = live_view();
  v.recalled_count = 150;
  const CodecLayout l = draw_codec(h, v, 600);
  // The ring has to be there before the badge is looked for, since the number is drawn on it.
  ASSERT_TRUE(l.brain_ring);
  const auto texts = h.texts();
  EXPECT_TRUE(has_text(texts, "99"));
  EXPECT_FALSE(has_text(texts, "150"));
  // A narrow middle column leaves no room for the ring.
  EXPECT_FALSE(draw_codec(h, v, 250).brain_ring);
}

// Delegates are listed oldest first and laid out from right to left; only three get a tile, and
// the rest are counted in the chip at the left end.
TEST(CodecUi, FourDelegatesShowThreeTilesAndTheChip) {
  HeadlessUi h(700, 600, app::testing::vessarin_fonts());
  CodecView v = live_view();
  for (const char* name : {"first", "second", "third", "fourth"}) {
    v.delegates.push_back({name, std::nullopt, std::nullopt, ui::Color32::rgb(90, 209, 230), DelegateState::Working});
  }
  const CodecLayout l = draw_codec(h, v, 600);
  ASSERT_EQ(l.delegate_tiles.size(), 3u);
  // The oldest delegation is rightmost; the one delegated last hides behind the chip.
  EXPECT_GT(l.delegate_tiles[0].x0, l.delegate_tiles[1].x0);
  EXPECT_GT(l.delegate_tiles[1].x0, l.delegate_tiles[2].x0);
  ASSERT_TRUE(l.delegate_more && l.delegate_area && l.agent_portrait);
  EXPECT_TRUE(has_text(h.texts(), "+1"));
  // The row starts 5 points inside the portrait's right edge, and the chip sits 8 points inside
  // its left edge, so the tiles stay on the portrait.
  EXPECT_FLOAT_EQ(l.delegate_tiles[0].x1, l.agent_portrait->x1 - 5);
  EXPECT_FLOAT_EQ(l.delegate_more->x0, l.agent_portrait->x0 + 8);
  // The reported area spans from the chip to the oldest tile, so it covers the whole row.
  EXPECT_LE(l.delegate_area->x0, l.delegate_more->x0);
  EXPECT_GE(l.delegate_area->x1, l.delegate_tiles[0].x1);
  // A working tile keeps the codec repainting even Offline.
  v.link = CodecLink::Offline;
  // The deadline comes from the tile and not from the link, since an Offline codec without
  // delegates asks for none.
  EXPECT_TRUE(draw_codec(h, v, 600).repaint_after_ms.has_value());
  v.delegates.clear();
  const CodecLayout none = draw_codec(h, v, 600);
  EXPECT_TRUE(none.delegate_tiles.empty());
  // Without delegates the area is absent rather than empty.
  EXPECT_FALSE(none.delegate_area);
}

// Labels depend on their data: level, frequency, recalled count and the tidy hint each appear only
// once the view holds a value for them.
TEST(CodecUi, CollapsedStripLabels) {
  HeadlessUi h(700, 600, app::testing::vessarin_fonts());
  CodecView v;
  v.collapsed = true;
  v.link = CodecLink::Dialing;
  v.has_agent = true;
  v.agent_name = "ADA";
  const CodecLayout l = draw_codec(h, v, 600);
  EXPECT_TRUE(l.collapsed);
  ASSERT_TRUE(l.frame && l.agent_portrait);
  EXPECT_EQ(*l.frame, (ui::Rect{0, 0, 600, 24}));
  // The strip has no portrait of its own, so the agent's rectangle is the whole strip; the other
  // parts report nothing.
  EXPECT_EQ(*l.agent_portrait, *l.frame);
  EXPECT_FALSE(l.operator_portrait || l.brain_ring || l.size_toggle || l.delegate_area);
  auto texts = h.texts();
  EXPECT_TRUE(has_text(texts, "DIALING"));
  EXPECT_TRUE(has_text(texts, "ADA"));
  EXPECT_FALSE(has_text(texts, "LVL"));
  EXPECT_FALSE(has_text(texts, "MEM"));
  EXPECT_FALSE(has_text(texts, "TIDY"));
  v.agent_level = 3;
  v.recalled_count = 2;
  v.frequency = "150.12";
  v.cleanup_recommended = true;
  v.link = CodecLink::Standby;
  (void)draw_codec(h, v, 600);
  // The texts are those of the last frame, so they must be fetched again after each draw.
  texts = h.texts();
  EXPECT_TRUE(has_text(texts, "STDBY"));
  EXPECT_TRUE(has_text(texts, "LVL 3"));
  EXPECT_TRUE(has_text(texts, "150.12"));
  EXPECT_TRUE(has_text(texts, "MEM 2"));
  EXPECT_TRUE(has_text(texts, "TIDY"));
  // Without an agent the name "—" is left out.
  CodecView nobody;
  nobody.collapsed = true;
  (void)draw_codec(h, nobody, 600);
  EXPECT_FALSE(has_text(h.texts(), "\u2014"));
  EXPECT_TRUE(has_text(h.texts(), "OFFLINE"));
}

TEST(CodecUi, ShowAndHideButtonsReportTheirClicks) {
  HeadlessUi h(700, 600, app::testing::vessarin_fonts());
  CodecView v;
  v.collapsed = true;
  bool clicked = false;
  // The host window is repeated here instead of using in_host, because click() runs the frames
  // itself and needs a callback that draws the contents of one.
  const auto draw = [&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("codec_host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    // A click takes several frames and is reported in only one of them, so the results are
    // gathered; a plain assignment would be overwritten by the next frame.
    clicked |= codec_ui(ctx, ui::Rect{0, 0, 600, 600}, v).visibility_clicked;
    ImGui::End();
  };
  // The target is x 590: 2 points of margin and 8 more to the button's middle. The 12 is half of
  // the strip's height of 24.
  h.click(600 - 2 - 8, 12, draw);  // the show button, 2 points from the right end
  EXPECT_TRUE(clicked);
  // Fully open (no animation on the first frame of a fresh window), the hide
  // button sits at the bottom centre.
  HeadlessUi open(700, 600, app::testing::vessarin_fonts());
  v.collapsed = false;
  // Without this reset the first click would make the second check pass by itself.
  clicked = false;
  // Half of 600 across, and 197 down: the full height of 207 less the margin of 2 and 8 to the
  // button's middle.
  open.click(300, 207 - 2 - 8, draw);
  EXPECT_TRUE(clicked);
}

TEST(CodecUi, OpeningAndClosingAnimate) {
  HeadlessUi h(700, 600, app::testing::vessarin_fonts());
  CodecView v = live_view();
  // The first frame of a new window takes its final height at once, which gives the animation a
  // known start.
  EXPECT_FLOAT_EQ(draw_codec(h, v, 600).frame->height(), 207);
  v.collapsed = true;
  // 0.22 s to close: a few frames in it is between the two heights.
  (void)draw_codec(h, v, 600);
  const CodecLayout half = draw_codec(h, v, 600);
  // The strip form is reported only when closing has finished; until then the layout still
  // describes the open codec, though with a smaller frame.
  EXPECT_FALSE(half.collapsed);
  EXPECT_GT(half.frame->height(), 24);
  EXPECT_LT(half.frame->height(), 207);
  CodecLayout last;
  // Enough frames to outlast the closing time, so the loop ends on the settled strip.
  for (int i = 0; i < 30; ++i) last = draw_codec(h, v, 600);
  EXPECT_TRUE(last.collapsed);
  EXPECT_FLOAT_EQ(last.frame->height(), 24);
}

// Values that are out of range or not numbers must not stop the drawing or reach the texts: the
// level is shown as 99 at most, and the long name is already cut to 5 + 1 + 8 characters by its
// label.
TEST(CodecUi, OddInputsDrawWithoutHarm) {
  HeadlessUi h(700, 600, app::testing::vessarin_fonts());
  CodecView v = live_view();
  v.brain_progress = kNaN;
  v.xp_progress = kNaN;
  v.mastery = kNaN;
  v.tool_lamp = kNaN;
  v.memory_lamp = -3;
  v.agent_name = codec_agent_label(std::string(10 * 1024, 'q'));
  // Fits an unsigned 32-bit number but not a signed one, so a careless conversion would show a
  // negative level.
  v.agent_level = 4000000000u;
  v.recalled_count = std::numeric_limits<std::uint64_t>::max();
  const CodecLayout l = draw_codec(h, v, 600);
  EXPECT_TRUE(l.frame.has_value());
  const auto texts = h.texts();
  EXPECT_TRUE(has_text(texts, "LVL 99"));
  EXPECT_TRUE(has_text(texts, "QQQQQ\u2026QQQQQQQQ"));
  // No picture anywhere: both portraits show the placeholder.
  EXPECT_EQ(count_of(texts, "LOCAL"), 2u);
  // A region of no width, or not a number, still gives a codec.
  EXPECT_TRUE(draw_codec(h, v, 0).frame.has_value());
  // A NaN width fails every comparison, so it needs its own case next to the zero width above.
  EXPECT_TRUE(draw_codec(h, v, kNaN).frame.has_value());
}

}  // namespace
}  // namespace vessarin::codec
