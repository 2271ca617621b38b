// The web, verification, document, mission, brief, unlocked-tools and
// pull-request cards in the real window stack under a private Xvfb, drawn by
// vessarin-ui-probe: a picture of every card with its colours, a failed
// verification opening red by itself and closing its log on an xdotool
// click, and a click on a search hit's cut address starting the `xdg-open`
// first on PATH (a fake that records what it was given) with the full address.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "support/probe_fixture.hpp"
#include "support/probe_process.hpp"
#include "support/wait.hpp"
#include "support/x11_harness.hpp"
#include "util/fs.hpp"

namespace vessarin::app::testing {
namespace {

// Adds one helper to ProbeFixture. Both tests that click call it once they have the window and
// before they take focus, so no click goes to a window that has drawn nothing.
class WebMissionCardsGui : public ProbeFixture {
 protected:
  // Waits until the window shows more than its clear colour.
  bool first_frame_shown(const std::string& win, int w, int h) {
    // Compares the whole window with the pixel 10 in from its lower right corner, (890, 690) for
    // 900x700, and takes it as drawn once over 1% differs. Each attempt saves under the same name,
    // so the picture kept is the last one.
    for (int attempt = 0; attempt < 50; ++attempt) {
      auto shot = grab_window(x_->display(), win, name() + "-first.png");
      // A failed grab ends the wait at once; only a blank picture is tried again.
      if (!shot) return false;
      if (share_of_colour(*shot, 0, 0, w, h, pixel(*shot, w - 10, h - 10), 2) < 0.99) return true;
    }
    return false;
  }

};

// 21 + 100 + 8 = 129 characters. The path end and the query come last, so an address that was cut
// before it reached the opener would lack them and fail the comparison.
const std::string kLongUrl = "https://docs.example/" + std::string(100, 'a') + "/end?x=1";

// Tests pick from this list by index: 1 is the search, also used alone by the opener test, 2 the
// failed verification and 3 the passed one. The second search hit has no address on purpose, so
// the card offers one link. nlohmann::json reads a brace list of pairs that start with a string as
// an object, and the outer list of such objects as an array.
nlohmann::json first_cards() {
  return {
      {{"tool", "WebFetch"}, {"text", "Fetched https://site.example/page\n\nFirst paragraph of the page.\nSecond line."}},
      {{"tool", "WebSearch"},
       {"text", "Search results for \"vessel design\":\n\n1. Vessel design notes\n   " + kLongUrl +
                    "\n   All about vessels\n\n2. Without an address\n   just text\n"}},
      {{"tool", "Verify"}, {"report_lines", 6}, {"failed", true}},
      {{"tool", "Verify"},
       {"text", "Verification PASSED.\n\n$ make check\n==> build   (2.1s)\n==> unit tests\nwarning: slow test\n"
                "12 PASSED, 0 FAILED\nPASS\n[exit 0]"}},
      {{"tool", "GitHubPrView"}, {"text", "#42 Fix: crash\nState: OPEN\nAuthor: octo\nURL: https://github.com/o/r/pull/42"}},
  };
}

// Checked by index as well: 1 is the mission claim and 2 the brief. The brief's RELEVANT line sits
// right under its skill, which is what marks that skill's chip.
nlohmann::json second_cards() {
  return {
      {{"tool", "SkillRead"}, {"text", "# Deploy\n\nRun **make deploy** after the tests.\n\n- one\n- two"}},
      {{"tool", "MissionClaim"},
       {"text", "Claimed.\nqst_12 \u2014 Ship the cards [claimed]\nstatus: claimed\nnext: write the probe"}},
      {{"tool", "VessarinPrepare"},
       {"text", "# Substrate brief for: fix the parser\n\n## Recalled memories (1)\n- [lesson] Keep it small (mem_1)\n\n"
                "## Active skills (1)\n- parsing \u2014 How to parse\nRELEVANT to this task: call `SkillRead` with name "
                "parsing\n\n## Relevant artifacts (1)\n- **Design** the parser plan\n"}},
      {{"tool", "LoadTools"},
       {"text", "Deferred tools unlocked for this run: missions (MissionScan, MissionClaim), campaigns "
                "(CampaignPromote), and CI watching (CiWatch). Call the tool you need now."}},
  };
}

TEST_F(WebMissionCardsGui, EveryCardOnScreenWithItsColours) {
  int shot_index = 0;
  // A probe is started for each set; shot_index, 1 then 2, names its files and picks the colour
  // checks below.
  for (const nlohmann::json& cards : {first_cards(), second_cards()}) {
    ++shot_index;
    SCOPED_TRACE(shot_index);
    const stdfs::path png = artifacts_dir() / (name() + "-" + std::to_string(shot_index) + ".png");
    stdfs::remove(png);
    auto p = ProbeProcess::start(
        x_->display(), home_.path(),
        {"--scene", "tool_card", "--fixture", fixture_file({{"cards", cards}}, "shot" + std::to_string(shot_index)).string(),
         "--frames", "4", "--size", "900x1000", "--png", png.string()});
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->wait_for_type("screenshot", 30s)) << p->stderr_text();
    EXPECT_TRUE(p->child().wait(15s));
    auto image = Xvfb::load_png(png);
    ASSERT_TRUE(image);
    // Each card's latest place (boxes that keep their content's height settle after the first frame).
    std::vector<ProbeProcess::Line> rects(cards.size());
    // Later lines overwrite earlier ones, so the last place reported wins. An index beyond the
    // fixture's cards makes at() throw instead of writing out of range.
    for (const auto& l : p->of_type("card_now")) rects.at(l.json.at("index").get<std::size_t>()) = l;
    // Counted on "card" lines, as "card_now" can report the same card many times.
    ASSERT_EQ(p->of_type("card").size(), cards.size());
    // The bottom edge is held to 999 because the picture is 1000 high: a card that reaches down to
    // 1180 is measured only as far as the window shows it.
    const auto share_in = [&](std::size_t card, Rgb colour, int tolerance) {
      const auto r = rects[card].json.at("rect");
      return share_of_colour(*image, static_cast<int>(r[0].get<float>()), static_cast<int>(r[1].get<float>()),
                             static_cast<int>(r[2].get<float>()),
                             std::min(static_cast<int>(r[3].get<float>()), 999), colour, tolerance);
    };
    for (std::size_t i = 0; i < rects.size(); ++i) {
      const auto r = rects[i].json.at("rect");
      EXPECT_GT(r[3].get<float>() - r[1].get<float>(), 20.0f) << "card " << i << " takes room";
    }
    if (shot_index == 1) {
      EXPECT_GT(share_in(2, Rgb{255, 107, 107}, 40), 0.0) << "a failed verification is red";
      EXPECT_GT(share_in(3, Rgb{57, 217, 138}, 40), 0.0) << "a passed one (with 0 FAILED) is green";
      // This check wants no match at all, so its tolerance is 20 and not 40; a wider one would
      // count more shades near the failure red.
      EXPECT_EQ(share_in(3, Rgb{255, 107, 107}, 20), 0.0) << "\"0 FAILED\" colours nothing red";
    } else {
      EXPECT_GT(share_in(1, Rgb{57, 217, 138}, 40), 0.0) << "the mission claim's title is green";
      EXPECT_GT(share_in(2, Rgb{57, 217, 138}, 40), 0.0) << "a relevant skill's chip is green";
    }
  }
}

TEST_F(WebMissionCardsGui, AFailedVerificationOpensByItselfAndAClickClosesItsLog) {
  const nlohmann::json fixture = {{"cards", {{{"tool", "Verify"}, {"report_lines", 100000}, {"failed", true}}}}};
  auto p = ProbeProcess::start(x_->display(), home_.path(),
                               {"--scene", "tool_card", "--fixture", fixture_file(fixture, "verify").string(), "--size",
                                "900x700", "--hold"});
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->wait_for_type("verify", 30s)) << p->stderr_text();
  const auto first = p->of_type("verify").at(0).json;
  // Taken from the first report, before any input is sent, so no click can have opened the card.
  EXPECT_EQ(first.at("open"), true) << "a failed report opens by itself";
  auto win = xdo_->window_of_pid(p->pid());
  ASSERT_TRUE(win) << p->stderr_text();
  ASSERT_TRUE(first_frame_shown(*win, 900, 700)) << "the card never showed";
  // The rows laid out once the log is drawn: a few, not 100,000.
  ASSERT_TRUE(p->wait_for(
      [](const auto& lines) {
        // The parameter is generic, which makes the type of l depend on it; get then needs the
        // word template to parse. Rows are first and end, so an end above 0 means that rows have
        // been laid out.
        for (const auto& l : lines) {
          if (l.json.value("type", "") == "verify" && l.json.at("rows")[1].template get<std::size_t>() > 0) return true;
        }
        return false;
      },
      10s));
  // Covers every report so far, including early ones whose end may still be 0. Nothing has
  // scrolled the log, so a high end would mean that far more rows were laid out than the window
  // can show.
  for (const auto& l : p->of_type("verify")) EXPECT_LE(l.json.at("rows")[1].get<std::size_t>(), 40u);
  auto open_shot = grab_window(x_->display(), *win, name() + "-open.png");
  ASSERT_TRUE(open_shot);
  EXPECT_GT(share_of_colour(*open_shot, 0, 0, 900, 700, Rgb{255, 107, 107}, 40), 0.0) << "red when open";

  // Uses the latest report, since the toggle may have moved while the layout settled.
  const auto t = p->of_type("verify").back().json.at("toggle");
  ASSERT_TRUE(xdo_->focus(*win));
  ASSERT_TRUE(xdo_->click(*win, static_cast<int>((t[0].get<float>() + t[2].get<float>()) / 2),
                          static_cast<int>((t[1].get<float>() + t[3].get<float>()) / 2)));
  ASSERT_TRUE(p->wait_for(
      [](const auto& lines) {
        for (const auto& l : lines) {
          // The card began open, so a closed report answers the click.
          if (l.json.value("type", "") == "verify" && l.json.at("open") == false) return true;
        }
        return false;
      },
      10s))
      << p->stderr_text();
  p->command("close");
  EXPECT_TRUE(p->child().wait(15s));
}

TEST_F(WebMissionCardsGui, ASearchHitsAddressOpensInFullThroughTheSystemOpener) {
  // A fake xdg-open first on PATH records its arguments.
  const stdfs::path bin = home_.path() / "bin";
  stdfs::create_directories(bin);
  const stdfs::path log = home_.path() / "xdg-open.log";
  {
    // The block closes the stream before the script is started: unwritten text would be missing,
    // and Linux refuses to run a file that is still open for writing.
    std::ofstream script(bin / "xdg-open");
    // Writes one line for each argument. The quoted "$@" keeps an argument whole, so an address
    // split in two would show as two lines.
    script << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" << log.string() << "\"\n";
  }
  ::chmod((bin / "xdg-open").c_str(), 0755);
  // Copied into a string before setenv, which may make the pointer from getenv invalid.
  const char* old = std::getenv("PATH");
  const std::string old_path = old ? old : "/usr/bin:/bin";
  ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);

  const nlohmann::json fixture = {{"cards", {first_cards()[1]}}};
  // A child gets its environment when it starts, so PATH has to be changed before this call. It is
  // put back right after, ahead of the ASSERT, so a failed start does not leave the fake opener on
  // the path of later tests.
  auto p = ProbeProcess::start(x_->display(), home_.path(),
                               {"--scene", "tool_card", "--fixture", fixture_file(fixture, "search").string(), "--size",
                                "900x500", "--hold"});
  ::setenv("PATH", old_path.c_str(), 1);
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->wait_for_type("web_links", 30s)) << p->stderr_text();
  const auto links = p->of_type("web_links").at(0).json.at("links");
  ASSERT_EQ(links.size(), 1u);
  // The report has the whole address even though the card draws it cut.
  EXPECT_EQ(links[0].at("url"), kLongUrl);
  auto win = xdo_->window_of_pid(p->pid());
  ASSERT_TRUE(win) << p->stderr_text();
  ASSERT_TRUE(first_frame_shown(*win, 900, 500));
  const auto r = links[0].at("rect");
  ASSERT_TRUE(xdo_->focus(*win));
  ASSERT_TRUE(xdo_->click(*win, static_cast<int>(r[0].get<float>() + 20),
                          static_cast<int>((r[1].get<float>() + r[3].get<float>()) / 2)));
  std::string recorded;
  // The opener runs as a process of its own; wait for what it wrote.
  vessarin::testing::wait_until([&] {
    std::ifstream in(log);
    std::stringstream s;
    s << in.rdbuf();
    recorded = s.str();
    return !recorded.empty();
  });
  // An exact match shows one call with one argument, the address uncut.
  EXPECT_EQ(recorded, kLongUrl + "\n");
  p->command("close");
  EXPECT_TRUE(p->child().wait(15s));
}

}  // namespace
}  // namespace vessarin::app::testing
