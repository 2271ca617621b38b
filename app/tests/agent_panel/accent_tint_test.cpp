/*
 * Checks that widget colours are derived by scaling one accent, the selection stroke or, failing
 * that, the selection fill, and that the tint stays limited to its region. The first test works on
 * plain Visuals values; the second applies the tint through a context and compares the visuals
 * inside and after the callback.
 */
#include <gtest/gtest.h>

#include "account_manager/accent_tint.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/visuals.hpp"

namespace vessarin::agent_panel {
namespace {

TEST(AccentTint, FiveWidgetColoursComeFromTheAccent) {
  ui::Visuals v = ui::Visuals::dark_defaults();
  // Alpha is scaled with the colour channels, each rounded to nearest. The blue 51 shows it: x 0.4
  // is 20.4, giving 20; x 0.7 is 35.7, giving 36; x 0.95 is 48.45, giving 48.
  v.selection_stroke.color = ui::Color32{200, 100, 51, 255};
  const ui::Visuals t = accent_tinted_visuals(v);
  struct Row {
    const char* what;
    ui::Color32 got, want;
  };
  // 255 x 0.7 is 178.5 in decimal but just under it as a float: 178.
  const Row rows[] = {
      {"hovered fill", t.hovered.weak_bg_fill, ui::Color32{80, 40, 20, 102}},
      {"pressed fill", t.active.weak_bg_fill, ui::Color32{80, 40, 20, 102}},
      {"selection stroke", t.selection_stroke.color, ui::Color32{190, 95, 48, 242}},
      {"hovered outline", t.hovered.bg_stroke.color, ui::Color32{140, 70, 36, 178}},
      {"selection fill", t.selection_bg, ui::Color32{140, 70, 36, 178}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.got, r.want) << r.what;
  }
  // Everything else is the window's.
  EXPECT_EQ(t.inactive.weak_bg_fill, v.inactive.weak_bg_fill);
  EXPECT_EQ(t.panel_fill, v.panel_fill);
  EXPECT_EQ(t.noninteractive.fg_stroke.color, v.noninteractive.fg_stroke.color);

  // A fully transparent selection stroke: the accent is the selection fill.
  v.selection_stroke.color = ui::Color32{0, 0, 0, 0};
  v.selection_bg = ui::Color32{100, 200, 255, 255};
  // 0.4 of 100, 200 and 255 is 40, 80 and 102; scaling the transparent stroke instead would give
  // all zeros.
  EXPECT_EQ(accent_tinted_visuals(v).hovered.weak_bg_fill, (ui::Color32{40, 80, 102, 102}));
}

TEST(AccentTint, OnlyTheRegionIsTinted) {
  ui::Context ctx;
  ui::Visuals v = ui::Visuals::dark_defaults();
  v.selection_stroke.color = ui::Color32{200, 100, 50, 255};
  ctx.set_visuals(v);
  ui::Color32 inside{};
  tint_visuals_from_accent(ctx, [&] { inside = ctx.visuals().hovered.weak_bg_fill; });
  EXPECT_EQ(inside, ui::scale_color(v.selection_stroke.color, 0.4f));
  // Once the callback has returned, the context must hold its earlier visuals again.
  EXPECT_EQ(ctx.visuals().hovered.weak_bg_fill, v.hovered.weak_bg_fill);
  EXPECT_EQ(ctx.visuals().selection_bg, v.selection_bg);
}

}  // namespace
}  // namespace vessarin::agent_panel
