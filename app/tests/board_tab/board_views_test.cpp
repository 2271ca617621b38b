// The board's views drawn in headless frames: the board without a folder,
// the Kanban cards' actions by column, the details card and its settings
// over edge cases and oversized input, and the list's clicks.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "board_fixture.hpp"
#include "board_tab/mission_board.hpp"
#include "board_tab/mission_details.hpp"
#include "board_tab/mission_list.hpp"
#include "board_tab/mission_settings.hpp"
#include "ui/frame_report.hpp"
#include "ui/texture.hpp"

namespace vessarin::board_tab {
namespace {

namespace t = app::testing;
using board::BoardColumn;
using t::HeadlessUi;
using board_fixture::fill;
using board_fixture::in_column;
using board_fixture::in_window;
using board_fixture::quest;

// Dates far to either side of today, so a claim is expired or live whenever the tests run.
constexpr const char* kPast = "2000-01-01T00:00:00Z";
constexpr const char* kFuture = "2999-01-01T00:00:00Z";

// The last frame's images (quads of a texture other than the font atlas),
// as their texture and their box, in draw order.
struct DrawnImage {
  ImTextureID texture = nullptr;
  ui::Rect rect;
};
std::vector<DrawnImage> drawn_images() {
  std::vector<DrawnImage> out;
  const ImDrawData* data = ImGui::GetDrawData();
  const ImTextureID font = ImGui::GetIO().Fonts->TexID;
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* dl = data->CmdLists[l];
    for (const ImDrawCmd& cmd : dl->CmdBuffer) {
      // Callback commands carry no quads to measure. Text and plain shapes are drawn with the font
      // atlas, so skipping its texture leaves the images.
      if (cmd.UserCallback != nullptr || cmd.TextureId == font) continue;
      // A quad is two triangles, six indices; an incomplete group at the end is not read.
      for (unsigned int q = 0; q + 6 <= cmd.ElemCount; q += 6) {
        // The box starts inside out, so the first corner sets all four sides and the other corners
        // widen it.
        ui::Rect r{1e9f, 1e9f, -1e9f, -1e9f};
        for (unsigned int k = 0; k < 6; ++k) {
          // The commands of a draw list share its buffers, so the index needs the command's index
          // offset and the vertex its vertex offset. Without them a later command would be
          // measured at another one's corners.
          const ImVec2 p = dl->VtxBuffer[dl->IdxBuffer[cmd.IdxOffset + q + k] + cmd.VtxOffset].pos;
          r = {std::min(r.x0, p.x), std::min(r.y0, p.y), std::max(r.x1, p.x), std::max(r.y1, p.y)};
        }
        out.push_back({cmd.TextureId, r});
      }
    }
  }
  return out;
}

// How many of the last frame's vertices have exactly this colour.
std::size_t count_vertices_of(ui::Color32 color) {
  std::size_t n = 0;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; l < data->CmdListsCount; ++l) {
    // The packed value includes alpha, so the faded edge vertices of an antialiased shape do not
    // count.
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) n += v.col == color.packed() ? 1 : 0;
  }
  return n;
}

// Counts strings that contain the needle, not occurrences: a string holding it twice adds one.
std::size_t count_of(const std::vector<std::string>& texts, std::string_view needle) {
  return static_cast<std::size_t>(
      std::count_if(texts.begin(), texts.end(), [&](const std::string& s) { return s.find(needle) != std::string::npos; }));
}

TEST(BoardViews, WithoutAFolderTheBoardOnlySaysSo) {
  HeadlessUi h(800, 600, t::vessarin_fonts());
  board::BoardTab board;
  fill(board, {quest("qst_a", "Hidden mission")});
  const auto draw = in_window([&](ui::Context& ctx) {
    // This expectation runs inside every frame drawn: without a folder the board must not hand
    // back an action either.
    EXPECT_EQ(draw_mission_board(ctx, std::nullopt, &board, {}), std::nullopt);
  });
  // Two frames are drawn before reading, because ImGui lays out some things from sizes measured in
  // the frame before.
  h.frame(draw);
  h.frame(draw);
  // The whole list of texts is compared, so a leaked mission name, heading or button would fail
  // the test.
  EXPECT_EQ(h.texts(), (std::vector<std::string>{"Open a folder to use the mission board."}));
}

TEST(BoardViews, KanbanCardsOfferTheirColumnsActionsAndHideEmptyColumns) {
  HeadlessUi h(1400, 900, t::vessarin_fonts());
  board::BoardTab board;
  board::Quest hail = quest("qst_h", "Hail me");
  board::Quest review = in_column(quest("qst_r", "Review me"), BoardColumn::Review);
  board::Quest done = in_column(quest("qst_d", "Done already"), BoardColumn::Done);
  board::Quest blocked = in_column(quest("qst_b", "Stuck here"), BoardColumn::Blocked);
  board::Quest off_roster = in_column(quest("qst_o", "Ghost agent"), BoardColumn::Assigned);
  // This id is never added to the agents, while "agt_ada" is, so the Assigned column holds one
  // known and one unknown assignee.
  off_roster.assigned_agent = "agt_gone";
  board::Quest on_roster = in_column(quest("qst_k", "Known agent"), BoardColumn::Assigned);
  on_roster.assigned_agent = "agt_ada";
  board_fixture::add_agent(board, "agt_ada", "Ada");
  fill(board, {hail, review, done, blocked, off_roster, on_roster});
  // The path need not exist; its presence is what makes the board draw its missions instead of the
  // hint to open a folder.
  const std::filesystem::path ws = "/nowhere";
  const auto draw = in_window([&](ui::Context& ctx) { (void)draw_mission_board(ctx, ws, &board, {}); });
  h.frame(draw);
  h.frame(draw);
  const auto texts = h.texts();
  EXPECT_TRUE(t::has_text(texts, "Mission Board"));
  EXPECT_TRUE(t::has_text(texts, "6 missions shown \u00b7 6 total"));
  EXPECT_TRUE(t::has_text(texts, "Reload"));
  // Without a blueprint canvas handed in there is no mode switch and no Fit.
  EXPECT_FALSE(t::has_text(texts, "Fit"));
  EXPECT_FALSE(t::has_text(texts, "Blueprint"));
  for (const char* heading : {"Hailing (1)", "Assigned (2)", "Review (1)", "Done (1)", "Blocked (1)"}) {
    EXPECT_TRUE(t::has_text(texts, heading)) << heading;
  }
  // The bracket in the needle ties the check to a column's heading, so the same words in a button
  // or a card cannot match.
  EXPECT_FALSE(t::has_text(texts, "In progress ("));
  EXPECT_FALSE(t::has_text(texts, "Aborted ("));
  EXPECT_TRUE(t::has_text(texts, "Assign best"));
  // Hailing, review, blocked and the two assigned cards each have "x"; done none.
  // One line of buttons per card: hailing, the two assigned, review and
  // blocked; the done card has none.
  const std::vector<std::string> buttons = {"Assign best   x", ">   x", ">   x", "Done   x", "x"};
  std::vector<std::string> drawn;
  // Keeps the whole-string matches in draw order, so the comparison below checks the number of
  // button lines and also their order.
  std::copy_if(texts.begin(), texts.end(), std::back_inserter(drawn), [&](const std::string& s) {
    return std::find(buttons.begin(), buttons.end(), s) != buttons.end();
  });
  EXPECT_EQ(drawn, buttons);
  const auto done_card = std::find(texts.begin(), texts.end(), "Done already");
  ASSERT_NE(done_card, texts.end());
  // A done card draws its name and one more text; the next must already be the following column's
  // heading. A button line on the card would push that heading further down.
  ASSERT_LT(done_card + 2, texts.end());
  EXPECT_EQ(*(done_card + 2), "Blocked (1)");
  EXPECT_TRUE(t::has_text(texts, "Ada"));
  // Of the six cards, the four that were given no agent say so: hailing, review, done and blocked.
  EXPECT_EQ(count_of(texts, "unassigned"), 4u) << "the agent off the roster has no line";
  // A click on Done moves the review card (no engine here: nothing is applied).
  board::BoardTab* b = &board;
  std::optional<board::BoardAction> seen;
  const auto spy = in_window([&](ui::Context& ctx) {
    std::optional<board::BoardAction> pending;
    const auto columns = kanban_columns(*b);
    for (const auto& c : columns) {
      // Drawing the Review section alone leaves the Done column's heading off the screen, so the
      // click on the word "Done" below lands on the card's button.
      if (c.column != BoardColumn::Review) continue;
      std::vector<tool_cards::BoardMission> cards;
      for (const board::Quest* q : c.cards) cards.push_back(kanban_card(*q));
      tool_cards::draw_mission_column_section(ctx, 3, cards, board_roster_index(*b), pending);
    }
    // A click takes several frames and pending starts empty in each, so only a filled one is kept;
    // otherwise a later frame would erase the result.
    if (pending) seen = pending;
  });
  h.frame(spy);
  ASSERT_TRUE(h.click_word("Done", spy));
  EXPECT_EQ(seen, board::BoardAction(board::action::MoveToColumn{"qst_r", BoardColumn::Done}));
}

TEST(BoardViews, AKanbanColumnOfTwoThousandLaysOutOnlyTheCardsInView) {
  constexpr float kHeight = 700;
  HeadlessUi h(1400, kHeight, t::vessarin_fonts());
  board::BoardTab board;
  board.kanban_mode = true;
  std::vector<board::Quest> missions;
  for (int i = 0; i < 2000; ++i) {
    char name[32];
    // The number is padded to four digits, so "Card 0000" names exactly one of the 2000 cards.
    std::snprintf(name, sizeof name, "Card %04d", i);
    missions.push_back(quest("qst_" + std::to_string(i), name));
  }
  fill(board, std::move(missions));
  const std::filesystem::path ws = "/nowhere";
  const auto draw = in_window([&](ui::Context& ctx) { (void)draw_mission_board(ctx, ws, &board, {}); }, 1400, kHeight);
  h.frame(draw);
  h.frame(draw);
  const auto texts = h.texts();
  EXPECT_TRUE(t::has_text(texts, "Hailing (2000)"));
  EXPECT_TRUE(t::has_text(texts, "Card 0000"));
  std::size_t cards = 0;
  // Each text is read with its box here, because the position matters: a card may be cut by the
  // lower edge but must not start below it.
  for (const ui::DrawnText& d : ui::drawn_texts(ImGui::GetDrawData(), *ImGui::GetIO().Fonts)) {
    if (d.text.rfind("Card ", 0) != 0) continue;
    ++cards;
    EXPECT_LE(d.rect.y0, kHeight) << d.text << " drawn below the view";
  }
  // The lower bound keeps the test from passing when next to nothing is drawn.
  EXPECT_GT(cards, 2u);
  EXPECT_LT(cards, 40u);  // a view's worth, not the column
  // Rows laid out below the view would still leave their frames' vertices.
  EXPECT_LT(ImGui::GetDrawData()->TotalVtxCount, 40000);
  // Every card in view has its buttons but the last, which the view's edge may cut.
  EXPECT_GE(count_of(texts, "Assign best") + 1, cards);
}

TEST(BoardViews, AllFilteredOutShowsTheEmptyTextAndZeroShown) {
  HeadlessUi h(1000, 600, t::vessarin_fonts());
  board::BoardTab board;
  fill(board, {quest("qst_a"), quest("qst_b")});
  // The filter hides both missions but leaves them on the board, so the count reads 0 shown of 2.
  board.column_filter.fill(false);
  // The notice and the error must survive a board that has no column left to draw.
  board.notice = "Kept notice";
  board.error = "Kept error";
  const auto draw = in_window([&](ui::Context& ctx) { (void)draw_mission_board(ctx, std::filesystem::path("/x"), &board, {}); });
  h.frame(draw);
  h.frame(draw);
  const auto texts = h.texts();
  EXPECT_TRUE(t::has_text(texts, "0 missions shown \u00b7 2 total"));
  EXPECT_TRUE(t::has_text(texts, "No missions match the current search/status filters."));
  EXPECT_TRUE(t::has_text(texts, "Kept notice"));
  EXPECT_TRUE(t::has_text(texts, "Kept error"));
  EXPECT_FALSE(t::has_text(texts, "Hailing ("));
}

// Holds what the details card needs over several frames. The window is 4000 high so that long
// cards fit without scrolling, since text outside the view would be missing from the frame's
// texts.
struct DetailsRig {
  HeadlessUi h{1000, 4000, t::vessarin_fonts()};
  board::BoardTab board;
  std::vector<RouteChoice> choices;
  // Handed to each frame by reference and not reset by the rig, so a test can read it after the
  // click's frames are over.
  std::optional<board::BoardAction> action;
  // The returned function captures this rig, which must therefore stay in place and outlive it. An
  // id that matches no mission draws an empty window.
  std::function<void(ui::Context&)> draw(const std::string& id) {
    return in_window(
        [this, id](ui::Context& ctx) {
          // The mission is looked up again in each frame, so a test can change the board between
          // frames and have the next one show it.
          for (const board::Quest& q : board.missions) {
            if (q.id == id) draw_mission_details(ctx, q, board.column_of(q), board, choices, action);
          }
        },
        1000, 4000);
  }
};

TEST(BoardViews, AStaleClaimIsResumableAndResumeAsksTheWindow) {
  DetailsRig r;
  board::Quest stale = in_column(quest("qst_s", "Stale one"), BoardColumn::Review);
  // This claim and the live one below differ in their last time alone: past here, future there.
  // That time decides between stale and active.
  stale.claim = brain::rpg::MissionClaim{"s", "a", "A", kPast, kPast};
  board::Quest live = quest("qst_l", "Live one");
  live.claim = brain::rpg::MissionClaim{"s", "a", "A", kPast, kFuture};
  fill(r.board, {stale, live, quest("qst_n", "No claim")});
  auto draw = r.draw("qst_s");
  r.h.frame(draw);
  r.h.frame(draw);
  auto texts = r.h.texts();
  EXPECT_TRUE(t::has_text(texts, "stale \u00b7 resumable"));
  EXPECT_TRUE(t::has_text(texts, "Resume"));
  EXPECT_TRUE(t::has_text(texts, "Mark Done"));
  EXPECT_TRUE(t::has_text(texts, "Show on board"));
  ASSERT_TRUE(r.h.click_word("Resume", draw));
  // Checked with an assertion that stops the test, since applying the action makes sense only if
  // it is the Resume for this mission.
  ASSERT_EQ(r.action, board::BoardAction(board::action::Resume{"qst_s"}));
  // Applying Resume with empty services just leaves the mission's id in resume_request; starting
  // the work is up to whoever reads that field.
  r.board.apply_action_now(board::BoardServices{}, "/nowhere", r.action);
  EXPECT_EQ(r.board.resume_request, "qst_s");
  // An empty chip marks the mission without a claim, for which there is no text to look for, only
  // the absence of the stale ones.
  for (const auto& [id, chip] : std::vector<std::pair<std::string, std::string>>{{"qst_l", "claim active"}, {"qst_n", ""}}) {
    auto other = r.draw(id);
    r.h.frame(other);
    texts = r.h.texts();
    EXPECT_FALSE(t::has_text(texts, "stale")) << id;
    EXPECT_FALSE(t::has_text(texts, "Resume")) << id;
    if (!chip.empty()) {
      EXPECT_TRUE(t::has_text(texts, chip)) << id;
    }
  }
}

TEST(BoardViews, TheCardShowsTotalsEventsDependenciesAndTheGoalRule) {
  DetailsRig r;
  board::Quest q = quest("qst_main", "Fix login");
  // Equal to the name apart from case, so the card must leave the Goal out until the description
  // changes further down.
  q.description = "fix LOGIN";
  for (const auto& [gained, up] : std::vector<std::pair<std::uint32_t, bool>>{{10, false}, {20, true}, {30, false}}) {
    brain::XpAward a;
    a.slug = "skill-" + std::to_string(gained);
    a.gained = gained;
    a.leveled_up = up;
    a.old_level = 1;
    a.new_level = up ? 2 : 1;
    q.xp_awards.push_back(a);
  }
  for (int i = 0; i < 20; ++i) q.event_log.push_back({"", "checkpoint", "event-" + std::to_string(i), {}});
  // No loaded mission has this id, so the card falls back to the id, followed by its first ten
  // characters in brackets: "qst_gone12".
  q.depends_on = {"qst_gone1234"};
  // An archived mission offers Restore and loses Show on board.
  q.archived = true;
  board::Quest child = quest("qst_kid", "A child mission");
  // The link is stored on the child alone; the parent's card has to find it by searching the
  // board's missions.
  child.parent_mission = "qst_main";
  fill(r.board, {q, child});
  auto draw = r.draw("qst_main");
  r.h.frame(draw);
  r.h.frame(draw);
  const auto texts = r.h.texts();
  EXPECT_TRUE(t::has_text(texts, "+60 XP"));
  EXPECT_TRUE(t::has_text(texts, "1 LEVEL UP"));
  EXPECT_FALSE(t::has_text(texts, "Goal"));
  EXPECT_TRUE(t::has_text(texts, "Restore"));
  EXPECT_FALSE(t::has_text(texts, "Show on board"));
  EXPECT_TRUE(t::has_text(texts, "qst_gone1234 (qst_gone12)"));
  EXPECT_TRUE(t::has_text(texts, "A child mission"));
  // Of events 0 to 19 the last eight are drawn, 12 to 19, so event-11 is the newest one left out.
  EXPECT_EQ(count_of(texts, "event-"), 8u);
  EXPECT_TRUE(t::has_text(texts, "event-19"));
  EXPECT_FALSE(t::has_text(texts, "event-11"));
  EXPECT_TRUE(t::has_text(texts, "none recorded"));
  // The newest event comes first.
  const auto first = std::find_if(texts.begin(), texts.end(), [](const std::string& s) { return s.find("event-") != std::string::npos; });
  // The texts come in draw order, so the first one naming an event is the topmost line.
  EXPECT_NE(first->find("event-19"), std::string::npos);
  // A description that says more than the name shows the Goal.
  r.board.missions[0].description = "Make the login page accept SSO";
  // The edit above went straight into the flat list, which is where the rig's draw function reads,
  // so no new fill is needed.
  r.h.frame(draw);
  EXPECT_TRUE(t::has_text(r.h.texts(), "Goal"));
}

TEST(BoardViews, SettingsInheritRoutesAndEffortsAndOfferResets) {
  DetailsRig r;
  board::Campaign c;
  c.id = "qst_camp";
  c.title = "The campaign";
  c.model_route = "codex:gpt-5";
  r.board.campaigns = {c};
  board::Quest spaces = quest("qst_sp", "Spaces route");
  spaces.campaign_id = "qst_camp";
  // A route of spaces counts as none, so the campaign's "codex:gpt-5" applies and the line ends in
  // "campaign".
  spaces.model_route = "   ";
  board::Quest own = quest("qst_own", "Own route");
  own.campaign_id = "qst_camp";
  own.model_route = "grok";
  // Auto is a choice of its own, unlike an unset effort. With the route that makes two overrides,
  // and so two Reset to inherit buttons below.
  own.reasoning_effort = board::ReasoningEffort::Auto;
  board::Quest lost = quest("qst_lost", "Lost campaign");
  // No campaign record has this id. The card must say so and take the app's route instead of
  // failing on the lookup.
  lost.campaign_id = "qst_missing";
  // A time that cannot be parsed is shown as it is stored.
  lost.completed_at = "not a time";
  fill(r.board, {spaces, own, lost});
  auto draw = r.draw("qst_sp");
  r.h.frame(draw);
  r.h.frame(draw);
  auto texts = r.h.texts();
  EXPECT_TRUE(t::has_text(texts, "effective: Codex \u00b7 gpt-5 \u00b7 campaign"));
  EXPECT_TRUE(t::has_text(texts, "effective: inherits app Run Settings"));
  // Neither the route nor the effort is set on this mission, so there is nothing to reset.
  EXPECT_FALSE(t::has_text(texts, "Reset to inherit"));
  EXPECT_TRUE(t::has_text(texts, "Inherit campaign / agent / app"));
  EXPECT_TRUE(t::has_text(texts, "The campaign"));
  auto own_draw = r.draw("qst_own");
  r.h.frame(own_draw);
  texts = r.h.texts();
  EXPECT_TRUE(t::has_text(texts, "effective: Grok \u00b7 current model \u00b7 mission"));
  EXPECT_TRUE(t::has_text(texts, "effective: Auto \u00b7 mission"));
  EXPECT_EQ(count_of(texts, "Reset to inherit"), 2u);
  auto lost_draw = r.draw("qst_lost");
  r.h.frame(lost_draw);
  texts = r.h.texts();
  EXPECT_TRUE(t::has_text(texts, "missing campaign record"));
  EXPECT_TRUE(t::has_text(texts, "not a time"));
  EXPECT_TRUE(t::has_text(texts, "effective: app selection \u00b7 app"));
}

TEST(BoardViews, OversizedInputStillDraws) {
  DetailsRig r;
  board::Quest q = quest("qst_big", "Big");
  // A description of 1,048,576 characters without a single space, so there is no word boundary to
  // wrap at.
  q.description = std::string(1 << 20, 'd');
  for (int i = 0; i < 1000; ++i) {
    q.todos.push_back({"todo " + std::to_string(i), brain::rpg::TodoStatus::Pending});
    // The kind is made up, so the event list must cope with one it does not know.
    q.event_log.push_back({"", "weird-kind", "e" + std::to_string(i), {}});
  }
  q.assigned_agent = "agt_unknown";
  q.model_route = "account:nobody:model";
  for (int i = 0; i < 500; ++i) r.choices.push_back(RouteChoice{"acct" + std::to_string(i), "Account", "m", false});
  fill(r.board, {q});
  auto draw = r.draw("qst_big");
  r.h.frame(draw);
  r.h.frame(draw);
  const auto texts = r.h.texts();
  EXPECT_TRUE(t::has_text(texts, "unassigned"));
  // All 1000 items are pending, so the figure is 0 of 1000, counted over the full list.
  EXPECT_TRUE(t::has_text(texts, "Checklist \u00b7 0/1000"));
  EXPECT_TRUE(t::has_text(texts, "nobody \u00b7 model"));
}

TEST(BoardViews, TheListLocatesOnAClickAndOpensOnADoubleClick) {
  HeadlessUi h(600, 800, t::vessarin_fonts());
  board::BoardTab board;
  board::Quest a = quest("qst_a", "Alpha");
  a.next_action = "call the oracle";
  fill(board, {a, in_column(quest("qst_b", "Beta"), BoardColumn::Review)});
  MissionListOutput out;
  const auto draw = in_window([&](ui::Context& ctx) {
    MissionListOutput frame = draw_mission_list(ctx, board, board::search_query(board.search));
    // Each frame returns a fresh output, empty unless something happened. Keeping only filled ones
    // lets a click's result outlast the idle frames that follow it.
    if (frame.locate || frame.open || frame.action) out = frame;
  }, 600, 800);
  h.frame(draw);
  h.frame(draw);
  auto texts = h.texts();
  EXPECT_TRUE(t::has_text(texts, "Hailing \u00b7 1"));
  EXPECT_TRUE(t::has_text(texts, "Review \u00b7 1"));
  EXPECT_TRUE(t::has_text(texts, "next: call the oracle"));
  // The row's position is taken from the frame just drawn; with no match, at[0] below would read
  // past the end.
  const auto at = h.word_centres("Alpha");
  ASSERT_FALSE(at.empty());
  h.click(at[0].x, at[0].y, draw);
  EXPECT_EQ(out.locate, "qst_a");
  // A single click locates the mission and must not open its details as well.
  EXPECT_FALSE(out.open.has_value());
  // Cleared so that the double click is judged by its own output, not by what the single click
  // left.
  out = {};
  h.move(at[0].x, at[0].y);
  // The press and the release each get a frame of their own, because ImGui reads the mouse state
  // once per frame and would miss a press undone before it.
  h.double_press();
  h.frame(draw);
  h.release();
  h.frame(draw);
  ASSERT_EQ(out.open, "qst_a");
  // The list itself only reports the id. Applying Select is what opens the details and marks the
  // mission as selected.
  board.apply_action_now(board::BoardServices{}, "/nowhere", board::action::Select{*out.open});
  EXPECT_TRUE(board.detail_open);
  EXPECT_EQ(board.selected_mission, "qst_a");
  // The search narrows the list to the next action's mission; nothing left says so.
  board.search = "ORACLE";
  // The draw function builds its query from board.search in each frame, so setting the field is
  // enough for the next frame to filter.
  h.frame(draw);
  texts = h.texts();
  EXPECT_FALSE(t::has_text(texts, "Beta"));
  board.search = "nothing matches";
  h.frame(draw);
  EXPECT_TRUE(t::has_text(h.texts(), "No missions match this filter."));
}

TEST(BoardViews, AListRowShowsItsAgentsAvatarBeforeTheName) {
  // A texture that owns no GPU object: the draw list carries its id.
  auto* const texture_id = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(0xA7A7));
  // The same colour as the "#C86432" given to Ada below, so its vertices reveal whether the
  // fallback disc was drawn.
  const ui::Color32 ada_colour = ui::Color32::rgb(0xC8, 0x64, 0x32);
  struct Case {
    const char* name;
    const char* agent;          // the mission's assignee
    bool texture;               // the panel holds a loaded texture for Ada
    bool failed;                // the panel holds Ada's texture, but it did not load
    bool image, disc, label;    // what the row's right end shows
  };
  // An image needs a roster agent and a loaded texture; a missing or failed texture gives the
  // coloured disc. The last case keeps Ada's texture at hand while the assignee is unknown, and
  // nothing may appear, not even a name.
  for (const Case& k : std::vector<Case>{
           {"a loaded texture", "agt_ada", true, false, true, false, true},
           {"no texture", "agt_ada", false, false, false, true, true},
           {"a load that failed", "agt_ada", false, true, false, true, true},
           {"off the roster", "agt_gone", true, false, false, false, false},
       }) {
    SCOPED_TRACE(k.name);
    HeadlessUi h(600, 800, t::vessarin_fonts());
    board::BoardTab board;
    board::Quest q = quest("qst_a", "Alpha");
    q.assigned_agent = k.agent;
    fill(board, {q});
    board_fixture::add_agent(board, "agt_ada", "Ada Lovelace of the Analytical Engine");
    board.agents.at("agt_ada").agent.color = "#C86432";
    AgentAvatars avatars;
    if (k.texture) avatars.emplace("agt_ada", ui::Texture(ui::TextureHandle{texture_id, 64, 64, "ada"}));
    // An empty handle leaves an entry in the map with nothing to draw, so finding the agent there
    // is not enough to show an image.
    if (k.failed) avatars.emplace("agt_ada", ui::Texture(ui::TextureHandle{}));
    const auto draw = in_window([&](ui::Context& ctx) {
      (void)draw_mission_list(ctx, board, board::search_query(board.search), &avatars);
    }, 600, 800);
    h.frame(draw);
    h.frame(draw);
    const std::vector<DrawnImage> images = drawn_images();
    const auto name = h.word_centres("Ada");
    EXPECT_EQ(!name.empty(), k.label);
    // "Ada Lovelace" is exactly 12 characters, three, a space and eight, so the cut falls right
    // after it and a dot follows.
    EXPECT_EQ(t::has_text(h.texts(), "Ada Lovelace."), k.label);
    EXPECT_FALSE(t::has_text(h.texts(), "Analytical")) << "the name is cut to 12 characters";
    // Stops the test on a wrong count, since images[0] is read next.
    ASSERT_EQ(images.size(), k.image ? 1u : 0u);
    // The disc replaces the image and never joins it: with a loaded texture no vertex may have
    // Ada's colour.
    EXPECT_EQ(count_vertices_of(ada_colour) > 0, k.disc);
    if (k.image) {
      const ui::Rect r = images[0].rect;
      EXPECT_EQ(images[0].texture, texture_id);
      EXPECT_FLOAT_EQ(r.width(), r.height()) << "a square";
      EXPECT_NEAR(r.height(), ImGui::GetTextLineHeight(), 0.5f) << "the height of the line";
      ASSERT_FALSE(name.empty());
      // The image's right edge is compared with the centre of the word "Ada", which places the
      // picture to the left of the name.
      EXPECT_LE(r.x1, name[0].x) << "before the name";
      EXPECT_GT(name[0].y, r.y0);
      EXPECT_LT(name[0].y, r.y1) << "on the name's line";
      EXPECT_LE(r.x1, 600) << "inside the row";
    }
  }
}

TEST(BoardViews, OnlyTheListRowsInViewDrawTheirAvatars) {
  HeadlessUi h(600, 800, t::vessarin_fonts());
  board::BoardTab board;
  board_fixture::add_agent(board, "agt_ada", "Ada");
  std::vector<board::Quest> many;
  for (int i = 0; i < 5000; ++i) {
    board::Quest q = quest("qst_" + std::to_string(i), "Mission " + std::to_string(i));
    q.assigned_agent = "agt_ada";
    many.push_back(std::move(q));
  }
  fill(board, std::move(many));
  AgentAvatars avatars;
  auto* const texture_id = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(0xA7A8));
  avatars.emplace("agt_ada", ui::Texture(ui::TextureHandle{texture_id, 64, 64, "ada"}));
  const auto draw = in_window([&](ui::Context& ctx) {
    // A size of 0 by 0 takes the space left in the window, so the 5000 rows scroll inside a child
    // no taller than the 800 high screen.
    ImGui::BeginChild("list", ImVec2(0, 0), false);
    (void)draw_mission_list(ctx, board, "", &avatars);
    ImGui::EndChild();
  }, 600, 800);
  h.frame(draw);
  h.frame(draw);
  const std::vector<DrawnImage> images = drawn_images();
  // Every row has the same agent and a loaded texture, so the number of images stands for the
  // number of rows drawn. More than 5 shows that the list drew at all.
  EXPECT_GT(images.size(), 5u);
  EXPECT_LT(images.size(), 60u) << "rows out of view draw nothing";
  // No image may start below the window's lower edge; one that merely crosses it is allowed.
  for (const DrawnImage& image : images) EXPECT_LT(image.rect.y0, 800);
}

}  // namespace
}  // namespace vessarin::board_tab
