/*
 * Checks the way from a ThemeSpec to what is seen on screen. Colour mixing is tested first against
 * fixed values, and the later tests then use mix_color to state the hover and press colours they
 * expect. to_visuals turns the spec's colour strings into Visuals, apply_theme carries those into
 * the context and ImGui's style, and the painters add their effects to a draw list. Tests that
 * need ImGui run inside HeadlessUi frames.
 */
#include "theme/theme_visuals.hpp"

#include <gtest/gtest.h>

#include "support/headless_ui.hpp"
#include "themes/theme_registry.hpp"

namespace vessarin::theme {
namespace {

using ui::Color32;
using vessarin::app::testing::HeadlessUi;

// Splits 0xRRGGBB into its channels: 0x102030 gives 16, 32, 48.
Color32 hex(std::uint32_t v) { return Color32::rgb((v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff); }

// ImGui keeps channels as floats from 0 to 1. Rounding restores the byte where a cast would cut
// it: 46 / 255 * 255 may land just under 46 and become 45.
Color32 from_float(const ImVec4& c) {
  auto ch = [](float f) { return static_cast<std::uint8_t>(std::lround(f * 255.0f)); };
  return Color32::rgba(ch(c.x), ch(c.y), ch(c.z), ch(c.w));
}

TEST(MixColor, Table) {
  struct Case {
    Color32 a, b;
    float t;
    Color32 want;
  };
  const Color32 black = hex(0x000000), white = hex(0xffffff);
  // With black and white the result is 255 * t: 0.18 gives 45.9, so 46 or 0x2e, and 0.34 gives
  // 86.7, so 87 or 0x57. The halves are the delicate cases: 127.5 goes up to 0x80, but 0.7 is
  // expected at 178 (0xb2), so a change of precision or rounding shows there. Factors above 1 stop
  // at the second colour.
  const Case cases[] = {
      {black, white, 0.18f, hex(0x2e2e2e)}, {black, white, 0.34f, hex(0x575757)}, {black, white, 0.7f, hex(0xb2b2b2)},
      {black, white, 0.5f, hex(0x808080)},  {white, black, 0.5f, hex(0x808080)}, {black, white, 2.0f, white},
      {white, black, 2.0f, black},          {hex(0x102030), hex(0x102030), 0.34f, hex(0x102030)},
      {Color32::rgba(0, 0, 0, 0), white, 0.0f, black},  // the result is opaque
  };
  for (const Case& c : cases) EXPECT_EQ(mix_color(c.a, c.b, c.t), c.want) << c.t;
}

TEST(LerpColor, ClampsAndKeepsAlpha) {
  const Color32 a = hex(0x000000), b = hex(0xffffff);
  EXPECT_EQ(lerp_color(a, b, 2.0f), b);
  EXPECT_EQ(lerp_color(a, b, -1.0f), a);
  // Mixing channel by channel would give a red of 105 with alpha 0; two invisible ends must give
  // the plain transparent value instead.
  EXPECT_EQ(lerp_color(Color32::rgba(10, 10, 10, 0), Color32::rgba(200, 0, 0, 0), 0.5f), Color32::transparent());
  EXPECT_EQ(lerp_color(Color32::rgba(0, 0, 0, 100), Color32::rgba(100, 100, 100, 200), 0.5f),
            Color32::rgba(50, 50, 50, 150));
}

TEST(ToVisuals, MapsEveryRole) {
  // Taken by position: the literals below belong to the first built-in theme, so a new order in
  // the list breaks this test.
  const ThemeSpec t = themes::builtin_themes()[0];
  const ui::Visuals v = to_visuals(t);
  EXPECT_TRUE(v.dark);
  EXPECT_EQ(v.window_fill, hex(0x07131d));
  EXPECT_EQ(v.panel_fill, hex(0x07131d));
  EXPECT_EQ(v.extreme_bg, hex(0x040b12));
  EXPECT_EQ(v.faint_bg, hex(0x0d2029));
  EXPECT_EQ(v.hyperlink, hex(0x8cc9c7));
  // Asserted and not just expected, because the next line dereferences the optional.
  ASSERT_TRUE(v.override_text);
  EXPECT_EQ(*v.override_text, hex(0xd7eef0));
  EXPECT_EQ(v.selection_bg, hex(0x123746));
  EXPECT_EQ(v.selection_stroke, (ui::Stroke{1, hex(0x8cc9c7)}));
  const Color32 bg = hex(0x102631), weak = hex(0x0b1c26), stroke = hex(0x2b5360), fg = hex(0xd7eef0),
                accent = hex(0x6db7b8);
  // These three states share one look. Hovered and active are left out because they mix in the
  // accent.
  for (const ui::WidgetVisuals* w : {&v.noninteractive, &v.inactive, &v.open}) {
    EXPECT_EQ(w->bg_fill, bg);
    EXPECT_EQ(w->weak_bg_fill, weak);
    EXPECT_EQ(w->bg_stroke, (ui::Stroke{1, stroke}));
    EXPECT_EQ(w->fg_stroke, (ui::Stroke{1, fg}));
    EXPECT_EQ(w->rounding, ui::CornerRadii::same(6));
  }
  EXPECT_EQ(v.hovered.bg_fill, mix_color(bg, accent, 0.18f));
  EXPECT_EQ(v.hovered.weak_bg_fill, mix_color(weak, accent, 0.18f));
  EXPECT_EQ(v.hovered.bg_stroke, (ui::Stroke{1, mix_color(stroke, accent, 0.7f)}));
  EXPECT_EQ(v.hovered.fg_stroke, (ui::Stroke{1, fg}));
  EXPECT_EQ(v.hovered.expansion, 1.0f);
  EXPECT_EQ(v.active.bg_fill, mix_color(bg, accent, 0.34f));
  // A pressed widget's border is the accent itself, while a hovered one goes only 70 % of the way.
  EXPECT_EQ(v.active.bg_stroke, (ui::Stroke{1, accent}));
  EXPECT_EQ(v.active.expansion, 1.0f);
  EXPECT_EQ(v.window_rounding, 6.0f);
  EXPECT_EQ(v.menu_rounding, 6.0f);
  // Roles a theme does not set keep the standard dark values.
  EXPECT_EQ(v.warn, ui::Visuals::dark_defaults().warn);
  EXPECT_EQ(v.code_bg, ui::Visuals::dark_defaults().code_bg);
}

// No theme sets the window shadow: every built-in theme keeps its scheme's
// panel shadow, darker in a dark scheme than in a light one.
TEST(ToVisuals, TheWindowShadowIsTheSchemesDefault) {
  // Records that the loop met both schemes; if the built-in themes were all dark, the light shadow
  // would otherwise go unchecked without any failure.
  bool saw_dark = false, saw_light = false;
  for (const ThemeSpec& t : themes::builtin_themes()) {
    SCOPED_TRACE(t.slug);
    const ui::Shadow s = to_visuals(t).window_shadow;
    EXPECT_EQ(s.offset.x, 0.0f);
    EXPECT_EQ(s.offset.y, 4.0f);
    EXPECT_EQ(s.blur, 18.0f);
    EXPECT_EQ(s.spread, 0.0f);
    EXPECT_EQ(s.color, Color32::rgba(0, 0, 0, t.dark ? 90 : 40));
    (t.dark ? saw_dark : saw_light) = true;
  }
  EXPECT_TRUE(saw_dark);
  EXPECT_TRUE(saw_light);
}

TEST(ToVisuals, BadColoursFallBackAndTextFollowsWidgets) {
  // Fields not set here keep the spec's defaults, which is where 0x2a2a2a, 0x1e1e1e and 0x3a3a3a
  // below come from.
  ThemeSpec t;
  t.accent = "not a colour";
  t.background = "blue";
  t.override_text = false;
  t.widget_text = "#123456";
  const ui::Visuals v = to_visuals(t);
  const Color32 magenta = hex(0xff00c8);
  EXPECT_EQ(v.window_fill, magenta);
  EXPECT_EQ(v.panel_fill, magenta);
  // An unreadable accent becomes magenta before the mixing, so hovered and active colours are
  // tinted by the fallback as well.
  EXPECT_EQ(v.hovered.bg_fill, mix_color(hex(0x2a2a2a), magenta, 0.18f));
  EXPECT_EQ(v.active.weak_bg_fill, mix_color(hex(0x1e1e1e), magenta, 0.34f));
  EXPECT_EQ(v.hovered.bg_stroke.color, mix_color(hex(0x3a3a3a), magenta, 0.7f));
  EXPECT_EQ(v.active.bg_stroke.color, magenta);
  EXPECT_FALSE(v.override_text);
  EXPECT_EQ(v.text_color(), hex(0x123456));
  ThemeSpec same;
  // Mixing a colour with itself changes nothing at any factor, so hovering and pressing leave the
  // fill as it is.
  same.accent = same.widget_bg;
  EXPECT_EQ(to_visuals(same).hovered.bg_fill, hex(0x2a2a2a));
  EXPECT_EQ(to_visuals(same).active.bg_fill, hex(0x2a2a2a));
}

TEST(ApplyTheme, SetsVisualsAndTheToolkitStyle) {
  HeadlessUi ui;
  const ThemeSpec win95 = themes::builtin_themes()[2];
  ui.frame([&](ui::Context& ctx) { apply_theme(win95, ctx); });
  // Read in a second frame, so the theme has to last beyond the frame that applied it.
  ui.frame([&](ui::Context& ctx) {
    const ui::Visuals& v = ctx.visuals();
    EXPECT_FALSE(v.dark);
    EXPECT_EQ(v.hover_cursor, ui::Cursor::PointingHand);
    const ImGuiStyle& s = ImGui::GetStyle();
    EXPECT_EQ(from_float(s.Colors[ImGuiCol_WindowBg]), hex(0xc0c0c0));
    // Hovered fills 18 % toward the accent.
    EXPECT_EQ(from_float(s.Colors[ImGuiCol_ButtonHovered]), mix_color(hex(0xc0c0c0), hex(0x000080), 0.18f));
    // Grey 192 moves 18 % toward 0 and blue 192 moves 18 % toward 128, which gives (157, 157,
    // 180).
    EXPECT_EQ(from_float(s.Colors[ImGuiCol_FrameBgHovered]), mix_color(hex(0xc0c0c0), hex(0x000080), 0.18f));
    EXPECT_EQ(from_float(s.Colors[ImGuiCol_ButtonActive]), mix_color(hex(0xc0c0c0), hex(0x000080), 0.34f));
    // No text override: text takes the widgets' foreground.
    EXPECT_EQ(from_float(s.Colors[ImGuiCol_Text]), hex(0x000000));
    // Square corners everywhere.
    EXPECT_EQ(s.WindowRounding, 0.0f);
    EXPECT_EQ(s.PopupRounding, 0.0f);
    EXPECT_EQ(s.FrameRounding, 0.0f);
    EXPECT_EQ(s.GrabRounding, 0.0f);
    EXPECT_EQ(s.ItemSpacing.x, 8.0f);
    EXPECT_EQ(s.ItemSpacing.y, 8.0f);
    EXPECT_EQ(s.FramePadding.x, 10.0f);
  });
  // Applied over win95 to show that nothing of the earlier theme stays: the corners go from 0 back
  // to 6 and the text override returns.
  const ThemeSpec hacker = themes::builtin_themes()[0];
  ui.frame([&](ui::Context& ctx) { apply_theme(hacker, ctx); });
  ui.frame([&](ui::Context& ctx) {
    EXPECT_TRUE(ctx.visuals().dark);
    EXPECT_EQ(ImGui::GetStyle().FrameRounding, 6.0f);
    EXPECT_EQ(from_float(ImGui::GetStyle().Colors[ImGuiCol_Text]), hex(0xd7eef0));
  });
}

TEST(Effects, BevelAndScanlines) {
  HeadlessUi ui;
  ui.frame([&](ui::Context&) {
    ImGui::Begin("fx");
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const int before = dl->VtxBuffer.Size;
    paint_bevel(ui::Painter(dl), ui::Rect{10, 20, 110, 70});
    EXPECT_GT(dl->VtxBuffer.Size, before);
    // The buffer grows through the whole frame, so each call counts only the vertices it added
    // itself.
    auto vertices = [&](float height) {
      const int v0 = dl->VtxBuffer.Size;
      paint_scanlines(ui::Painter(dl), ui::Rect{0, 0, 100, height});
      return dl->VtxBuffer.Size - v0;
    };
    // Lines lie 3 apart from the top, and one falling exactly on the bottom edge is not drawn. The
    // height of 3 therefore gives the cost of a single line, by which the larger counts are
    // measured.
    const int one = vertices(3);  // y = 0
    EXPECT_GT(one, 0);
    EXPECT_EQ(vertices(6), 2 * one);  // 0, 3; none on the bottom edge
    EXPECT_EQ(vertices(9.5f), 4 * one);  // 0, 3, 6, 9
    // The checks above use EXPECT, so a failed one still reaches this call; an ASSERT would leave
    // the lambda with the window open.
    ImGui::End();
  });
}

}  // namespace
}  // namespace vessarin::theme
