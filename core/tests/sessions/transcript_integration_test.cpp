// A chat's transcript and provider messages through the session file and the
// evicted-items log: what is written is what a reopened session reads.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sessions/session_store.hpp"
#include "sessions/transcript.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "util/time.hpp"
#include "wire_samples.hpp"

namespace vessarin::sessions {
namespace {

// Goes through the disk in both directions, so it covers the store's handling of the two lists as
// well as the entry and message converters.
TEST(TranscriptFiles, SavedSessionReopensWithTheSameEntriesAndMessages) {
  vessarin::testing::TempDir ws("vessarin-transcript");
  ManualClock clock{1'765'916'725'123};
  const std::vector<TranscriptEntry> entries = test::sample_transcript();
  const agent::Conversation messages = test::sample_provider_messages();

  SavedSession session;
  session.id = "3f2a9c1e-7b4d-4e8a-9c0f-1a2b3c4d5e6f";
  session.agent_kind = "claude";
  session.created_at = "2025-06-01T10:00:00.000Z";
  session.updated_at = "2025-06-01T10:05:00.000Z";
  session.first_user_prompt = summarize_first_prompt(entries[0].text);
  // The shown entries and the provider's messages go into separate lists of the session, so each
  // must be read back with its own converter.
  for (const Json& e : transcript_to_json(entries)) session.turns.push_back(e);
  for (const Json& m : provider_messages_to_json(messages)) session.api_messages.push_back(m);
  ASSERT_TRUE(save_chat_session(ws.path(), session).ok());

  auto reopened = read_chat_session(ws.path(), session.id, clock);
  ASSERT_TRUE(reopened);
  // The list is wrapped in a JSON array because transcript_from_json gives an empty result for
  // anything else.
  const auto back = transcript_from_json(Json(reopened->turns));
  ASSERT_EQ(back.size(), entries.size());
  // Entries are compared in their written form, since a reopened document gets a new serial and
  // its text sits behind another pointer.
  EXPECT_EQ(transcript_to_json(back), transcript_to_json(entries));
  EXPECT_EQ(back[0].images[0].name, "image 1");  // names are not saved

  const auto conversation = provider_messages_from_json(Json(reopened->api_messages));
  ASSERT_EQ(conversation.size(), messages.size());
  // Everything but the tool call's caller, which is not stored.
  agent::Conversation without_caller = messages;
  // Index 2 is the one sample message with a tool call. Its caller is set, so comparing with the
  // unchanged samples would fail.
  without_caller[2].as<agent::AssistantMessage>()->tool_calls[0].caller.reset();
  EXPECT_EQ(conversation, without_caller);
}

TEST(TranscriptFiles, EvictedLogTakesMessagesAndEntriesAsCompactLines) {
  vessarin::testing::TempDir ws("vessarin-transcript");
  const std::string id = "0123abcd";
  std::vector<Json> lines;
  for (const Json& m : provider_messages_to_json({agent::ChatMessage::assistant(std::nullopt)})) lines.push_back(m);
  TranscriptEntry note;
  note.text = "folded";
  for (const Json& e : transcript_to_json({note})) lines.push_back(e);
  ASSERT_TRUE(append_evicted_messages(ws.path(), id, lines).ok());
  // The text is compared in full, so key order, the explicit null content and the line break after
  // the last record are all fixed. The role "note" comes from a default TranscriptEntry.
  EXPECT_EQ(vessarin::testing::read_text(sessions_dir(ws.path()) / (id + ".evicted.jsonl")),
            "{\"role\":\"assistant\",\"content\":null}\n{\"role\":\"note\",\"text\":\"folded\"}\n");
}

}  // namespace
}  // namespace vessarin::sessions
