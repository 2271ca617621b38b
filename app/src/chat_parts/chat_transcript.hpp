// What a chat says: its transcript entries, the provider messages of the
// conversation, and the turns the season folds took away.
#pragma once

#include <vector>

#include "agent/model/chat_message.hpp"
#include "sessions/transcript.hpp"

namespace vessarin::agent_panel {

struct ChatTranscript {
  std::vector<sessions::TranscriptEntry> entries;
  // The conversation as the provider reads it.
  agent::Conversation api_messages;
  // The entries the latest folds took from the transcript (at most 640,
  // oldest first), and whether a fold's writes are still running.
  std::vector<sessions::TranscriptEntry> folded_turns;
  bool fold_in_flight = false;
  // The operator's /compact works on a copy of `api_messages` off the frame.
  bool compaction_in_flight = false;
  // A run end's archive of older provider messages is being written: the
  // next run end archives nothing until it answered.
  bool archive_in_flight = false;
};

}  // namespace vessarin::agent_panel
