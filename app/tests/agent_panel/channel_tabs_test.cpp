// The chats of the rail: labels, initials, status colours, the tab order,
// what new/switch/close do (the lead chat is never closed), the confirmation's
// answers, the session keys, and the panel helpers they draw with.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/parts/agent_rail.hpp"
#include "agent_panel/parts/channel_tabs.hpp"
#include "agent_panel/parts/panel_helpers.hpp"

namespace vessarin::agent_panel {
namespace {

agent::roster::Agent named(std::string id, std::string name) {
  agent::roster::Agent a;
  a.id = std::move(id);
  a.display_name = std::move(name);
  return a;
}

// The chat is returned without joining the panel's list; the caller has to push it into channels.
ChatChannel with_agent(AgentPanel& panel, const std::string& name) {
  ChatChannel c = panel.new_chat();
  c.agent = named("id-" + name, name);
  return c;
}

// Each channel is padded to two digits, so 10 becomes "0a". Alpha has no place in the text: 171,
// 205, 239 with alpha 18 still gives "#abcdef".
TEST(PanelHelpers, ColorToHexWritesThreeLowerCaseChannels) {
  struct Case {
    ui::Color32 color;
    const char* hex;
  };
  const Case cases[] = {
      {ui::Color32::rgba(10, 255, 0, 255), "#0aff00"},
      {ui::Color32::rgba(0, 0, 0, 0), "#000000"},
      {ui::Color32::rgba(171, 205, 239, 18), "#abcdef"},
  };
  for (const auto& c : cases) EXPECT_EQ(color_to_hex(c.color), c.hex);
}

// The widest entry decides, held between 96 and 280. For 100.2 the answer is 119, a whole number
// with room beyond the text, and the NAN beside it must not spoil the maximum.
TEST(PanelHelpers, FitWidthKeepsToItsBounds) {
  const std::vector<float> short_ones{10, 40, 77.9f};
  EXPECT_EQ(fit_width_between(short_ones, 96, 280), 96);
  const std::vector<float> wide{300};
  EXPECT_EQ(fit_width_between(wide, 96, 280), 280);
  const std::vector<float> mid{100.2f, NAN};
  EXPECT_EQ(fit_width_between(mid, 96, 280), 119);
}

// The first letters of the first two words are upper-cased, and runs of blanks count as one gap.
// No agent gives two dots, while an agent with a blank name gives "A". Upper-casing follows
// Unicode, so a single word starting with a sharp s yields the two letters "SS".
TEST(ChannelTabs, InitialsOfNames) {
  AgentPanel panel = AgentPanel::create(ui::Context());
  struct Case {
    std::optional<std::string> name;
    const char* initials;
  };
  const Case cases[] = {
      {std::nullopt, "\u00b7\u00b7"},
      {"rir vuroreze", "RV"},
      {"rir", "R"},
      {"   ", "A"},
      {"", "A"},
      {"q", "Q"},
      {"  ada   lovelace  byron", "AL"},
      {"\u00e9lan vital", "\u00c9V"},
      {"\u00dfeta", "SS"},
  };
  for (const auto& c : cases) {
    ChatChannel chat = panel.new_chat();
    if (c.name) chat.agent = named("x", *c.name);
    EXPECT_EQ(channel_initials(chat), c.initials) << c.name.value_or("<none>");
  }
}

// The order is mission title, agent name, "New chat". A title of blanks counts as missing, so it
// must not hide the agent's name.
TEST(ChannelTabs, LabelPrefersAMissionTitleThatIsNotBlank) {
  AgentPanel panel = AgentPanel::create(ui::Context());
  ChatChannel chat = panel.new_chat();
  EXPECT_EQ(channel_label(chat), "New chat");
  chat.mission_focus = MissionFocus{"m1", "   "};
  EXPECT_EQ(channel_label(chat), "New chat");
  chat.agent = named("a", "Rir");
  EXPECT_EQ(channel_label(chat), "Rir");
  chat.mission_focus->title = "Ship the parser";
  EXPECT_EQ(channel_label(chat), "Ship the parser");
}

// An error outranks a pending question, which outranks a running agent; green is what remains. The
// first case sets all three flags and must still come out red.
TEST(ChannelTabs, StatusColourByFirstMatch) {
  AgentPanel panel = AgentPanel::create(ui::Context());
  struct Case {
    bool error, ask, busy;
    ui::Color32 color;
  };
  const Case cases[] = {
      {true, true, true, kStatusRed},    {false, true, true, kStatusCyan}, {false, false, true, kStatusAmber},
      {false, false, false, kStatusGreen}, {true, false, false, kStatusRed},
  };
  for (const auto& c : cases) {
    ChatChannel chat = panel.new_chat();
    if (c.error) chat.report.last_error = "boom";
    if (c.ask) chat.run.pending_question = make_pending_question("q1", "which?", {}, false, std::nullopt);
    chat.run.running = c.busy;
    EXPECT_EQ(channel_status_color(chat), c.color);
  }
}

TEST(ChannelTabs, LeadFirstThenCreationOrderWithForegroundUnreadZero) {
  AgentPanel panel = AgentPanel::create(ui::Context());  // the lead chat
  panel.shown().channels.push_back(with_agent(panel, "b"));
  panel.shown().channels.push_back(with_agent(panel, "c"));
  // Bring "c" forward: the lead now sits in the background.
  switch_to_channel(panel.shown(), 1);
  // After the switch the background list holds "b" at index 0 and the lead behind it, so this
  // count belongs to "b".
  panel.shown().channels[0].unread = 5;
  // The lead is marked while it sits in the background. It must still be found there, or another
  // chat would take the first tab.
  mark_lead_chat(panel.shown());
  const std::vector<ChannelTab> tabs = build_channel_tabs(panel.shown(), panel.roster_cache);
  ASSERT_EQ(tabs.size(), 3u);
  EXPECT_TRUE(tabs[0].is_lead);
  EXPECT_EQ(tabs[0].initials, "\u00b7\u00b7");
  EXPECT_EQ(tabs[1].label, "b");
  EXPECT_EQ(tabs[1].unread, 5u);
  EXPECT_EQ(tabs[2].label, "c");
  EXPECT_TRUE(tabs[2].is_foreground);
  EXPECT_EQ(tabs[2].unread, 0u);
  // A tab's index is a position in the background list. The shown chat is not in that list, so its
  // tab has none.
  EXPECT_FALSE(tabs[2].index.has_value());
  EXPECT_LT(tabs[0].sort_key, tabs[1].sort_key);
}

// One panel is carried through the steps, and background positions shift as chats are switched and
// closed. When inserting a step, check which chat each later index then means.
TEST(ChannelTabs, NewChatSwitchAndCloseOutcomes) {
  AgentPanel panel = AgentPanel::create(ui::Context());
  mark_lead_chat(panel.shown());
  const std::uint64_t lead = panel.visible().channel_id;
  apply_rail_outcomes(panel.chat_tab_parts(), RailOutcomes{.new_chat = true});
  apply_rail_outcomes(panel.chat_tab_parts(), RailOutcomes{.new_chat = true});
  mark_lead_chat(panel.shown());
  // Each new chat comes forward and the one shown before joins the background, so two requests
  // leave the lead at index 0 and the second chat at index 1.
  ASSERT_EQ(panel.shown().channels.size(), 2u);
  EXPECT_EQ(panel.shown().channels[0].channel_id, lead);
  // The flag has to follow each switch: set for the shown chat and clear for the others.
  EXPECT_TRUE(panel.visible().foreground_flag->load());
  EXPECT_FALSE(panel.shown().channels[0].foreground_flag->load());
  EXPECT_NE(panel.visible().session_key, panel.shown().channels[1].session_key);

  // A switch resets the new foreground's unread count.
  panel.shown().channels[1].unread = 12;
  const std::uint64_t second = panel.shown().channels[1].channel_id;
  apply_rail_outcomes(panel.chat_tab_parts(), RailOutcomes{.switch_request = 1});
  EXPECT_EQ(panel.visible().channel_id, second);
  EXPECT_EQ(panel.visible().unread, 0u);
  // A background index past the list changes nothing.
  apply_rail_outcomes(panel.chat_tab_parts(), RailOutcomes{.switch_request = 7});
  // A close request is an optional within an optional. The outer one says that a close was asked
  // for; the inner one holds a background index, or is empty for the shown chat.
  apply_rail_outcomes(panel.chat_tab_parts(), RailOutcomes{.close_request = std::optional<std::size_t>(7)});
  EXPECT_EQ(panel.visible().channel_id, second);
  EXPECT_EQ(panel.shown().channels.size(), 2u);
  EXPECT_FALSE(panel.pending_close);

  // The lead chat never closes, idle or not.
  const std::size_t lead_index = 0;
  // Here the lead is closed from the background; below it is brought forward and closed as the
  // shown chat. Both paths have to refuse.
  apply_rail_outcomes(panel.chat_tab_parts(), RailOutcomes{.close_request = std::optional<std::size_t>(lead_index)});
  EXPECT_EQ(panel.shown().channels.size(), 2u);
  switch_to_channel(panel.shown(), lead_index);
  mark_lead_chat(panel.shown());
  close_channel(panel.chat_tab_parts(), std::nullopt);
  EXPECT_EQ(panel.visible().channel_id, lead);

  // An idle background chat closes at once; its run is told to stop.
  auto cancel = panel.shown().channels[1].cancel_flag;
  // The cancel flag was fetched beforehand because the chat leaves the list here and its flag
  // could no longer be reached through the panel.
  apply_rail_outcomes(panel.chat_tab_parts(), RailOutcomes{.close_request = std::optional<std::size_t>(1)});
  EXPECT_EQ(panel.shown().channels.size(), 1u);
  EXPECT_TRUE(cancel->load());

  // A busy one waits for the confirmation.
  panel.shown().channels[0].run.running = true;
  // A running chat is not closed by the request. Its index is parked in pending_close and the list
  // stays as it is until an answer arrives.
  apply_rail_outcomes(panel.chat_tab_parts(), RailOutcomes{.close_request = std::optional<std::size_t>(0)});
  ASSERT_TRUE(panel.pending_close);
  EXPECT_EQ(*panel.pending_close, std::optional<std::size_t>(0));
  EXPECT_EQ(panel.shown().channels.size(), 1u);
}

// After two new chats the background holds the lead and then the second chat. Closing the shown
// one promotes index 0, even though the second chat has unread messages.
TEST(ChannelTabs, ClosingTheShownChatBringsTheFirstBackgroundChatForward) {
  AgentPanel panel = AgentPanel::create(ui::Context());
  apply_rail_outcomes(panel.chat_tab_parts(), RailOutcomes{.new_chat = true});
  apply_rail_outcomes(panel.chat_tab_parts(), RailOutcomes{.new_chat = true});
  mark_lead_chat(panel.shown());
  int released = 0;
  panel.services.release_desktop_control = [&] { ++released; };
  panel.shown().channels[1].unread = 3;
  const std::uint64_t lead = panel.shown().channels[0].channel_id;
  close_channel(panel.chat_tab_parts(), std::nullopt);
  EXPECT_EQ(panel.visible().channel_id, lead);
  EXPECT_EQ(panel.shown().channels.size(), 1u);
  // Closing the shown chat gives up desktop control once, not again when the next chat comes
  // forward.
  EXPECT_EQ(released, 1);
  EXPECT_TRUE(panel.visible().foreground_flag->load());
}

TEST(ChannelTabs, ConfirmationAnswers) {
  AgentPanel panel = AgentPanel::create(ui::Context());
  apply_rail_outcomes(panel.chat_tab_parts(), RailOutcomes{.new_chat = true});
  mark_lead_chat(panel.shown());
  panel.visible().run.running = true;
  // Dismissed (Escape or the backdrop): the chat stays.
  panel.pending_close = std::optional<std::size_t>();
  // pending_close holds an empty index here, which means that a close of the shown chat is
  // waiting. It is not the same as holding nothing.
  apply_close_answer(panel.chat_tab_parts(), CloseAnswer::None, true);
  EXPECT_FALSE(panel.pending_close);
  EXPECT_EQ(panel.shown().channels.size(), 1u);
  // Keep open.
  panel.pending_close = std::optional<std::size_t>();
  apply_close_answer(panel.chat_tab_parts(), CloseAnswer::KeepOpen, false);
  EXPECT_FALSE(panel.pending_close);
  // Close of the lead (background index 0): the modal goes, the chat stays.
  panel.pending_close = std::optional<std::size_t>(0);
  apply_close_answer(panel.chat_tab_parts(), CloseAnswer::Close, false);
  EXPECT_FALSE(panel.pending_close);
  EXPECT_EQ(panel.shown().channels.size(), 1u);
  // Close of the busy shown chat: its run stops, the lead comes forward.
  auto cancel = panel.visible().cancel_flag;
  panel.pending_close = std::optional<std::size_t>();
  apply_close_answer(panel.chat_tab_parts(), CloseAnswer::Close, false);
  EXPECT_TRUE(cancel->load());
  // The lead was the sole background chat. It moved to the foreground, which leaves the list
  // empty.
  EXPECT_TRUE(panel.shown().channels.empty());
  EXPECT_TRUE(panel.visible().is_lead);
  // No answer and no dismissal: the close keeps waiting.
  panel.pending_close = std::optional<std::size_t>(4);
  // Index 4 lies past the list, yet the request stays, since nothing is looked up before there is
  // an answer.
  apply_close_answer(panel.chat_tab_parts(), CloseAnswer::None, false);
  EXPECT_TRUE(panel.pending_close);
  EXPECT_EQ(close_confirm_message("Rir"), "\"Rir\" is still working. Closing it stops the agent. Close anyway?");
}

// The process id keeps the keys of processes running at the same time apart, and the counter does
// so within one process. Other tests may have drawn keys already, so just the step of one between
// two calls is checked, not the start value.
TEST(ChannelTabs, SessionKeysNameTheProcessAndCount) {
  const std::string a = next_session_key(), b = next_session_key();
  const std::string prefix = "ses-" + std::to_string(::getpid()) + "-";
  // rfind with position 0 can match only at the start, so this is a prefix test.
  ASSERT_EQ(a.rfind(prefix, 0), 0u);
  ASSERT_EQ(b.rfind(prefix, 0), 0u);
  EXPECT_EQ(std::stoull(b.substr(prefix.size())), std::stoull(a.substr(prefix.size())) + 1);
}

TEST(AgentRail, ChipsBadgesAndCrop) {
  AgentPanel panel = AgentPanel::create(ui::Context());
  panel.visible().project_folder = "/p/b";
  panel.visible().run.pending_question = make_pending_question("q1", "?", {}, false, std::nullopt);
  const ProjectRunLookup run_status = [&](const std::filesystem::path& f) { return panel.project_has_active_run(f); };
  std::vector<ProjectEntry> one{{"a", "/p/a", true, false}, {"recent", "/p/r", false, std::nullopt}};
  // Entries whose last field is empty get no chip. That leaves one project here, and a single one
  // needs no chips; the second list leaves two.
  EXPECT_TRUE(rail_project_chips(run_status, one).empty());
  std::vector<ProjectEntry> two{{"a", "/p/a", true, false}, {"b", "/p/b", false, true}, {"r", "/p/r", false, std::nullopt}};
  const auto chips = rail_project_chips(run_status, two);
  ASSERT_EQ(chips.size(), 2u);
  EXPECT_EQ(chips[0].root, "/p/b");  // needs input sorts first
  EXPECT_EQ(chip_suffix(chips[0]), " \u00b7 needs input");
  EXPECT_EQ(chip_suffix(chips[1]), " \u00b7 open");
  // Counts above 9 are shortened to "9+" so that the badge stays small; 9 itself is still written
  // out.
  EXPECT_EQ(unread_badge_text(12), "9+");
  EXPECT_EQ(unread_badge_text(3), "3");
  EXPECT_EQ(unread_badge_text(9), "9");
  // A square texture in the 34 × 38 inset is cut equally left and right.
  const auto uv = cover_crop(100, 100, 34, 38);
  EXPECT_FLOAT_EQ(uv[1], 0);
  EXPECT_FLOAT_EQ(uv[3], 1);
  EXPECT_NEAR(uv[0], 1 - uv[2], 1e-6);
  // The crop holds left, top, right and bottom as fractions of the texture. Filling the height of
  // 38 makes the square 38 wide, of which 34 fit: about 0.895 of the width, from 0.053 to 0.947.
  EXPECT_NEAR(uv[2] - uv[0], 34.0f / 38.0f, 1e-6);
}

// The ids source control shows beside a diff: the live campaigns, the shown
// chat's running mission, then the other running chats' missions, each once.
TEST(PanelHelpers, LinkedRunIdsListLiveCampaignsThenRunningMissionsOnce) {
  AgentPanel panel = AgentPanel::create(ui::Context());
  EXPECT_TRUE(panel.linked_run_ids().empty());
  panel.shipping.live_campaign_list = {"camp-1", "camp-2"};
  panel.visible().run.running = true;
  panel.visible().mission_focus = MissionFocus{"m-focus", "Focus"};
  // This chat has a mission but is not running, so its id must not appear in either result.
  ChatChannel idle = panel.new_chat();
  idle.mission_focus = MissionFocus{"m-idle", "Idle"};
  panel.shown().channels.push_back(std::move(idle));
  // "camp-1" repeats a live campaign and "m-focus" repeats the shown chat's mission. Both are
  // skipped in the first result, and just "m-bg" is added.
  for (const char* id : {"m-bg", "camp-1", "m-focus"}) {
    ChatChannel running = panel.new_chat();
    running.run.running = true;
    running.mission_focus = MissionFocus{id, "Running"};
    panel.shown().channels.push_back(std::move(running));
  }
  EXPECT_EQ(panel.linked_run_ids(), (std::vector<std::string>{"camp-1", "camp-2", "m-focus", "m-bg"}));
  // With the shown chat idle, "m-focus" now comes from the background chat that runs it, so it
  // moves behind "m-bg".
  panel.visible().run.running = false;
  EXPECT_EQ(panel.linked_run_ids(), (std::vector<std::string>{"camp-1", "camp-2", "m-bg", "m-focus"}));
}

}  // namespace
}  // namespace vessarin::agent_panel
