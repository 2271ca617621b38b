/*
 * Checks which prompts count as automatic, which transcript entries history_items keeps and in
 * what shape, and when model_choice marks a model as selected. The builders fill in role, text and
 * tool record, and a test sets status or result itself where they matter. Each history assertion
 * relies on position, since the kept entries come back in transcript order.
 */
#include "chat_text/chat_history.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessarin::chat_text {
namespace {

using sessions::EntryRole;
using sessions::TranscriptEntry;

TranscriptEntry entry(EntryRole role, std::string text = {}) {
  TranscriptEntry e;
  e.role = role;
  e.text = std::move(text);
  return e;
}

TranscriptEntry tool(std::string label) {
  TranscriptEntry e = entry(EntryRole::Tool);
  sessions::TranscriptTool t;
  // The first word becomes the name, so "Bash make" gives "Bash". A label without a space is taken
  // whole, because find returns npos. The name has to be read before the next line moves the label
  // away.
  t.name = label.substr(0, label.find(' '));
  t.summary = std::move(label);
  e.tool = t;
  return e;
}

TranscriptEntry user(std::string text) { return entry(EntryRole::User, std::move(text)); }
TranscriptEntry reply(std::string text) { return entry(EntryRole::Assistant, std::move(text)); }
TranscriptEntry note(std::string text) { return entry(EntryRole::Note, std::move(text)); }

TEST(EntryHelpers, AutomaticPrompts) {
  // Leading blanks and line breaks are skipped, but the opening words must then match at the start
  // and in the same case.
  EXPECT_TRUE(is_automatic_prompt("  \nBefore we wrap up, check the tests"));
  EXPECT_TRUE(is_automatic_prompt("You are running the mission m-1"));
  EXPECT_FALSE(is_automatic_prompt("before we wrap up"));
  EXPECT_FALSE(is_automatic_prompt("Please: Before we wrap up"));
}

TEST(PhoneHistory, KeepsWhatThePhoneShows) {
  TranscriptEntry running = tool("Bash make");
  TranscriptEntry done = tool("Grep x");
  done.tool->status = sessions::ToolStatus::Done;
  done.tool->result = "3 matches";
  TranscriptEntry failed = tool("Bash false");
  failed.tool->status = sessions::ToolStatus::Failed;
  const std::vector<TranscriptEntry> v{
      user("  Phone:   ship it"), user("Before we wrap up, summarise"), user("\tplain ask"), reply(" "),
      reply("sure"), running, done, failed, note("Vessarin restarted \u2014 same conversation. The previous window "
                                                 "closed after a rebuild."),
      note("other note"), entry(EntryRole::Error, "boom"), entry(EntryRole::Reasoning, "hm"),
  };
  const auto items = history_items(v);
  // Twelve entries go in and six come out. The automatic prompt, the blank reply, the call left at
  // its default status, the other note, the error and the reasoning are dropped.
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[0].text, "ship it");
  EXPECT_EQ(items[1].text, "plain ask");
  EXPECT_EQ(items[2].kind, HistoryItem::Kind::Assistant);
  EXPECT_EQ(items[3].kind, HistoryItem::Kind::Tool);
  EXPECT_EQ(items[3].tool_result, "3 matches");
  EXPECT_TRUE(items[3].ok);
  EXPECT_FALSE(items[4].ok);
  EXPECT_EQ(items[5].kind, HistoryItem::Kind::Notice);
}

TEST(PhoneModels, SelectedOnlyOnTheSameRouteAndModel) {
  EXPECT_TRUE(model_choice("grok", "grok-4", "grok", "Grok 4", "grok-4").selected);
  EXPECT_FALSE(model_choice("grok", "grok-4", "openrouter", "Grok 4", "grok-4").selected);
  // The route matches here, but the model id differs in the case of one letter, which is enough to
  // leave it unselected.
  EXPECT_FALSE(model_choice("grok", "grok-4", "grok", "Grok 4", "Grok-4").selected);
  EXPECT_EQ(model_choice("a", "b", "r", "L", "m"), (ModelChoice{"r", "L", "m", false}));
}

}  // namespace
}  // namespace vessarin::chat_text
