// Lane cards: the lane rule of a chat, its card's fields, a campaign
// mission's card, the cleaned model label and the avatar's initials.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "command_center/lane_cards.hpp"
#include "chat_text/formats.hpp"
#include "util/text.hpp"

namespace vessarin::agent_panel::command_center {
namespace {

using sessions::EntryRole;

// Sets only the role and the text and leaves the other members at their defaults, so a Summary or
// User entry here carries no tool.
sessions::TranscriptEntry entry(EntryRole role, std::string text = "") {
  sessions::TranscriptEntry e;
  e.role = role;
  e.text = std::move(text);
  return e;
}

// Builds a finished tool call whose name is the summary's first word: "Edit src/a.cpp" gives the
// name "Edit". A summary without a space becomes the name whole, since find then returns npos.
sessions::TranscriptEntry tool_entry(std::string summary, std::string result = "+ a\n") {
  sessions::TranscriptEntry e = entry(EntryRole::Tool);
  sessions::TranscriptTool t;
  // The name has to be cut out before the next line moves the summary away.
  t.name = summary.substr(0, summary.find(' '));
  t.summary = std::move(summary);
  t.result = std::move(result);
  t.status = sessions::ToolStatus::Done;
  e.tool = std::move(t);
  return e;
}

// An ask outranks a running turn, and a running turn outranks what the transcript or the mission
// says. The two spellings "REVIEW" and "Review" pin that the status is matched regardless of case.
TEST(LaneCards, TheLaneRuleRanksAskThenRunThenChangesOrReview) {
  struct Case {
    const char* name;
    bool ask;
    bool running;
    std::string mission_status;
    std::vector<sessions::TranscriptEntry> entries;
    Lane lane;
  };
  // With no ask, run or mission, the entries decide. In the earlier-turn case the edit comes
  // before the second User entry and only a Read follows it, so the chat is Idle. In the last case
  // the Summary has nothing before it, and the Edit after it does not count.
  const std::vector<Case> cases = {
      {"running with an ask", true, true, "", {}, Lane::NeedsInput},
      {"running", false, true, "", {}, Lane::Working},
      {"read-only last run", false, false, "",
       {entry(EntryRole::User, "look"), tool_entry("Read src/a.cpp"), entry(EntryRole::Summary)}, Lane::Idle},
      {"read-only last run, mission in REVIEW", false, false, "REVIEW",
       {entry(EntryRole::User, "look"), tool_entry("Read src/a.cpp"), entry(EntryRole::Summary)},
       Lane::ReadyForReview},
      {"mission in Review", false, false, "Review", {}, Lane::ReadyForReview},
      {"last run edited", false, false, "",
       {entry(EntryRole::User, "fix"), tool_entry("Edit src/a.cpp"), entry(EntryRole::Summary)},
       Lane::ReadyForReview},
      {"an edit of an earlier turn only", false, false, "",
       {entry(EntryRole::User, "fix"), tool_entry("Edit src/a.cpp"), entry(EntryRole::User, "and?"),
        tool_entry("Read src/a.cpp"), entry(EntryRole::Summary)},
       Lane::Idle},
      {"the only summary is the first entry", false, false, "", {entry(EntryRole::Summary), tool_entry("Edit a.cpp")},
       Lane::Idle},
  };
  for (const Case& c : cases) {
    // A new chat for each case keeps an ask or a mission of one row from leaking into the next.
    ChatChannel chat;
    chat.run.running = c.running;
    // An empty question is enough, because the lane depends on an ask being present and not on its
    // text.
    if (c.ask) chat.run.pending_question = PendingQuestion{};
    if (!c.mission_status.empty()) chat.mission_focus = MissionFocus{"m1", "Mission", c.mission_status};
    chat.transcript.entries = c.entries;
    EXPECT_EQ(channel_lane(chat), c.lane) << c.name;
  }
}

// A label that opens with the glyph loses the glyph and the part after it, so "Codex" goes and
// "gpt-5 · high" stays; without the glyph "Codex" is kept. A label with nothing left gives no
// value rather than an empty string, and an empty resolved model adds no arrow.
TEST(LaneCards, ModelLabels) {
  struct Case {
    std::optional<std::string> label;
    std::optional<std::string> resolved;
    std::optional<std::string> out;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, std::nullopt},
      {"Copilot auto", std::nullopt, "Copilot auto"},
      {"Copilot auto", "", "Copilot auto"},
      {"Copilot auto", "gpt-5", "Copilot auto -> gpt-5"},
      {"\xee\x80\x80 \u00b7 ", std::nullopt, std::nullopt},
      {"\xee\x80\x80 Codex \u00b7 gpt-5 \u00b7 high", std::nullopt, "gpt-5 \u00b7 high"},
      {"Codex \u00b7 gpt-5", std::nullopt, "Codex \u00b7 gpt-5"},
      {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(clean_model_label(c.label, c.resolved), c.out) << c.label.value_or("none");
}

// Blank names fall back to "A". Runs of spaces make no empty words, and a third word is ignored: "
// grace  brewster hopper" gives "GB".
TEST(LaneCards, AvatarInitials) {
  EXPECT_EQ(avatar_initials(""), "A");
  EXPECT_EQ(avatar_initials("   "), "A");
  EXPECT_EQ(avatar_initials("Campaign worker"), "CW");
  EXPECT_EQ(avatar_initials("ada"), "A");
  EXPECT_EQ(avatar_initials("  grace  brewster hopper"), "GB");
}

TEST(LaneCards, AChatWithoutAnAgentShowsItsLabelAndNoLevel) {
  RosterCache roster;
  ChatChannel chat;
  const LaneCard focused = build_channel_card(roster.agent_stats, "Focused session", chat, std::monostate{}, 10);
  EXPECT_EQ(focused.title, "Focused session");
  EXPECT_EQ(focused.status, "Focused session");
  EXPECT_EQ(focused.subtitle, "No active prompt yet");
  EXPECT_FALSE(focused.level);
  EXPECT_FALSE(focused.elapsed);
  EXPECT_EQ(focused.lane, Lane::Idle);

  chat.agent = agent::roster::Agent{};
  chat.agent->id = "a1";
  chat.agent->display_name = "Ada";
  // Stats are keyed by the agent's id, so this key must equal the id set above for the level to
  // reach the card.
  roster.agent_stats["a1"].level = 7;
  // The text is longer than a subtitle may be; the card cuts it to 96, counted in characters and
  // not bytes.
  chat.transcript.entries.push_back(entry(EntryRole::User, "  " + std::string(200, 'x') + "  "));
  chat.run.running = true;
  // The current time is passed in as 6.5, so the elapsed time is exact: 6.5 - 4 = 2.5 s, or 2500
  // ms.
  chat.report.run_started_at = 4;
  const LaneCard fleet = build_channel_card(roster.agent_stats, "Fleet session 2", chat, FocusWorker{1}, 6.5);
  EXPECT_EQ(fleet.title, "Ada");
  EXPECT_EQ(fleet.level, std::optional<std::uint32_t>(7));
  EXPECT_EQ(text::char_count(fleet.subtitle), 96u);
  EXPECT_EQ(fleet.elapsed, std::optional<std::string>(chat_text::format_duration_ms(2500)));
  EXPECT_EQ(fleet.action, CardAction(FocusWorker{1}));
  EXPECT_EQ(fleet.lane, Lane::Working);
}

// Each step adds to the same chat and removes nothing, so every new subtitle proves a precedence:
// the queued prompt wins while idle, the last prompt wins during a run, and the trimmed question
// beats both.
TEST(LaneCards, TheSubtitleTakesTheAskThenTheRunThenTheQueue) {
  RosterCache roster;
  ChatChannel chat;
  chat.transcript.entries.push_back(entry(EntryRole::User, "last prompt"));
  OperatorQueueEntry queued;
  queued.display = "queued prompt";
  chat.prompts.operator_queue.push_back(queued);
  EXPECT_EQ(build_channel_card(roster.agent_stats, "x", chat, {}, 0).subtitle, "queued prompt");
  chat.run.running = true;
  EXPECT_EQ(build_channel_card(roster.agent_stats, "x", chat, {}, 0).subtitle, "last prompt");
  PendingQuestion q;
  q.question = " Which one? ";
  chat.run.pending_question = q;
  EXPECT_EQ(build_channel_card(roster.agent_stats, "x", chat, {}, 0).subtitle, "Which one?");
}

// A start of zero or less means no run has started and gives no value, while a clock behind the
// start counts as 0 ms. For the largest double, the product in milliseconds exceeds what 64 bits
// hold; converting it directly would be undefined behaviour, so the result must saturate at the
// maximum.
TEST(LaneCards, ElapsedTimeNeverOverflows) {
  EXPECT_FALSE(elapsed_since(0, 100));
  EXPECT_FALSE(elapsed_since(-3, 100));
  EXPECT_EQ(elapsed_since(10, 5), std::optional<std::string>(chat_text::format_duration_ms(0)));
  const double huge = std::numeric_limits<double>::max();
  EXPECT_EQ(elapsed_since(1, huge),
            std::optional<std::string>(chat_text::format_duration_ms(std::numeric_limits<std::uint64_t>::max())));
  EXPECT_TRUE(elapsed_since(1, std::numeric_limits<double>::infinity()));
}

TEST(LaneCards, ACampaignMissionWithNoWorkerAndNoAgentIsACampaignWorker) {
  ProjectSession project;
  RosterCache stats;
  brain::rpg::Quest m;
  m.id = "m1";
  m.name = "Write the parser";
  // With no chat on the mission, the route is shown unchanged as the card's model.
  m.model_route = "codex:gpt-5";
  const LaneCard card = campaign_mission_card(project, {}, stats.agent_stats, m, Lane::Working, "In progress", 10);
  EXPECT_EQ(card.title, "Campaign worker");
  EXPECT_EQ(card.subtitle, "Write the parser");
  EXPECT_FALSE(card.elapsed);
  EXPECT_EQ(card.model, std::optional<std::string>("codex:gpt-5"));
  EXPECT_EQ(card.action, CardAction(ShowMission{"m1"}));
  EXPECT_EQ(avatar_initials(card.title), "CW");

  // The roster's assigned agent, then the chat that claimed it.
  std::vector<agent::roster::Agent> roster(1);
  roster[0].id = "a2";
  roster[0].display_name = "Grace";
  m.assigned_agent = "a2";
  // A next action replaces the mission's name as the subtitle, with its outer spaces trimmed.
  m.next_action = "  Add the tests ";
  stats.agent_stats["a2"].level = 3;
  LaneCard assigned = campaign_mission_card(project, roster, stats.agent_stats, m, Lane::Working, "In progress", 10);
  EXPECT_EQ(assigned.title, "Grace");
  EXPECT_EQ(assigned.level, std::optional<std::uint32_t>(3));
  EXPECT_EQ(assigned.subtitle, "Add the tests");

  ChatChannel worker;
  // The id "m1" ties this chat to the mission. The mission still names Grace as its agent, so the
  // title "Linus" below shows that the working chat's agent comes first.
  worker.mission_focus = MissionFocus{"m1", "Write the parser", "In progress"};
  worker.agent = agent::roster::Agent{};
  worker.agent->id = "a3";
  worker.agent->display_name = "Linus";
  worker.run.running = true;
  worker.report.run_started_at = 5;
  // The chat's own label and selected model take the place of the mission's route, joined by the
  // same arrow as in the label cases.
  worker.report.run_model_label = "Copilot auto";
  worker.report.selected_model = "gpt-5";
  project.channels.push_back(std::move(worker));
  const LaneCard worked = campaign_mission_card(project, roster, stats.agent_stats, m, Lane::Working, "In progress", 10);
  EXPECT_EQ(worked.title, "Linus");
  EXPECT_TRUE(worked.elapsed);
  EXPECT_EQ(worked.model, std::optional<std::string>("Copilot auto -> gpt-5"));
}

}  // namespace
}  // namespace vessarin::agent_panel::command_center
