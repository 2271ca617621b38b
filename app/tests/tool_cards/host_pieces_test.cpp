// The hosted tool-card widgets' pure rules as tables, and the mission column
// and the changes toggle driven through headless frames.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "ui/icons.hpp"
#include "util/text.hpp"

#include "support/headless_ui.hpp"
#include "tool_cards/browser_guide.hpp"
#include "tool_cards/changes_strip.hpp"
#include "tool_cards/mission_column.hpp"
#include "tool_cards/tier_badges.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::tool_cards {
namespace {

using app::testing::HeadlessUi;
using app::testing::vessarin_fonts;

// A heading is the column's name with the mission count in parentheses, and a count of zero is
// still shown. An index past the last column does not fail: 42 takes the same name and colour as
// 6, giving "Aborted (1)".
TEST(MissionColumn, HeadingsNamesAndColours) {
  struct Case {
    std::size_t index, count;
    const char* heading;
    ui::Color32 color;
  };
  const Case cases[] = {
      {0, 0, "Hailing (0)", ui::Color32::rgb(138, 163, 154)},   {1, 3, "Assigned (3)", ui::Color32::rgb(157, 140, 255)},
      {2, 1, "In progress (1)", ui::Color32::rgb(90, 209, 230)}, {3, 0, "Review (0)", ui::Color32::rgb(255, 180, 84)},
      {4, 500, "Done (500)", ui::Color32::rgb(57, 217, 138)},    {5, 2, "Blocked (2)", ui::Color32::rgb(255, 107, 107)},
      {6, 9, "Aborted (9)", ui::Color32::rgb(93, 114, 107)},     {42, 1, "Aborted (1)", ui::Color32::rgb(93, 114, 107)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mission_column_heading(c.index, c.count), c.heading);
    EXPECT_EQ(mission_column(c.index).color, c.color) << c.index;
  }
}

// Three outcomes are kept apart. No assignee gives a weak "unassigned", an id found in the roster
// gives the class glyph, a space and the display name, and an id that is not found gives no line.
// An empty string counts as a set id, so it is looked up and yields nothing rather than
// "unassigned".
TEST(MissionColumn, AssigneeLines) {
  const RosterIndex roster{{"ada", {"Ada Lovelace", agent::roster::AgentClass::Architect}},
                           {"anon", {"", agent::roster::AgentClass::Scout}}};
  // Built with the same icon lookup as the code under test, so this checks how the line is put
  // together and not which glyph the class has.
  const std::string ada = widgets::glyph_text(agent_class_icon(agent::roster::AgentClass::Architect)) + " Ada Lovelace";
  struct Case {
    std::optional<std::string> assignee;
    bool empty_roster;
    std::optional<std::string> text;
    bool weak;
  };
  const Case cases[] = {
      {"ada", false, ada, false},
      {"nobody", false, std::nullopt, false},  // not in the roster: no line, not "unassigned"
      {"ada", true, std::nullopt, false},      // an empty roster knows no one
      {std::nullopt, false, "unassigned", true},
      {std::nullopt, true, "unassigned", true},
      {"", false, std::nullopt, false},
      {"anon", false, widgets::glyph_text(agent_class_icon(agent::roster::AgentClass::Scout)) + " ", false},  // empty name
  };
  for (const auto& c : cases) {
    const BoardMission m{"m", "t", c.assignee};
    const auto line = board_assignee_line(m, c.empty_roster ? RosterIndex{} : roster);
    // Both sides must agree on presence before either optional is dereferenced below; the
    // assertion leaves the test on a mismatch.
    ASSERT_EQ(line.has_value(), c.text.has_value()) << c.assignee.value_or("(none)");
    if (line) {
      EXPECT_EQ(line->text, *c.text);
      EXPECT_EQ(line->weak, c.weak);
    }
  }
}

// The frame tests further down lean on this table: column 4 has no buttons, so its whole row can
// take a double click, and column 5 has just the "x", so a button press there can only abort.
TEST(MissionColumn, ActionButtonsByColumn) {
  using L = std::vector<std::string_view>;
  EXPECT_EQ(board_action_labels(0), (L{"Assign best", "x"}));
  EXPECT_EQ(board_action_labels(1), (L{">", "x"}));
  EXPECT_EQ(board_action_labels(2), (L{">", "x"}));
  EXPECT_EQ(board_action_labels(3), (L{"Done", "x"}));
  EXPECT_EQ(board_action_labels(4), L{});
  EXPECT_EQ(board_action_labels(5), L{"x"});
  EXPECT_EQ(board_action_labels(6), L{});
}

// A project name is the last path component, split at either slash or backslash after trailing
// separators are dropped. When that leaves no usable name, as with "/", "//" or a final "..", the
// path comes back whole.
TEST(ChangesStrip, FileCountProjectNamesAndBranch) {
  EXPECT_EQ(changed_files_text(1), "1 file");
  EXPECT_EQ(changed_files_text(0), "0 files");
  EXPECT_EQ(changed_files_text(12), "12 files");
  struct P {
    const char* path;
    const char* name;
  };
  const P paths[] = {{"/home/op/vessarin", "vessarin"},  {"/home/op/vessarin/", "vessarin"},
                     {"C:\\work\\proj\\", "proj"},        {"/", "/"},
                     {"//", "//"},                        {"plain", "plain"},
                     {"", ""},                            {"/home/op/..", "/home/op/.."}};
  for (const auto& p : paths) EXPECT_EQ(project_display_name(p.path), p.name) << p.path;
  // The 37-character name is cut to 22: of the 21 characters kept, two fifths rounded down (8)
  // lead and the last 13 follow the ellipsis.
  EXPECT_EQ(project_label("/x/an-extremely-long-project-folder-name"), "an-extre…t-folder-name");
  EXPECT_EQ(project_label("/x/a\u2192b"), "a\u2192b");
  // 28 characters: the first two fifths of 27 (10) and the last 17 around an ellipsis.
  const std::string branch = "feature/very-long-branch-name-for-the-strip";
  EXPECT_EQ(branch_label(branch), "feature/ve…ame-for-the-strip");
  EXPECT_EQ(branch_label("main"), "main");
  EXPECT_EQ(branch_label(""), "");
}

// The path is split at its last slash or backslash. A folder that would be empty becomes nullopt,
// so "/top.txt" and "README.md" both have none, while "dir/" keeps its folder and has an empty
// file name. The long folder is shortened by the same two-fifths rule as the labels above: 71
// characters kept, 28 before the ellipsis and 43 after.
TEST(ChangesStrip, FileLabelParts) {
  const std::string deep = "core/src/a/very/deep/folder/structure/that/keeps/going/and/going/further/down/here";
  // The folder has to exceed the 72-character limit, or the last case would not exercise the
  // shortening. It is plain ASCII, so bytes and characters agree here.
  ASSERT_GT(deep.size(), 72u);
  struct Case {
    std::string path;
    FileLabelParts parts;
  };
  const Case cases[] = {
      {"README.md", {"README.md", std::nullopt}},
      {"/top.txt", {"top.txt", std::nullopt}},
      {"app/src/main.cpp", {"main.cpp", "app/src"}},
      {"win\\dir\\f.rs", {"f.rs", "win\\dir"}},
      {"dir/", {"", "dir"}},
      {"/", {"", std::nullopt}},
      {"", {"", std::nullopt}},
      {deep + "/file.cpp", {"file.cpp", "core/src/a/very/deep/folder/…hat/keeps/going/and/going/further/down/here"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(changed_file_label_parts(c.path), c.parts) << c.path;
  }
  const auto deep_parts = changed_file_label_parts(deep + "/file.cpp");
  ASSERT_TRUE(deep_parts.folder);
  // The limit counts characters, not bytes: the ellipsis takes three bytes in UTF-8, so this
  // folder is 74 bytes long.
  EXPECT_EQ(text::char_count(*deep_parts.folder), 72u);
}

TEST(TierBadges, IconsAndTierColours) {
  // The ten icon keys of the achievements, each with its own glyph.
  const std::pair<const char*, char32_t> icons[] = {
      {"bug", U'\uE5F4'},    {"flag", U'\uE244'},   {"broom", U'\uEC54'},  {"brain", U'\uE74E'},
      {"medal", U'\uE320'},  {"flame", U'\uE624'},  {"rocket", U'\uE3FE'}, {"target", U'\uE47C'},
      {"compass", U'\uE1C8'}, {"trend-up", U'\uE4AE'}};
  for (const auto& [key, glyph] : icons) EXPECT_EQ(icon_for_key(key), glyph) << key;
  // Keys match exactly. A different case, a trailing space or an empty key all fall back to the
  // one placeholder glyph.
  for (const char* unknown : {"", "Flag", "no-such-icon", "flag ", "star", "trophy"}) {
    EXPECT_EQ(icon_for_key(unknown), U'\uE67E') << unknown;
  }

  const ui::Color32 weak = ui::Color32::rgb(140, 140, 140);
  struct Case {
    std::uint32_t tier;
    ui::Color32 color, stroke;
  };
  const Case cases[] = {
      {0, weak, ui::scale_color(weak, 0.3f)},
      {1, kBronze, ui::scale_color(kBronze, 0.6f)},
      {2, kSilver, ui::scale_color(kSilver, 0.6f)},
      {3, kGold, ui::scale_color(kGold, 0.6f)},
      {5, kGold, ui::scale_color(kGold, 0.6f)},
      {UINT32_MAX, kGold, ui::scale_color(kGold, 0.6f)},
  };
  // Tier 0 takes the caller's weak colour and a fainter frame (0.3 instead of 0.6). Tiers from 3
  // up stay gold, so the largest unsigned value must not run off the end of the scale.
  for (const auto& c : cases) {
    EXPECT_EQ(tier_color(c.tier, weak), c.color) << c.tier;
    EXPECT_EQ(tier_stroke_color(c.tier, weak), c.stroke) << c.tier;
  }
  // 140 × 0.3 is 42, and 255 × 0.3 is 76.5, which rounds up to 77.
  EXPECT_EQ(ui::scale_color(weak, 0.3f), ui::Color32::rgba(42, 42, 42, 77));  // faint: alpha scaled too
  // The last two values are the progress and the next goal. A goal of zero is what marks a badge
  // as maxed; the tier plays no part, as tiers 3 and 1 below both show.
  EXPECT_EQ(badge_progress_text({"flag", 1, "n", 3, 10}), "3 / 10");
  EXPECT_EQ(badge_progress_text({"flag", 3, "n", 0, 0}), ui::icon_text(ui::Icon::Star) + "  Maxed");
  EXPECT_EQ(badge_progress_text({"flag", 0, "n", 0, 1}), "0 / 1");
  // An earned one-tier achievement has no next goal either: maxed at bronze.
  EXPECT_EQ(badge_progress_text({"flag", 1, "First Blood", 15, 0}), ui::icon_text(ui::Icon::Star) + "  Maxed");
  EXPECT_EQ(badge_progress_text({"rocket", 2, "n", 12, 50}), "12 / 50");
}

TEST(BrowserGuide, SixNumberedTipsAndASecondTipOfAboutThreeHundredCharacters) {
  // Asserted first because the loop and the indexes 1 and 5 below rely on there being six tips.
  ASSERT_EQ(kBrowserGuideTips.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(numbered_tip_label(i), std::to_string(i + 1) + ".");
  const std::string_view tip2 = kBrowserGuideTips[1];
  EXPECT_GE(tip2.size(), 250u);
  EXPECT_LE(tip2.size(), 350u);
  EXPECT_NE(tip2.find("\"browser\""), std::string_view::npos);
  EXPECT_NE(tip2.find("npx"), std::string_view::npos);
  EXPECT_NE(tip2.find("Playwright MCP"), std::string_view::npos);
  EXPECT_TRUE(kBrowserGuideTips[0].starts_with("Preview untrusted skills/plugins first."));
  EXPECT_TRUE(kBrowserGuideTips[5].ends_with("McpEnable/Disable/Remove)."));
}

// ---- headless frames ----

struct Board {
  std::vector<BoardMission> missions;
  RosterIndex roster;
  std::size_t column = 0;
  std::optional<BoardAction> pending;
  std::vector<BoardAction> seen;  // every action the section wrote, frame by frame
  // Rectangle of the last item the section submitted, in screen coordinates. The window sits at
  // the origin, so the tests can feed these values straight to the mouse.
  ImVec2 last_min, last_max;

  void draw(ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 600));
    ImGui::Begin("board", nullptr, ImGuiWindowFlags_NoDecoration);
    // Cleared before the section runs, so an action is recorded in the frame that wrote it. Left
    // set, one action would be added to the list again on each later frame.
    pending.reset();
    draw_mission_column_section(ctx, column, missions, roster, pending);
    // ImGui reports the most recently submitted item, so this must directly follow the section
    // call, before anything else is drawn.
    last_min = ImGui::GetItemRectMin();
    last_max = ImGui::GetItemRectMax();
    if (pending) seen.push_back(*pending);
    ImGui::End();
  }
};

// The pointer gets a frame of its own before the first press, so the item is already hovered when
// the button goes down. Press and release fall in separate frames, making five frames in all, and
// an action may be written in any of them; that is why the board collects a list.
void double_click(HeadlessUi& h, float x, float y, const std::function<void(ui::Context&)>& draw) {
  h.move(x, y);
  h.frame(draw);
  for (int i = 0; i < 2; ++i) {
    h.press();
    h.frame(draw);
    h.release();
    h.frame(draw);
  }
}

TEST(MissionColumnFrames, ADoubleClickOnARowWritesTheOpenDetailsAction) {
  HeadlessUi h(400, 600, vessarin_fonts());
  Board b;
  b.column = 4;  // Done: no buttons
  b.missions = {{"m-1", "Ship the strip", std::nullopt}};
  auto draw = [&](ui::Context& ctx) { b.draw(ctx); };
  // The row's rectangle exists only once the section has been drawn; without these frames the
  // click would land at the window's corner.
  h.frame(draw);
  h.frame(draw);
  double_click(h, (b.last_min.x + b.last_max.x) / 2, (b.last_min.y + b.last_max.y) / 2, draw);
  // One entry over all five frames: the two clicks together must not ask for the details twice.
  ASSERT_EQ(b.seen.size(), 1u);
  EXPECT_EQ(b.seen[0], BoardAction{board::action::Select{"m-1"}});
}

TEST(MissionColumnFrames, AnActionButtonPressedInTheSameFrameWins) {
  HeadlessUi h(400, 600, vessarin_fonts());
  Board b;
  b.column = 5;  // Blocked: the abort button only
  b.missions = {{"m-2", "Blocked on review", std::nullopt}};
  auto draw = [&](ui::Context& ctx) { b.draw(ctx); };
  h.frame(draw);
  h.frame(draw);
  // The "x" button is the row's last item; find it by scanning the row's
  // lower part for the point where a click aborts.
  bool found = false;
  for (float x = b.last_min.x + 8; x < b.last_min.x + 60 && !found; x += 2) {
    // Misses on the row itself write Select actions, so the list is emptied before each try. On
    // the try that finds the button, whatever was recorded must be an Abort.
    b.seen.clear();
    double_click(h, x, b.last_max.y - 14, draw);
    for (const auto& a : b.seen) found = found || std::holds_alternative<board::action::Abort>(a);
    if (found) {
      for (const auto& a : b.seen) {
        EXPECT_TRUE(std::holds_alternative<board::action::Abort>(a)) << "a double click on a button";
      }
    }
    // Tries are two pixels apart, close enough for ImGui to pair the next press with the last one.
    // Moving away and letting time pass makes the next try start as a fresh first click.
    h.move(-100, -100);
    for (int i = 0; i < 30; ++i) h.frame(draw);  // past the double-click time
  }
  EXPECT_TRUE(found);
}

TEST(MissionColumnFrames, FiveHundredMissionsAndAnEmptyColumnDraw) {
  HeadlessUi h(400, 600, vessarin_fonts());
  Board b;
  b.column = 1;
  for (int i = 0; i < 500; ++i) b.missions.push_back({"m" + std::to_string(i), "Mission \u2192 " + std::to_string(i), "ghost"});
  auto draw = [&](ui::Context& ctx) { b.draw(ctx); };
  h.frame(draw);
  // 500 rows at over 40 points each reach past 20000, far below the 600-point window, so rows out
  // of view must still take up their height.
  EXPECT_GT(b.last_max.y, 500 * 40.0f);
  // The same board and context go from 500 rows to none, covering a column that empties between
  // frames. No input was given, so no action may appear.
  b.missions.clear();
  h.frame(draw);
  EXPECT_TRUE(b.seen.empty());
}

TEST(ChangesToggleFrames, AClickFlipsTheCallersOpenFlag) {
  HeadlessUi h(600, 200, vessarin_fonts());
  bool open = false;
  ChangesSummaryData summary{std::string("/"), 0, "", std::nullopt};
  ChangesStripRects rects;
  auto draw = [&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 200));
    ImGui::Begin("strip", nullptr, ImGuiWindowFlags_NoDecoration);
    rects = draw_git_changes_card(ctx, 28, 500, open, ui::Color32::rgb(90, 209, 230), summary);
    ImGui::End();
  };
  h.frame(draw);
  EXPECT_FALSE(rects.branch.has_value());  // an empty branch draws no branch label
  EXPECT_GE(rects.toggle.width(), 24.0f);
  EXPECT_GE(rects.toggle.height(), 22.0f);
  // The centre is taken from the closed layout and used for both clicks, so the toggle has to stay
  // under that point when the card opens.
  const float cx = (rects.toggle.x0 + rects.toggle.x1) / 2, cy = (rects.toggle.y0 + rects.toggle.y1) / 2;
  h.click(cx, cy, draw);
  EXPECT_TRUE(open);
  h.click(cx, cy, draw);
  EXPECT_FALSE(open);
}

}  // namespace
}  // namespace vessarin::tool_cards
