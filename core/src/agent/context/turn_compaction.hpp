// Context upkeep before a turn's request: a Codex route first asks its
// provider to compact natively; everything else (and every failure of that)
// compacts locally. The caller logs and announces a local compaction from the
// report and starts the consolidation memory job; a native compaction is
// logged here and its Notice is sent here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "agent/context/compaction.hpp"
#include "agent/context/native_compaction.hpp"
#include "agent/model/chat_message.hpp"
#include "agent/model/events.hpp"
#include "agent/model/provider_adapter.hpp"
#include "util/cancel.hpp"

namespace vessarin::agent::context {

struct TurnCompactionInput {
  Conversation& conversation;
  const ProviderAdapter& adapter;
  std::uint64_t window_tokens = 0;
  bool window_known = false;
  std::uint64_t reserve_tokens = 0;  // tool-definition estimate + 32000
  std::filesystem::path workspace_root;
  const CancelFlag* cancel = nullptr;
  ContextLogFn log;                  // "provider-compact" lines
  EventSink sink;                    // the native compaction's Notice
  CompactionServices services;
};

struct TurnCompaction {
  std::size_t elided = 0;  // local compaction actions; 0 after a native compaction
  bool native = false;
  std::string log_detail;  // "elided {n} older messages near {budget}" when elided > 0
  std::string notice;      // the compaction Notice when elided > 0
};

TurnCompaction compact_for_turn(TurnCompactionInput& input);

}  // namespace vessarin::agent::context
