// The Timeline's rows: the rail's ends, segments, node colours and the jump
// flash as tables; delegations resolved over a roster; the row bodies in
// headless frames (which rows open by themselves, progress, the sign-in card
// and its button, groups with their titles and avatars, the detail link) and
// bad input.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "chat_view/transcript/timeline_rail.hpp"
#include "chat_view/transcript/timeline_rows.hpp"
#include "markdown/render_cache.hpp"
#include "support/headless_ui.hpp"

namespace vessarin::agent_panel::transcript {
namespace {

using sessions::ToolStatus;
using sessions::TranscriptEntry;
using vessarin::view_model::RowKind;
using vessarin::view_model::TranscriptRow;

// A node starts or ends the line when its neighbour on that side is a prompt, a notice or missing
// (nullopt). Other kinds, such as Tool or Reply, let the line run on, and the two ends are decided
// apart: a Notice before and Thinking after gives a start but no end.
TEST(RailEnds, PromptsAndNoticesBreakTheLine) {
  struct Case {
    std::optional<RowKind> prev, next;
    bool starts, ends;
  };
  const Case cases[] = {
      {RowKind::Prompt, RowKind::Prompt, true, true},  // a lone activity row: no line
      {std::nullopt, std::nullopt, true, true},
      {RowKind::Tool, RowKind::Reply, false, false},
      {RowKind::Notice, RowKind::Thinking, true, false},
      {RowKind::ToolGroup, RowKind::Notice, false, true},
  };
  for (const Case& c : cases) {
    const RailEnds e = rail_ends(c.prev, c.next);
    EXPECT_EQ(e.starts_at_node, c.starts);
    EXPECT_EQ(e.ends_at_node, c.ends);
  }
  // The node sits at half the row's height but at most 12 below its top: a row 20 high puts it at
  // 100 + 10, one 200 high at 100 + 12 rather than 200. A rect whose bottom lies above its top
  // falls back to the top edge.
  EXPECT_EQ(rail_node_y(ui::Rect{0, 100, 10, 120}), 110.0f);
  EXPECT_EQ(rail_node_y(ui::Rect{0, 100, 10, 300}), 112.0f);
  EXPECT_EQ(rail_node_y(ui::Rect{0, 100, 10, 50}), 100.0f);
  // The rail's x is 11 right of the row's left edge (5 + 11 = 16) and ignores the row's width, so
  // rails of neighbouring rows line up.
  EXPECT_EQ(rail_x(ui::Rect{5, 0, 10, 0}), 16.0f);
}

TEST(RailSegment, ShortSegmentsAreNotPainted) {
  app::testing::HeadlessUi h(400, 300);
  h.frame([&](ui::Context& ctx) {
    ImGui::Begin("host");
    const ui::Painter p = ui::Painter::window();
    // The count is taken after Begin, because the window's own background also adds vertices.
    // Comparing sizes proves that a refused segment leaves nothing in the draw list, which the
    // return value alone would not show.
    const int before = p.list()->VtxBuffer.Size;
    // The limit is exclusive: a length of exactly 0.5 is refused and about 0.6 is painted. A
    // segment whose end lies above its start is refused as well, not painted upside down.
    EXPECT_FALSE(paint_rail_segment(p, ctx.visuals(), 10, 20, 20.5f));
    EXPECT_FALSE(paint_rail_segment(p, ctx.visuals(), 10, 20, 10));
    EXPECT_EQ(p.list()->VtxBuffer.Size, before);
    EXPECT_TRUE(paint_rail_segment(p, ctx.visuals(), 10, 20, 20.6f));
    EXPECT_GT(p.list()->VtxBuffer.Size, before);
    ImGui::End();
  });
}

TEST(NodeLook, ByRowAndState) {
  const ui::Visuals v = ui::Visuals::dark_defaults();
  using Tone = NodeLook::Tone;
  struct Case {
    NodeInputs in;
    Tone tone;
    ui::Color32 color;
    bool ripple;
  };
  // The table fixes which state wins. A running or live tool pulses amber even when the last flag,
  // which otherwise turns a group red, is set. An error stays red with no ripple though its live
  // flags are set. For live Thinking the third flag swaps the moving tone for a fixed one but
  // keeps the ripple.
  const Case cases[] = {
      {{RowKind::Thinking, true, true, false}, Tone::LiveAmber, kRailAmber, true},
      {{RowKind::Thinking, true, true, true}, Tone::Fixed, kRailAmber, true},
      {{RowKind::Thinking, true, false, false}, Tone::Fixed, kRailGrey, false},
      {{RowKind::Reply, false, false, false}, Tone::Fixed, v.selection_stroke.color, false},
      {{RowKind::Error, true, true, false}, Tone::Fixed, kRailRed, false},
      {{RowKind::Tool, false, false, true, true}, Tone::Pulse, kRailAmber, false},  // running still pulses
      {{RowKind::Tool, true, true, false, false}, Tone::Pulse, kRailAmber, false},
      {{RowKind::Tool, false, false, false, false, false}, Tone::Fixed, kRailGreen, false},
      {{RowKind::ToolGroup, false, false, false, false, true}, Tone::Fixed, kRailRed, false},
      {{RowKind::ToolGroup, false, true, false, true, true}, Tone::Pulse, kRailAmber, false},
  };
  for (const Case& c : cases) {
    const NodeLook look = timeline_node_look(c.in, v);
    EXPECT_EQ(look.tone, c.tone) << static_cast<int>(c.in.kind);
    EXPECT_EQ(look.color, c.color) << static_cast<int>(c.in.kind);
    EXPECT_EQ(look.ripple, c.ripple) << static_cast<int>(c.in.kind);
  }
  // The light theme takes a reply's node colour from the selection background, whereas the dark
  // one takes it from the selection stroke, so both themes need a check.
  ui::Visuals light = ui::Visuals::light_defaults();
  EXPECT_EQ(timeline_node_look({RowKind::Reply}, light).color, light.selection_bg);
}

TEST(HighlightFlash, IntensityOneAndFaded) {
  // Intensity runs backwards in time: 1 is the moment of the jump and 0 the end of the flash. That
  // is why the second ring is missing here but present at 0.5.
  const FlashPlan full = highlight_flash_plan(1);
  EXPECT_TRUE(full.visible);
  // The glow is at its strongest when the flash starts: 0.38 of the colour.
  ASSERT_TRUE(full.glow);
  EXPECT_NEAR(*full.glow, 0.38f, 1e-6);
  // These are fatal assertions because the lines below dereference the ring; going on with an
  // empty optional would be undefined behaviour.
  ASSERT_TRUE(full.rings[0]);
  ASSERT_FALSE(full.rings[1]);  // the second ring starts later (s = 0.18)
  EXPECT_FLOAT_EQ(full.rings[0]->grow, 2);
  EXPECT_FLOAT_EQ(full.rings[0]->width, 3);
  EXPECT_NEAR(full.rings[0]->alpha, 0.95f, 1e-6);
  EXPECT_NEAR(*full.outline, 0.85f, 1e-6);
  EXPECT_FALSE(highlight_flash_plan(0.001f).visible);
  EXPECT_FALSE(highlight_flash_plan(0).visible);
  // NaN compares false with everything, so a plan that merely rejected small values would let it
  // through and carry NaN into the ring sizes. It has to count as invisible.
  EXPECT_FALSE(highlight_flash_plan(std::numeric_limits<float>::quiet_NaN()).visible);
  const FlashPlan half = highlight_flash_plan(0.5f);
  EXPECT_TRUE(half.glow);
  EXPECT_TRUE(half.rings[1]);
  // A ripple fades from 0.38 and grows from 5.5 over its phase.
  EXPECT_FLOAT_EQ(live_ripple(0).radius, 5.5f);
  // The alpha byte is 0.38 of 255, which is 96.9, rounded to 97; truncation would give 96.
  EXPECT_EQ(live_ripple(0).color.a, 97);
  EXPECT_EQ(live_amber(0).r, 205);
}

// Builds agents with ids agt_1, agt_2 and so on in list order. Tests that key statistics by id
// depend on that order, so inserting an agent ahead of others shifts their ids.
std::vector<agent::roster::Agent> roster_of(std::initializer_list<std::pair<std::string, agent::roster::AgentClass>> list) {
  std::vector<agent::roster::Agent> out;
  int n = 0;
  for (const auto& [name, cls] : list) {
    agent::roster::Agent a;
    a.id = "agt_" + std::to_string(++n);
    a.display_name = name;
    a.agent_class = cls;
    a.color = "#3366ff";
    out.push_back(a);
  }
  return out;
}

TEST(ResolveDelegateAgent, Table) {
  using agent::roster::AgentClass;
  auto roster = roster_of({{"Scout", AgentClass::Scout}, {"Mira", AgentClass::Auditor}});
  // The key agt_2 is Mira, second in the roster. Scout has no entry on purpose, which exercises
  // the defaults of level 1 and reliability 0.
  AgentStatsMap stats{{"agt_2", {4, 0.876f}}};
  PortraitMap portraits;
  EXPECT_FALSE(resolve_delegate_agent("Grep x", roster, stats, portraits));
  // The arrow must be the character U+2192. An ASCII "->" does not make a summary a delegation,
  // even when the name after it is in the roster.
  EXPECT_FALSE(resolve_delegate_agent("Delegate -> Scout: look", roster, stats, portraits));
  EXPECT_FALSE(resolve_delegate_agent("Delegate \u2192 Nobody: look", roster, stats, portraits));
  EXPECT_FALSE(resolve_delegate_agent("", roster, stats, portraits));
  // The name is matched without regard to case, and the text after the colon plays no part in the
  // match.
  auto scout = resolve_delegate_agent("Delegate \u2192 scout: look", roster, stats, portraits);
  ASSERT_TRUE(scout);
  EXPECT_EQ(scout->agent->display_name, "Scout");
  EXPECT_EQ(scout->level, 1u);
  EXPECT_EQ(scout->reliability, 0.0f);
  EXPECT_EQ(scout->portrait, nullptr);
  EXPECT_EQ(agent_hover_stats_line(*scout), "scout \u00B7 Lv 1 \u00B7 reliability 0%");
  // No agent is called "reviewer", yet it resolves to Mira, whose class is Auditor: a role word
  // can stand in for a name. The hover line still prints the class as "auditor", and 0.876 is
  // rounded to 88%, not cut to 87%.
  auto mira = resolve_delegate_agent("Delegate \u2192 reviewer: audit", roster, stats, portraits);
  ASSERT_TRUE(mira);
  EXPECT_EQ(mira->agent->display_name, "Mira");
  EXPECT_EQ(agent_hover_stats_line(*mira), "auditor \u00B7 Lv 4 \u00B7 reliability 88%");
}

TEST(SignInTexts, ButtonsAndRequests) {
  EXPECT_EQ(sign_in_texts(sessions::ProviderKind::Grok).request, 1);
  EXPECT_EQ(sign_in_texts(sessions::ProviderKind::Codex).button, "Re-sign in with ChatGPT");
  // The request number is what a click on the sign-in button writes into the conversation slots;
  // the error row's frame test expects this same 3 to come back.
  EXPECT_EQ(sign_in_texts(sessions::ProviderKind::Codex).request, 3);
  EXPECT_EQ(sign_in_texts(sessions::ProviderKind::Copilot).button, "Connect GitHub");
  EXPECT_EQ(sign_in_texts(sessions::ProviderKind::Copilot).request, 5);
}

// -- Frames -------------------------------------------------------------------

TranscriptEntry tool_entry(std::string summary, ToolStatus status, std::optional<std::uint64_t> ms,
                           std::string id = "", std::string result = "") {
  TranscriptEntry e;
  e.role = sessions::EntryRole::Tool;
  sessions::TranscriptTool t;
  t.id = std::move(id);
  // The tool's name is the first word of the summary, so "Grep needle" gives "Grep". With no
  // space, find returns npos and substr takes the whole text, so "Read" names itself and an empty
  // summary gives an empty name.
  const auto sp = summary.find(' ');
  t.name = summary.substr(0, sp);
  // The summary is moved only after the name has been cut from it; the other way round, substr
  // would read a moved-from string.
  t.summary = std::move(summary);
  t.status = status;
  t.elapsed_ms = ms;
  t.result = std::move(result);
  e.tool = std::move(t);
  return e;
}

// Holds what a row reads in one frame and the slots it writes to. A test keeps one Scene over
// several frames and edits its entries in between, the way a live transcript changes under the
// view.
struct Scene {
  std::vector<TranscriptEntry> entries;
  TranscriptRow row;
  bool live_tail = false;
  std::vector<agent::roster::Agent> roster;
  AgentStatsMap stats;
  PortraitMap portraits;
  markdown::MarkdownRenderCache cache;
  ConversationSlots slots;
  float width = 600;

  void draw(ui::Context& ctx) {
    // The window is pinned to the origin and has no decoration, so the fixed pointer positions
    // used by the tests keep hitting the same parts of a row.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(900, 700));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::BeginChild("pane", ImVec2(width, 680));
    TimelineRowInputs in;
    in.row = row;
    in.entries = entries;
    in.markdown.cache = &cache;
    in.roster = roster;
    in.stats = &stats;
    in.portraits = &portraits;
    in.live_tail = live_tail;
    in.live_last = live_tail;
    draw_timeline_row_body(ctx, in, slots);
    ImGui::EndChild();
    ImGui::End();
  }
};

using app::testing::has_text;

std::vector<std::string> frame_texts(app::testing::HeadlessUi& h, Scene& s) {
  h.frame([&](ui::Context& ctx) { s.draw(ctx); });
  return h.texts();
}

// An edit opens when done and a search stays closed, while a running or failed call opens whatever
// its tool. "Technical action:" is text of the open body, so its presence tells whether the row is
// open.
TEST(ToolRowFrames, OpenRules) {
  app::testing::HeadlessUi h(900, 700, app::testing::vessarin_fonts());
  struct Case {
    std::string summary;
    ToolStatus status;
    std::optional<std::uint64_t> ms;
    bool opens;
  };
  const Case cases[] = {
      {"Edit src/a.cpp", ToolStatus::Done, 12, true},
      {"Grep needle", ToolStatus::Done, 12, false},
      {"Bash make", ToolStatus::Running, std::nullopt, true},
      {"Grep needle", ToolStatus::Failed, 3, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    Scene s;
    // Each case gets its own call id because one HeadlessUi serves them all and a row's open state
    // outlives the frame. With a shared id, the state left by an earlier case could decide a later
    // one.
    s.entries = {tool_entry(c.summary, c.status, c.ms, "call_" + std::to_string(++n), "+ one\n")};
    s.row = TranscriptRow{RowKind::Tool, 0, 1};
    const auto texts = frame_texts(h, s);
    EXPECT_EQ(has_text(texts, "Technical action:"), c.opens) << c.summary;
    if (c.status == ToolStatus::Running) {
      EXPECT_TRUE(has_text(texts, "working...")) << c.summary;
    }
  }
}

TEST(ToolRowFrames, RunningBashKeepsItsOpenStateWhenItFinishes) {
  app::testing::HeadlessUi h(900, 700, app::testing::vessarin_fonts());
  Scene s;
  s.entries = {tool_entry("Bash make all", ToolStatus::Running, std::nullopt, "")};
  // Once there are progress lines they replace the "working..." placeholder, which stands in for a
  // running call that has reported nothing yet.
  s.entries[0].tool->progress = {"compiling a", "compiling b"};
  s.row = TranscriptRow{RowKind::Tool, 0, 1};
  auto texts = frame_texts(h, s);
  EXPECT_TRUE(has_text(texts, "compiling b"));
  EXPECT_FALSE(has_text(texts, "working..."));
  s.entries[0].tool->status = ToolStatus::Done;
  s.entries[0].tool->elapsed_ms = 1500;
  texts = frame_texts(h, s);
  EXPECT_TRUE(has_text(texts, "Technical action:"));  // stored open while it ran (no id: synthetic key)
  EXPECT_FALSE(has_text(texts, "compiling b"));        // no progress once finished
  EXPECT_TRUE(has_text(texts, "Ran command"));
  EXPECT_TRUE(has_text(texts, "1.5s"));
}

TEST(ToolRowFrames, ClickOnTheHeaderToggles) {
  app::testing::HeadlessUi h(900, 700, app::testing::vessarin_fonts());
  Scene s;
  s.entries = {tool_entry("Grep needle", ToolStatus::Done, 40, "call_g", "src/a.cpp:1: needle\n")};
  s.row = TranscriptRow{RowKind::Tool, 0, 1};
  // This frame does two jobs: it checks that a finished search starts closed, and it lays the row
  // out once before the pointer arrives.
  EXPECT_FALSE(has_text(frame_texts(h, s), "Technical action:"));
  auto draw = [&](ui::Context& ctx) { s.draw(ctx); };
  h.click(300, 14, draw);
  EXPECT_TRUE(has_text(frame_texts(h, s), "Technical action:"));
  h.click(300, 14, draw);
  EXPECT_FALSE(has_text(frame_texts(h, s), "Technical action:"));
}

TEST(ToolRowFrames, HoveringADelegatesNameShowsItsCard) {
  using agent::roster::AgentClass;
  app::testing::HeadlessUi h(900, 700, app::testing::vessarin_fonts());
  Scene s;
  s.roster = roster_of({{"Scout", AgentClass::Scout}});
  s.roster[0].expertise = "Maps unfamiliar code.";
  s.roster[0].loadout = {"grep", "read"};
  s.entries = {tool_entry("Delegate \u2192 Scout: map the code", ToolStatus::Done, 900, "d1")};
  s.row = TranscriptRow{RowKind::Tool, 0, 1};
  auto texts = frame_texts(h, s);
  EXPECT_TRUE(has_text(texts, "Consulted"));
  EXPECT_FALSE(has_text(texts, "reliability"));
  bool shown = false;
  // The name's place depends on the font's widths, so the pointer sweeps the title line in steps
  // of 8 until the card appears. The loop stops there, which leaves `texts` holding the frame with
  // the card for the loadout check below.
  for (float x = 60; x < 260 && !shown; x += 8) {
    h.move(x, 10);
    // Each step draws twice, because ImGui works out what is hovered from the layout of the frame
    // before. The texts are read from the second frame.
    h.frame([&](ui::Context& ctx) { s.draw(ctx); });
    texts = frame_texts(h, s);
    shown = has_text(texts, "reliability 0%");
  }
  EXPECT_TRUE(shown);
  EXPECT_TRUE(has_text(texts, "loadout: grep, read"));
}

TEST(ToolRowFrames, EmptyNameShowsNoTechnicalAction) {
  app::testing::HeadlessUi h(900, 700, app::testing::vessarin_fonts());
  Scene s;
  // The call is marked Failed because failed rows open by themselves. The absent "Technical
  // action" is therefore due to the empty name and not to a closed row.
  s.entries = {tool_entry("", ToolStatus::Failed, 5, "", "")};
  s.entries[0].tool->name.clear();
  s.row = TranscriptRow{RowKind::Tool, 0, 1};
  const auto texts = frame_texts(h, s);
  EXPECT_FALSE(has_text(texts, "Technical action"));
  EXPECT_TRUE(has_text(texts, "Completed action"));
}

TEST(ErrorRowFrames, SignInCardAndButton) {
  app::testing::HeadlessUi h(900, 700, app::testing::vessarin_fonts());
  Scene s;
  TranscriptEntry e;
  e.role = sessions::EntryRole::Error;
  // Text made of blanks counts as no text, so the card shows no "Details" until a real message is
  // set below.
  e.text = "   ";
  e.auth_recovery = sessions::ProviderKind::Codex;
  s.entries = {e};
  s.row = TranscriptRow{RowKind::Error, 0, 1};
  auto texts = frame_texts(h, s);
  EXPECT_TRUE(has_text(texts, "Re-sign in with ChatGPT"));
  EXPECT_TRUE(has_text(texts, "ChatGPT sign-in expired"));
  EXPECT_FALSE(has_text(texts, "Details"));
  s.entries[0].text = "HTTP 401";
  texts = frame_texts(h, s);
  EXPECT_TRUE(has_text(texts, "Details"));

  // Find the button by scanning for the spot whose click writes the request.
  std::optional<std::uint8_t> got;
  for (float y = 20; y < 160 && !got; y += 6) {
    // The slots are emptied before each click, so a request found afterwards was written by the
    // click at this height.
    s.slots = {};
    h.click(80, y, [&](ui::Context& ctx) { s.draw(ctx); });
    if (s.slots.sign_in_action) got = s.slots.sign_in_action;
  }
  // If the sweep never hits the button, `got` stays empty and differs from 3, so a missing button
  // fails here as well.
  EXPECT_EQ(got, 3);
}

TEST(GroupFrames, RunningSearchesAndFinished) {
  app::testing::HeadlessUi h(900, 700, app::testing::vessarin_fonts());
  Scene s;
  s.entries = {tool_entry("Grep alpha", ToolStatus::Done, 400, "g1"), tool_entry("Grep beta", ToolStatus::Running,
                                                                                  std::nullopt, "g2"),
               tool_entry("Grep gamma", ToolStatus::Done, 300, "g3")};
  s.entries[1].tool->progress = {"Searching workspace files"};
  s.row = TranscriptRow{RowKind::ToolGroup, 0, 3};
  auto texts = frame_texts(h, s);
  EXPECT_TRUE(has_text(texts, "Searching workspace"));
  EXPECT_TRUE(has_text(texts, "3 steps"));
  // Exactly three matches means that the title does not yet read "Searched workspace", while the
  // line of the member still running already does.
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [](const std::string& t) { return t.find("Searched workspace") != std::string::npos; }),
            3);  // the members' lines (the group is open while it runs)
  s.entries[1].tool->status = ToolStatus::Done;
  s.entries[1].tool->elapsed_ms = 1000;
  texts = frame_texts(h, s);
  // The title now switches to the finished wording and joins the three member lines, which makes
  // four matches. A group that closed on finishing would leave just the title.
  EXPECT_TRUE(has_text(texts, "Searched workspace"));
  // Open while active, the stored state stays open.
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [](const std::string& t) { return t.find("Searched workspace") != std::string::npos; }),
            4);
}

TEST(GroupFrames, DelegationAvatarsAndMore) {
  using agent::roster::AgentClass;
  app::testing::HeadlessUi h(900, 700, app::testing::vessarin_fonts());
  // Five avatars fit before the rest are counted: seven delegations show "+2", four show no
  // counter. Both runs include the third agent, whose colour cannot be parsed, so that avatar must
  // still draw.
  for (int count : {4, 7}) {
    Scene s;
    s.roster = roster_of({{"Ana", AgentClass::Scout},
                          {"Ben", AgentClass::Engineer},
                          {"Cy", AgentClass::Scribe},
                          {"Di", AgentClass::Auditor},
                          {"Ed", AgentClass::Architect},
                          {"Fay", AgentClass::Scout},
                          {"Gus", AgentClass::Engineer}});
    s.roster[2].color = "not a colour";
    for (int i = 0; i < count; ++i) {
      s.entries.push_back(tool_entry("Delegate \u2192 " + s.roster[i].display_name + ": task", ToolStatus::Done, 10,
                                     "d" + std::to_string(i)));
    }
    s.row = TranscriptRow{RowKind::ToolGroup, 0, static_cast<std::size_t>(count)};
    const auto texts = frame_texts(h, s);
    EXPECT_TRUE(has_text(texts, "Consulted specialists"));
    EXPECT_EQ(has_text(texts, "+2"), count == 7) << count;
  }
}

// An open group whose members the view leaves behind keeps its height: the
// members it skips take the place they took when drawn. (A group one pixel
// taller when drawn than when skipped made the chat correct its scroll every
// frame and swallow the wheel.)
TEST(GroupFrames, AnOpenGroupKeepsItsHeightWhereverTheViewStands) {
  app::testing::HeadlessUi h(900, 700, app::testing::vessarin_fonts());
  std::vector<TranscriptEntry> entries;
  for (const char* pattern : {"alpha", "beta", "gamma", "delta"}) {
    entries.push_back(tool_entry(std::string("Grep ") + pattern, ToolStatus::Done, 40, std::string("g_") + pattern));
  }
  markdown::MarkdownRenderCache cache;
  ConversationSlots slots;
  // The group 200 points down a tall pane that stands at `scroll`.
  const auto group_height = [&](float scroll) {
    float height = 0;
    h.frame([&](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(900, 700));
      ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
      // A negative x leaves the horizontal scroll unchanged. The call has to come before
      // BeginChild, since it applies to the next window begun.
      ImGui::SetNextWindowScroll(ImVec2(-1.0f, scroll));
      ImGui::BeginChild("pane", ImVec2(600, 680));
      ImGui::Dummy(ImVec2(1, 200));
      TimelineRowInputs in;
      in.row = TranscriptRow{RowKind::ToolGroup, 0, entries.size()};
      in.entries = entries;
      in.markdown.cache = &cache;
      in.live_tail = true;  // open while the run goes on
      in.live_last = true;
      draw_timeline_row_body(ctx, in, slots);
      // Reads the size of the last item, which the row body leaves as the whole group. It must
      // happen before the next Dummy, which would become the last item itself.
      height = ImGui::GetItemRectSize().y;
      // The tall filler gives the pane room to scroll. Without it, ImGui would clamp the larger
      // offsets and the group would never leave the view.
      ImGui::Dummy(ImVec2(1, 3000));
      ImGui::EndChild();
      ImGui::End();
    });
    return height;
  };
  (void)group_height(0);  // the first frame measures the members, all in view
  const float drawn = group_height(0);
  // Guards the loop below: a closed group would also keep its height at any scroll, but would not
  // be this tall.
  ASSERT_GT(drawn, 100.0f);
  // Above the view (every member skipped), cut by its top edge, below it.
  for (const float scroll : {drawn + 400, 200 + drawn / 2, 0.0f}) {
    (void)group_height(scroll);
    EXPECT_FLOAT_EQ(group_height(scroll), drawn) << "at scroll " << scroll;
  }
}

TEST(DetailLink, ReadWithoutPathLeavesFileLinkEmpty) {
  app::testing::HeadlessUi h(900, 700, app::testing::vessarin_fonts());
  sessions::TranscriptTool tool;
  tool.name = "Read";
  tool.summary = "Read";
  tool.status = ToolStatus::Done;
  tool.elapsed_ms = 3;
  ConversationSlots slots;
  ui::Rect link{};
  auto draw = [&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(900, 700));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
    ToolLineInputs line;
    line.tool = &tool;
    line.word = "Read";
    line.color = kLineOk;
    draw_tool_call_body(ctx, 400, line, tool.name, tool.summary, "a file with no path in its summary", slots);
    // The link is on the body's last line, so a point 8 above the item's bottom edge falls on it.
    // The rect is kept outside the lambda so that the click can aim at it.
    link = ui::Rect{ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y - 8, 0, 0};
    ImGui::End();
  };
  // A frame has to come first: the click's coordinates are read from `link` before any drawing
  // done by the click itself. The same holds after the switch to Edit, whose body may have another
  // height.
  h.frame(draw);
  h.click(link.x0 + 20, link.y0, draw);
  EXPECT_FALSE(slots.file_link);
  // The same line of an Edit call that names its file fills the slot.
  tool.name = "Edit";
  tool.summary = "Edit src/main.cpp";
  h.frame(draw);
  h.click(link.x0 + 20, link.y0, draw);
  EXPECT_EQ(slots.file_link, "src/main.cpp");
}

// The loop of odd rows has no expectations; it passes when each frame finishes without a crash or
// a failed assertion.
TEST(BadInput, RowsSurvive) {
  app::testing::HeadlessUi h(900, 700, app::testing::vessarin_fonts());
  for (float width : {0.0f, -50.0f, 1e9f}) {
    Scene s;
    // The pane is really drawn 1 or 890 wide: 0 and -50 both become 1, and 1e9 becomes 890. ImGui
    // reads a child size of zero or less as "fill the rest", so a raw 0 would not give a narrow
    // pane.
    s.width = width <= 0 ? 1 : 890;
    // Two calls share one id, and the first has a bare arrow for a summary, so both its name and
    // its summary are "->" with no target.
    s.entries = {tool_entry("->", ToolStatus::Running, std::nullopt, "same"),
                 tool_entry("Unknown thing", ToolStatus::Done, 1, "same")};
    s.entries[0].tool->started = std::chrono::steady_clock::now() + std::chrono::hours(5);  // a future start
    TranscriptEntry bare;
    bare.role = sessions::EntryRole::Tool;
    bare.text = "a tool row without a record";
    s.entries.push_back(bare);
    // Besides a plain row, these are a tool entry without a tool record, a group whose end (99)
    // runs past the three entries, and a reply that starts beyond the last one. Drawing must check
    // its ranges against the entries.
    for (TranscriptRow row : {TranscriptRow{RowKind::Tool, 0, 1}, TranscriptRow{RowKind::Tool, 2, 3},
                              TranscriptRow{RowKind::ToolGroup, 0, 99}, TranscriptRow{RowKind::Reply, 50, 51}}) {
      s.row = row;
      h.frame([&](ui::Context& ctx) { s.draw(ctx); });
    }
  }
  Scene big;
  for (int i = 0; i < 500; ++i) big.entries.push_back(tool_entry("Grep n" + std::to_string(i), ToolStatus::Done, 2, "c" + std::to_string(i)));
  // One running member keeps the group open, so all 500 members go through layout instead of just
  // the title. Its elapsed time is cleared too, as for a call that has not ended.
  big.entries[250].tool->status = ToolStatus::Running;
  big.entries[250].tool->elapsed_ms.reset();
  for (int i = 0; i < 1000; ++i) big.entries[250].tool->progress.push_back("line " + std::to_string(i));
  big.row = TranscriptRow{RowKind::ToolGroup, 0, 500};
  const auto texts = frame_texts(h, big);
  EXPECT_TRUE(has_text(texts, "500 steps"));
  // A running single row with a thousand progress lines shows the ones in view.
  Scene log;
  log.entries = {tool_entry("Bash make", ToolStatus::Running, std::nullopt, "log")};
  for (int i = 0; i < 1000; ++i) log.entries[0].tool->progress.push_back("line " + std::to_string(i));
  log.row = TranscriptRow{RowKind::Tool, 0, 1};
  const auto log_texts = frame_texts(h, log);
  EXPECT_TRUE(has_text(log_texts, "line 0"));
  // The first line is in view and the last is far below the pane, so finding it among the texts
  // would mean that the whole log is laid out each frame.
  EXPECT_FALSE(has_text(log_texts, "line 999"));
}

}  // namespace
}  // namespace vessarin::agent_panel::transcript
