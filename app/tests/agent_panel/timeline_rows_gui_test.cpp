// The Timeline's activity rows in the real window stack under a private Xvfb,
// drawn by vessarin-ui-probe's "timeline_rows" scene from fixtures of
// transcript entries: screenshots of every row kind (thinking, reply, the
// sign-in card, tool rows closed and open, a running and a finished group, a
// delegation hovered for its card), a click on a tool header toggling it
// across frames, and a click on the re-sign-in button printing its request.
#include <gtest/gtest.h>

#include <cmath>

#include "support/probe_process.hpp"
#include "support/x11_harness.hpp"
#include "util/fs.hpp"

namespace vessarin::app::testing {
namespace {

nlohmann::json tool_json(std::string name, std::string summary, std::string id, std::string status, int ms = 40,
                         std::string result = "") {
  nlohmann::json t{{"name", name}, {"summary", summary}, {"id", id}, {"result", result}, {"ok", status != "failed"},
                   {"status", status}};
  if (status != "running") t["ms"] = ms;
  return {{"role", "tool"}, {"text", ""}, {"tool", t}};
}

nlohmann::json every_row_kind() {
  nlohmann::json entries = nlohmann::json::array();
  entries.push_back({{"role", "user"}, {"text", "Fix the parser"}});
  entries.push_back({{"role", "reasoning"}, {"text", "Look at the tokenizer first."}, {"ms", 1200}});
  entries.push_back({{"role", "assistant"}, {"text", "The parser now accepts **empty** input."}});
  entries.push_back({{"role", "error"}, {"text", "HTTP 401 from the provider"}, {"auth_recovery", "codex"}});
  entries.push_back(tool_json("Edit", "Edit src/parser.cpp", "e1", "ok", 12, "+ added line\n- removed line\n"));
  entries.push_back({{"role", "assistant"}, {"text", "Next: searching."}});
  entries.push_back(tool_json("Grep", "Grep tokenizer", "g1", "ok", 400, "src/a.cpp:1: tokenizer"));
  auto running = tool_json("Grep", "Grep lexer", "g2", "running");
  running["tool"]["progress"] = {"Searching workspace"};
  running["tool"]["started_ago_ms"] = 2300;
  entries.push_back(running);
  entries.push_back(tool_json("Glob", "Glob src/**", "g3", "ok", 300, "src/a.cpp"));
  entries.push_back({{"role", "assistant"}, {"text", "Asking specialists."}});
  entries.push_back(tool_json("Delegate", "Delegate \u2192 Scout: map the code", "d1", "ok", 900, "report"));
  return entries;
}

nlohmann::json roster_json() {
  return nlohmann::json::array({{{"id", "agt_scout"}, {"displayName", "Scout"}, {"class", "scout"}, {"color", "#3fae5a"},
                                 {"sigil", ""}, {"expertise", "Maps unfamiliar code."}, {"loadout", {"grep"}},
                                 {"model", nullptr}, {"runs", 0}, {"postureOverride", nullptr}}});
}

class TimelineRowsGui : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PEER("Xvfb");
    REQUIRE_PEER("xdotool");
    x_ = Xvfb::start();
    ASSERT_NE(x_, nullptr) << "Xvfb did not start";
    xdo_ = std::make_unique<XDo>(x_->display());
  }

  std::string name() const { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

  stdfs::path fixture(const nlohmann::json& j, const std::string& tag) {
    const stdfs::path f = home_.path() / (tag + ".json");
    EXPECT_TRUE(fs::write_file_atomic(f, j.dump()).ok());
    return f;
  }

  std::unique_ptr<ProbeProcess> hold(const nlohmann::json& fx, const std::string& tag) {
    return ProbeProcess::start(x_->display(), home_.path(),
                               {"--scene", "timeline_rows", "--fixture", fixture(fx, tag).string(), "--size", "820x900",
                                "--hold"});
  }

  static nlohmann::json last_rect(const ProbeProcess& p, int row) {
    nlohmann::json out;
    for (const auto& l : p.lines())
      if (l.json.value("type", "") == "row" && l.json.value("row", -1) == row) out = l.json["rect"];
    return out;
  }

  std::unique_ptr<Xvfb> x_;
  std::unique_ptr<XDo> xdo_;
  TempDir home_{"timeline-rows-home"};
};

TEST_F(TimelineRowsGui, EveryRowKindIsDrawn) {
  const stdfs::path png = artifacts_dir() / (name() + ".png");
  stdfs::remove(png);
  auto p = ProbeProcess::start(
      x_->display(), home_.path(),
      {"--scene", "timeline_rows", "--fixture",
       fixture({{"entries", every_row_kind()}, {"roster", roster_json()}, {"busy", true}}, "all").string(), "--size",
       "820x900", "--frames", "3", "--png", png.string()});
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->wait_for_type("screenshot", 30s)) << p->stderr_text();
  EXPECT_TRUE(p->child().wait(15s));
  EXPECT_GE(p->of_type("row").size(), 7u);
  auto image = Xvfb::load_png(png);
  ASSERT_TRUE(image);
  // The rail's nodes: green (finished tool) and grey (thinking) pixels in the rail column.
  int rail_pixels = 0;
  for (int y = 30; y < 880; ++y)
    for (int x = 8; x < 30; ++x) {
      const Rgb px = pixel(*image, x, y);
      if (std::abs(px.r - 63) + std::abs(px.g - 174) + std::abs(px.b - 90) < 40 ||
          std::abs(px.r - 130) + std::abs(px.g - 134) + std::abs(px.b - 142) < 20)
        ++rail_pixels;
    }
  EXPECT_GT(rail_pixels, 20);
}

TEST_F(TimelineRowsGui, ClickOnAToolHeaderTogglesItAcrossFrames) {
  nlohmann::json entries = nlohmann::json::array({tool_json("Grep", "Grep needle", "g1", "ok", 40, "src/a.cpp:1: needle")});
  auto p = hold({{"entries", entries}}, "toggle");
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->wait_for_type("row", 30s)) << p->stderr_text();
  auto win = xdo_->window_of_pid(p->pid());
  ASSERT_TRUE(win) << p->stderr_text();
  ASSERT_TRUE(xdo_->focus(*win));
  const nlohmann::json closed = last_rect(*p, 0);
  const float closed_h = closed[3].get<float>() - closed[1].get<float>();
  const int cx = static_cast<int>(closed[0].get<float>() + 200), cy = static_cast<int>(closed[1].get<float>() + 9);
  ASSERT_TRUE(xdo_->click(*win, cx, cy));
  ASSERT_TRUE(p->wait_for_type("row", 10s, 2)) << p->stderr_text();
  const nlohmann::json opened = last_rect(*p, 0);
  EXPECT_GT(opened[3].get<float>() - opened[1].get<float>(), closed_h + 10);
  ASSERT_TRUE(xdo_->click(*win, cx, cy));
  ASSERT_TRUE(p->wait_for_type("row", 10s, 3)) << p->stderr_text();
  const nlohmann::json again = last_rect(*p, 0);
  EXPECT_NEAR(again[3].get<float>() - again[1].get<float>(), closed_h, 1);
  p->command("close");
  EXPECT_TRUE(p->child().wait(15s));
}

TEST_F(TimelineRowsGui, ReSignInButtonPrintsItsRequest) {
  nlohmann::json entries = nlohmann::json::array(
      {{{"role", "error"}, {"text", "HTTP 401"}, {"auth_recovery", "codex"}}});
  auto p = hold({{"entries", entries}}, "signin");
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->wait_for_type("row", 30s)) << p->stderr_text();
  auto win = xdo_->window_of_pid(p->pid());
  ASSERT_TRUE(win) << p->stderr_text();
  ASSERT_TRUE(xdo_->focus(*win));
  const nlohmann::json r = last_rect(*p, 0);
  // The button sits in the card's lower half, at its left: clicks walk down
  // the card until one lands on it (a click beside it asks for nothing). A
  // click returns after the frame that handled it, and that frame prints the
  // request before its report.
  bool printed = false;
  for (float y = r[1].get<float>() + 30; y < r[3].get<float>() && !printed; y += 6) {
    ASSERT_TRUE(xdo_->click(*win, static_cast<int>(r[0].get<float>() + 80), static_cast<int>(y)));
    printed = !p->of_type("sign_in_action").empty();
  }
  ASSERT_TRUE(printed);
  EXPECT_EQ(p->of_type("sign_in_action").at(0).json.value("value", 0), 3);
  p->command("close");
  EXPECT_TRUE(p->child().wait(15s));
}


TEST_F(TimelineRowsGui, HoveringADelegatesNameShowsItsCard) {
  nlohmann::json entries = nlohmann::json::array(
      {{{"role", "user"}, {"text", "Map the code"}},
       tool_json("Delegate", "Delegate \u2192 Scout: map the code", "d1", "ok", 900, "report")});
  auto p = hold({{"entries", entries}, {"roster", roster_json()}, {"stats", {{"agt_scout", {3, 0.5}}}}}, "hover");
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->wait_for_type("row", 30s)) << p->stderr_text();
  auto win = xdo_->window_of_pid(p->pid());
  ASSERT_TRUE(win) << p->stderr_text();
  ASSERT_TRUE(xdo_->focus(*win));
  const nlohmann::json r = last_rect(*p, 1);
  ASSERT_TRUE(r.is_array());
  const auto before = grab_window(x_->display(), *win, name() + "-before.png");
  ASSERT_TRUE(before);
  // The name follows the chevron, the 18-point avatar and "Consulted".
  const int px = static_cast<int>(r[0].get<float>() + 160), py = static_cast<int>(r[1].get<float>() + 9);
  // Placing the pointer is not a motion the window sees; moving it on is.
  ASSERT_TRUE(xdo_->pointer_to(*win, px - 2, py));
  ASSERT_TRUE(xdo_->run({"mousemove_relative", "--sync", "1", "0"}));
  ASSERT_TRUE(xdo_->run({"mousemove_relative", "--sync", "1", "0"}));
  const auto card_up = [](const std::vector<ProbeProcess::Line>& lines) {
    for (const auto& l : lines)
      if (l.json.value("type", "") == "tooltip" && l.json.value("shown", false)) return true;
    return false;
  };
  ASSERT_TRUE(p->wait_for(card_up, 10s)) << p->stderr_text();
  // The card is drawn a frame after the toolkit measured it; the bound only
  // ends a broken run.
  bool shown = false;
  for (int attempt = 0; attempt < 60 && !shown; ++attempt) {
    const auto after = grab_window(x_->display(), *win, name() + "-card.png");
    ASSERT_TRUE(after);
    int changed = 0;
    // Below the row (its hover outline changes the row itself).
    for (int y = static_cast<int>(r[3].get<float>()) + 3; y < std::min(py + 160, after->height); ++y)
      for (int x = px; x < std::min(px + 320, after->width); ++x) {
        const Rgb a = pixel(*before, x, y), b = pixel(*after, x, y);
        if (std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 40) ++changed;
      }
    shown = changed > 150;
  }
  EXPECT_TRUE(shown);
  p->command("close");
  EXPECT_TRUE(p->child().wait(15s));
}

}  // namespace
}  // namespace vessarin::app::testing
