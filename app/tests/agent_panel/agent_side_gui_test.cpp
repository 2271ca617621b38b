// The agent side's document preview and profile button in a real window (the
// probe's "agent_side" scene): the preview opens at the screen centre minus
// (210, 180), follows a drag of its title strip, closes with its button and
// reopens at the default place; without a Grok session the profile dot is
// grey.
#include <gtest/gtest.h>

#include <cmath>

#include "support/files.hpp"
#include "support/probe_fixture.hpp"

namespace vessarin::app::testing {
namespace agent_side_gui_test {

class AgentSideGui : public ProbeFixture {};

bool open_line(const nlohmann::json& j) { return j.value("type", "") == "preview" && j.value("open", false) && j.contains("x"); }

TEST_F(AgentSideGui, TheDocumentPreviewForgetsItsPlaceWhenClosedAndTheDotIsGreyWithoutASession) {
  const stdfs::path fixture = home_.path() / "side.json";
  ASSERT_TRUE(fs::write_file_atomic(fixture, nlohmann::json{{"document", {{"name", "notes.md"},
                                                                          {"text", "# Notes\nThe second line."}}}}
                                                 .dump())
                  .ok());
  auto p = probe({"--scene", "agent_side", "--fixture", fixture.string(), "--size", "1200x800", "--hold"});
  ASSERT_NE(p, nullptr);
  const std::string win = window_of(*p);
  ASSERT_FALSE(win.empty());
  // The last open-preview line of `lines` (the predicates of wait_for get the
  // lines under the probe's lock, so they must not ask the probe again).
  auto last_open_of = [](const std::vector<ProbeProcess::Line>& lines) -> std::optional<nlohmann::json> {
    std::optional<nlohmann::json> out;
    for (const auto& l : lines) {
      if (open_line(l.json)) out = l.json;
    }
    return out;
  };
  auto last_open = [&] { return last_open_of(p->lines()); };
  // The preview fits its content from its second frame; wait for its size.
  ASSERT_TRUE(p->wait_for([&](const auto& lines) {
    auto l = last_open_of(lines);
    return l && l->value("h", 0.0) > 400;
  }, 30s)) << probe_lines_text(*p) << p->stderr_text();
  const nlohmann::json first = *last_open();
  const double default_x = 1200 / 2.0 - 210, default_y = 800 / 2.0 - 180;
  EXPECT_NEAR(first.value("x", 0.0), default_x, 1.0);
  EXPECT_NEAR(first.value("y", 0.0), default_y, 1.0);
  EXPECT_NEAR(first.value("w", 0.0), 720, 2.0);
  EXPECT_NEAR(first.value("h", 0.0), 520, 2.0);

  // The dot, 4 points in from the button's bottom-right corner, is grey.
  const auto profile = p->of_type("profile");
  ASSERT_FALSE(profile.empty());
  EXPECT_EQ(profile.front().json.value("dot", std::string()), "grey");
  {
    auto shot = grab_window(x_->display(), win, "agent-side-profile.png");
    ASSERT_TRUE(shot);
    const auto& pr = profile.front().json;
    const int cx = static_cast<int>(pr.value("x1", 0.0) - 4), cy = static_cast<int>(pr.value("y1", 0.0) - 4);
    EXPECT_GT(share_of_colour(*shot, cx - 1, cy - 1, cx + 2, cy + 2, Rgb{128, 128, 128}, 12), 0.5);
  }

  // Drag the title strip by (-120, -80).
  ASSERT_TRUE(xdo_->drag(win, static_cast<int>(default_x + 100), static_cast<int>(default_y + 20), -120, -80));
  ASSERT_TRUE(p->wait_for([&](const auto& lines) {
    auto l = last_open_of(lines);
    return l && l->value("x", 0.0) < default_x - 100 && l->value("y", 0.0) < default_y - 70;
  }, 20s)) << probe_lines_text(*p);
  const nlohmann::json moved = *last_open();
  EXPECT_NEAR(moved.value("x", 0.0), default_x - 120, 2.0);
  EXPECT_NEAR(moved.value("y", 0.0), default_y - 80, 2.0);

  // Close with the strip's button, then reopen: back at the default place.
  ASSERT_TRUE(xdo_->click(win, static_cast<int>(moved.value("close_x", 0.0)), static_cast<int>(moved.value("close_y", 0.0))));
  ASSERT_TRUE(p->wait_for_type("reopen", 20s)) << probe_lines_text(*p);
  const auto reopen = p->of_type("reopen").back().json;
  const std::size_t lines_before = p->lines().size();
  ASSERT_TRUE(xdo_->click(win, static_cast<int>(reopen.value("x", 0.0)), static_cast<int>(reopen.value("y", 0.0))));
  ASSERT_TRUE(p->wait_for([&](const auto& lines) {
    for (std::size_t i = lines_before; i < lines.size(); ++i) {
      if (open_line(lines[i].json)) return true;
    }
    return false;
  }, 20s)) << probe_lines_text(*p);
  const nlohmann::json again = *last_open();
  EXPECT_NEAR(again.value("x", 0.0), default_x, 1.0);
  EXPECT_NEAR(again.value("y", 0.0), default_y, 1.0);
  p->command("close");
  EXPECT_TRUE(p->child().wait(15s));
}

}  // namespace agent_side_gui_test
}  // namespace vessarin::app::testing
