// The Focus view in the real window stack under a private Xvfb, drawn by
// vessarin-ui-probe's "focus_view" scene: a conversation with an open group
// (its action lines), a failed group and a failed background job in red, a
// delegate row behind its agent's avatar, and a fresh answer typing itself
// out at 0.5 s and drawn whole at 2.3 s.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "support/probe_fixture.hpp"
#include "support/probe_process.hpp"
#include "support/x11_harness.hpp"
#include "util/fs.hpp"

namespace vessarin::app::testing {
namespace focus_view_gui {

const Rgb kRed{208, 87, 87};
const Rgb kScoutColour{63, 174, 200};

nlohmann::json focus_tool(std::string name, std::string summary, std::string id, std::string status,
                          std::string result) {
  nlohmann::json t{{"name", name}, {"summary", summary}, {"id", id}, {"result", result}, {"ok", status != "failed"},
                   {"status", status}, {"ms", 40}};
  return {{"role", "tool"}, {"text", ""}, {"tool", t}};
}

nlohmann::json conversation() {
  nlohmann::json e = nlohmann::json::array();
  e.push_back({{"role", "user"}, {"text", "Fix the parser and run the tests"}});                       // 0
  e.push_back({{"role", "reasoning"}, {"text", "Start with the tokenizer."}});                           // 1
  e.push_back(focus_tool("Read", "Read src/lib.rs (lines 1-40)", "r1", "ok", "fn main() {}"));          // 2
  e.push_back(focus_tool("Edit", "Edit src/parser.rs (1 edit)", "e1", "ok", "+ let a = 1;\n- let a = 0;"));  // 3
  e.push_back(focus_tool("Bash", "$ cargo test", "b1", "ok", "$ cargo test\ntest result: ok"));          // 4
  e.push_back({{"role", "assistant"}, {"text", "The parser accepts empty input now."}});                 // 5
  e.push_back(focus_tool("Delegate", "Delegate \u2192 Scout: map the lexer", "d1", "ok", "The lexer lives in src/lex.rs."));  // 6
  e.push_back({{"role", "note"}, {"text", "[background job 7 finished, exit 2, after 3.5s] $ make lint"}});  // 7
  e.push_back({{"role", "summary"}, {"text", "completed \u00B7 2m"}});                                    // 8
  e.push_back({{"role", "user"}, {"text", "Now the benchmarks"}});                                        // 9
  e.push_back(focus_tool("Bash", "$ make bench", "b2", "failed", "$ make bench\nerror: no rule"));        // 10
  e.push_back({{"role", "assistant"},
               {"text", "The benchmark target is missing from the makefile; I added a rule that builds the bench "
                        "programs and runs each one with its default arguments."}});                     // 11
  return e;
}

nlohmann::json roster_json() {
  return nlohmann::json::array({{{"id", "agt_scout"}, {"displayName", "Scout"}, {"class", "scout"}, {"color", "#3faec8"},
                                 {"sigil", ""}, {"expertise", "Maps unfamiliar code."}, {"loadout", {"grep"}},
                                 {"model", nullptr}, {"runs", 0}, {"postureOverride", nullptr}}});
}

int near_colour(const ui::RgbaImage& img, int x0, int y0, int x1, int y1, Rgb c, int tolerance) {
  int n = 0;
  for (int y = std::max(0, y0); y < std::min(img.height, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(img.width, x1); ++x) {
      const Rgb p = pixel(img, x, y);
      if (std::abs(p.r - c.r) + std::abs(p.g - c.g) + std::abs(p.b - c.b) < tolerance) ++n;
    }
  return n;
}

int rect_i(const nlohmann::json& r, int k) { return static_cast<int>(std::lround(r[k].get<float>())); }

class FocusViewGui : public ProbeFixture {
 protected:
  std::optional<Shot> shoot(const nlohmann::json& fixture, const std::string& tag, const std::string& clock = "0") {
    return shoot_scene("focus_view", fixture, tag, {"--size", "820x900", "--clock", clock});
  }

  // The row's last reported place (the first frame lays out before the
  // window's fonts are in).
  static nlohmann::json row_of_entry(const Shot& s, std::size_t entry) {
    nlohmann::json out;
    for (const auto& r : of_type(s, "row"))
      if (r.value("entry", std::size_t{999}) == entry) out = r;
    return out;
  }
};

TEST_F(FocusViewGui, OpenGroupFailedGroupDelegateAndNotices) {
  auto shot = shoot({{"entries", conversation()},
                     {"roster", roster_json()},
                     {"open_groups", {1}},
                     {"open_actions", {"e1"}},
                     {"reduced", true}},
                    "view");
  ASSERT_TRUE(shot);
  // Prompt, group, reply, delegate, notice, notice, prompt, group, reply.
  std::set<int> rows;
  for (const auto& r : of_type(*shot, "row")) rows.insert(r.value("row", -1));
  ASSERT_EQ(rows.size(), 9u);
  const auto open_group = row_of_entry(*shot, 1).at("rect");
  const auto failed_group = row_of_entry(*shot, 10).at("rect");
  const auto delegate = row_of_entry(*shot, 6).at("rect");
  const auto job = row_of_entry(*shot, 7).at("rect");
  // The open group holds its three action lines under the header.
  EXPECT_GT(rect_i(open_group, 3) - rect_i(open_group, 1), 80);
  EXPECT_LT(rect_i(failed_group, 3) - rect_i(failed_group, 1), 40);
  // The failed group: its red icon and node.
  EXPECT_GT(near_colour(shot->image, rect_i(failed_group, 0), rect_i(failed_group, 1), rect_i(failed_group, 0) + 60,
                        rect_i(failed_group, 3), kRed, 40),
            10)
      << failed_group.dump();
  // The failed background job: its node and "exit 2" line in red.
  EXPECT_GT(near_colour(shot->image, rect_i(job, 0), rect_i(job, 1), rect_i(job, 2), rect_i(job, 3), kRed, 40), 10);
  // The delegate's avatar: a square in the agent's colour.
  EXPECT_GT(near_colour(shot->image, rect_i(delegate, 0) + 20, rect_i(delegate, 1), rect_i(delegate, 0) + 50,
                        rect_i(delegate, 1) + 24, kScoutColour, 30),
            150)
      << delegate.dump();
}

TEST_F(FocusViewGui, AFreshAnswerTypesOutThenShowsWhole) {
  for (const auto& [clock, tail] : {std::pair<std::string, bool>{"0.5", true}, {"2.3", false}}) {
    SCOPED_TRACE(clock);
    auto shot = shoot({{"entries", conversation()}, {"fresh", 11}, {"busy", true}}, "fresh-" + clock, clock);
    ASSERT_TRUE(shot);
    const auto reply = row_of_entry(*shot, 11).at("rect");
    // The tail's thin glyphs blend with the background: count green-tinted pixels.
    int green = 0;
    for (int y = rect_i(reply, 1); y < rect_i(reply, 3); ++y)
      for (int x = rect_i(reply, 0) + 22; x < rect_i(reply, 2); ++x) {
        const Rgb p = pixel(shot->image, x, y);
        if (p.g > p.r + 30 && p.g > p.b + 20) ++green;
      }
    if (tail) {
      EXPECT_GT(green, 10);
    } else {
      EXPECT_EQ(green, 0);
    }
  }
}

}  // namespace focus_view_gui
}  // namespace vessarin::app::testing
