// The code cards in the real window stack under a private Xvfb, drawn by
// vessarin-ui-probe: every code card on screen with its colours, a
// 10,000-line read scrolled with xdotool (only the rows in view laid out),
// and a click on the read's file link handing on its path.
#include <gtest/gtest.h>

#include "support/probe_fixture.hpp"
#include "support/probe_process.hpp"
#include "support/x11_harness.hpp"
#include "util/fs.hpp"

namespace vessarin::app::testing {
namespace {

// Adds nothing of its own beyond a suite name; members such as the display x_, the pointer driver
// xdo_ and the home directory come from ProbeFixture.
class CodeCardsGui : public ProbeFixture {};

// Builds text in the form Read answers with: the number right-aligned in five columns, a tab, then
// the code. The first line is four spaces, 1, tab, and "    value_1 += 1;".
std::string numbered_lines(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) {
    // Sixteen bytes hold the longest int, its tab and the terminating zero.
    char head[16];
    std::snprintf(head, sizeof head, "%5d\t", i);
    s += head + std::string("    value_") + std::to_string(i) + " += 1;\n";
  }
  return s;
}

TEST_F(CodeCardsGui, EveryCodeCardOnScreen) {
  std::string rejection = "ApplyPatch REJECTED (nothing was changed): hunk 1 did not match src/a.rs";
  // The first line and 14 steps make 15 lines. The failure card draws twelve of them, so the
  // screenshot also covers the line that counts the remaining three.
  for (int i = 1; i <= 14; ++i) rejection += "\nrecovery step " + std::to_string(i);
  // Each inner list is one page, drawn by its own probe process. The colour checks below pick
  // cards by their index on the page, so adding or moving a card means changing those numbers as
  // well.
  const std::vector<nlohmann::json> pages = {
      {
          {{"tool", "Grep"}, {"text", "src/a.rs:12:    let x = 1;\nsrc/a.rs:14:    let y = x;\nsrc/b.rs:3:fn b() {}"}},
          {{"tool", "Grep"}, {"text", "src/a.rs:3\nsrc/b.rs:7"}},
          {{"tool", "Glob"}, {"text", "src/a.rs\nsrc/deep/b.rs\nNo more files under src"}},
          {{"tool", "References"},
           {"text", "References fallback for `foo` \u2014 3 occurrence(s) across 2 file(s) (identifier-level; LSP "
                    "semantic navigation was not used; [def] = a declaration):\nsrc/lib.rs:1 [def]  pub fn foo() {}\n"
                    "src/lib.rs:6  foo();\nsrc/main.rs:2  lib::foo();"}},
          {{"tool", "RepoMap"},
           {"text", "Repo map \u2014 2 source file(s) with symbols:\n\nsrc/core.rs\n  pub struct Engine;\n  impl Engine\n"
                    "\nsrc/a.rs\n  fn use_a()\n"}},
      },
      {
          {{"tool", "Read"},
           {"text", numbered_lines(6) + "\n\u2026[showed lines 1-6 of 40; call Read again with offset=7 to continue]\n\n"
                                        "Outline \u2014 read a section with offset=N:\n    1: fn alpha()\n   20: fn beta()\n\n"
                                        "\u2014 Proactive recall: 2 prior memories tied to this file \u2014\n"
                                        "- [lesson] keep the parser pure (mem_12)\n- [fact] lines are 1-based (mem_13)\n"}},
          {{"tool", "ApplyPatch"},
           {"text", "Edited src/a.rs (+1 -1, 120 -> 121 bytes)\nPost-edit context (new file, lines 1-5 of 5 \u2014 no "
                    "need to re-read to verify):\n" +
                        numbered_lines(5)}},
          {{"tool", "ApplyPatch"}, {"text", rejection}},
      },
  };
  for (std::size_t page = 0; page < pages.size(); ++page) {
    // Adds the page number to every failure message inside the loop, since both pages run through
    // the same checks.
    SCOPED_TRACE(page);
    const std::string tag = "page" + std::to_string(page);
    const stdfs::path png = artifacts_dir() / (name() + "-" + tag + ".png");
    // Removes a picture left by an earlier run. Otherwise a probe that failed to write one would
    // be judged by the old image.
    stdfs::remove(png);
    // With a frame count the probe ends by itself, so the test waits for its exit and sends no
    // close command.
    auto p = ProbeProcess::start(x_->display(), home_.path(),
                                 {"--scene", "tool_card", "--fixture",
                                  fixture_file({{"theme", "dark"}, {"cards", pages[page]}}, tag).string(), "--frames",
                                  "3", "--size", "900x760", "--png", png.string()});
    ASSERT_NE(p, nullptr);
    // The picture is loaded only after the probe has announced it and then exited.
    ASSERT_TRUE(p->wait_for_type("screenshot", 30s)) << p->stderr_text();
    EXPECT_TRUE(p->child().wait(15s));
    auto image = Xvfb::load_png(png);
    ASSERT_TRUE(image);
    const auto rects = p->of_type("card");
    // The probe reports one rectangle per card. The counts have to agree before the fixture's
    // indices can be used on the rectangles.
    ASSERT_EQ(rects.size(), pages[page].size());
    // Gives the share of one card's pixels that are near a colour. The rectangle holds left, top,
    // right and bottom in window pixels, in that order.
    auto share_in = [&](std::size_t card, Rgb colour, int tolerance) {
      const auto r = rects[card].json.at("rect");
      return share_of_colour(*image, static_cast<int>(r[0].get<float>()), static_cast<int>(r[1].get<float>()),
                             static_cast<int>(r[2].get<float>()), static_cast<int>(r[3].get<float>()), colour,
                             tolerance);
    };
    for (std::size_t i = 0; i < rects.size(); ++i) {
      const auto r = rects[i].json.at("rect");
      EXPECT_GT(r[3].get<float>() - r[1].get<float>(), 20.0f) << "card " << i << " has a body";
    }
    if (page == 0) {
      // Card 3 is the References result, whose first hit carries the [def] mark. Text covers few
      // pixels, so any share above zero is enough.
      EXPECT_GT(share_in(3, Rgb{57, 217, 138}, 40), 0.0) << "a declaration site is green";
    } else {
      // The indices follow the second page: 0 is the read with a recalled lesson, 1 the applied
      // patch and 2 the rejected one.
      EXPECT_GT(share_in(1, Rgb{57, 217, 138}, 40), 0.0) << "a patch that applied has a green title";
      EXPECT_GT(share_in(2, Rgb{208, 87, 87}, 40), 0.0) << "a rejected patch has a red title";
      EXPECT_GT(share_in(0, Rgb{216, 162, 0}, 40), 0.0) << "a recalled lesson has an amber chip";
    }
  }
}

TEST_F(CodeCardsGui, ATenThousandLineReadScrollsAndItsLinkAsksForTheFile) {
  // The fixture passes only a line count, and the probe makes the 10,000 lines itself, so the text
  // need not go through the fixture file.
  const nlohmann::json fixture = {
      {"cards", {{{"tool", "ReadSymbol"}, {"read_lines", 10000}, {"symbol", "huge"}, {"path", "src/huge.rs"}}}}};
  // No frame count is given here. The window stays open because of --hold, and the test ends it
  // with the close command at the bottom.
  auto p = ProbeProcess::start(x_->display(), home_.path(),
                               {"--scene", "tool_card", "--fixture", fixture_file(fixture, "read").string(), "--size",
                                "900x700", "--hold"});
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->wait_for_type("read", 30s)) << p->stderr_text();
  // The probe prints the card's line after the read's, in the same frame.
  ASSERT_TRUE(p->wait_for_type("card", 30s)) << p->stderr_text();
  auto win = xdo_->window_of_pid(p->pid());
  ASSERT_TRUE(win) << p->stderr_text();
  const auto first = p->of_type("read").at(0).json;
  EXPECT_EQ(first.at("scrolled"), true);
  EXPECT_LE(first.at("view_height").get<float>(), 240.0f);
  EXPECT_EQ(first.at("rows")[0].get<std::size_t>(), 0u);
  // The integer division gives 13 full rows of 18 pixels in a view of 240, and the terms after it
  // raise the limit to 19 rows out of 10,000.
  EXPECT_LE(first.at("rows")[1].get<std::size_t>(), 240 / 18 + 1 + 4 + 1u) << "only the rows in view are laid out";
  const auto card = p->of_type("card").at(0).json.at("rect");
  // The window shows its first frame a little after it maps; the bound only ends a broken run.
  bool drawn = false;
  for (int attempt = 0; attempt < 50 && !drawn; ++attempt) {
    auto shot = grab_window(x_->display(), *win, name() + "-top.png");
    ASSERT_TRUE(shot);
    // The pixel near the bottom right corner serves as the background colour. An empty window is
    // almost entirely that colour, so the card counts as drawn once less than 99 percent of the
    // picture matches it.
    drawn = share_of_colour(*shot, 0, 0, 900, 700, pixel(*shot, 880, 680), 2) < 0.99;
  }
  EXPECT_TRUE(drawn) << "the read card never showed";

  ASSERT_TRUE(xdo_->focus(*win));
  // The point lies 300 pixels right of and 120 below the card's corner, over its code. The wheel
  // has to turn there for the inner view to scroll.
  const int lx = static_cast<int>(card[0].get<float>() + 300), ly = static_cast<int>(card[1].get<float>() + 120);
  ASSERT_TRUE(xdo_->pointer_to(*win, lx, ly));
  // Button 5 is the wheel turning down in X11, so this is twelve notches, 30 milliseconds apart.
  ASSERT_TRUE(xdo_->run({"click", "--repeat", "12", "--delay", "30", "5"}));
  // Accepts any report so far in which the first row has moved off zero and at most 30 rows were
  // laid out. Scrolling must not make the card lay out everything above the view.
  const auto scrolled = [](const std::vector<ProbeProcess::Line>& lines) {
    for (const auto& l : lines) {
      // Other kinds of report are mixed in with these. Asking with a default also copes with a
      // line that has no type.
      if (l.json.value("type", "") != "read") continue;
      const auto rows = l.json.at("rows");
      if (rows[0].get<std::size_t>() > 0 && rows[1].get<std::size_t>() - rows[0].get<std::size_t>() <= 30) return true;
    }
    return false;
  };
  ASSERT_TRUE(p->wait_for(scrolled, 10s)) << p->stderr_text();
  ASSERT_TRUE(grab_window(x_->display(), *win, name() + "-scrolled.png"));

  // The latest report is used, so the link's rectangle is the one that holds after the scrolling.
  const auto reads = p->of_type("read");
  const auto link = reads.back().json.at("link");
  // The click lands four pixels inside the link's left edge and halfway between its top and
  // bottom.
  ASSERT_TRUE(xdo_->click(*win, static_cast<int>(link[0].get<float>() + 4),
                          static_cast<int>((link[1].get<float>() + link[3].get<float>()) / 2)));
  ASSERT_TRUE(p->wait_for_type("file_request", 10s)) << p->stderr_text();
  // The request must carry the path from the fixture as it was given, and not just the file's
  // name.
  EXPECT_EQ(p->of_type("file_request").at(0).json.at("path"), "src/huge.rs");
  p->command("close");
  EXPECT_TRUE(p->child().wait(15s));
}

}  // namespace
}  // namespace vessarin::app::testing
