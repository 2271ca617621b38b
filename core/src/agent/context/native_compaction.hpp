// Provider-side compaction for runs on the Responses (ChatGPT/Codex) route:
// the conversation is sent to the backend's "/responses/compact" endpoint,
// which answers with an opaque compaction item; that item replaces the
// middle of the conversation and is sent back verbatim on later requests.
// Every failure (network, status, body, no item, nothing to replace) leaves
// the conversation unchanged and the caller compacts locally instead.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "agent/model/chat_message.hpp"
#include "agent/model/provider_adapter.hpp"
#include "util/cancel.hpp"
#include "util/json.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::agent::context {

// The first compaction item of a compact-endpoint reply: searched in its
// "output" array, else its "input" array, else in the reply itself when it is
// an array; a reply that is itself a compaction item yields itself.
std::optional<Json> find_compaction_item(const Json& reply);

// Replaces the middle groups (between the first two and the last eight
// messages, never splitting a call from its results) by one Opaque message
// holding `item`. False, and nothing changed, when `item` is not a
// compaction item, the conversation has fewer than 11 messages, or no whole
// group lies in the middle.
bool apply_compaction_item(Conversation& conversation, const Json& item);

// What the native compaction attempt logs ("provider-compact" lines).
using ContextLogFn = std::function<void(std::string_view tag, std::string_view detail)>;

struct NativeCompactionRequest {
  Conversation& conversation;
  const ProviderAdapter& adapter;  // must be the Codex Responses adapter; others are skipped
  std::uint64_t window_tokens = 0;
  bool window_known = false;
  std::uint64_t reserve_tokens = 0;
  std::filesystem::path workspace_root;
  const CancelFlag* cancel = nullptr;  // a stop abandons the request (local compaction follows)
  const Clock* clock = nullptr;        // history file names; null: the system clock
  ContextLogFn log;
};

enum class NativeCompaction {
  NotNeeded,  // not a Codex route, unknown window, under budget, or a provider item already present
  Applied,    // the item replaced the middle; skip local compaction this turn
  Fallback,   // attempted and failed (logged); compact locally
};

inline constexpr std::string_view kNativeCompactionNotice =
    "Codex native context compaction applied \u2014 retained the provider's opaque compaction item. Vessarin "
    "requested this for context management; it does not establish the model's capacity.";

// Runs the attempt. The history file of the replaced messages is written
// before the conversation is changed. The Notice for an applied item is the
// caller's to send (kNativeCompactionNotice).
NativeCompaction try_native_compaction(NativeCompactionRequest& request);

}  // namespace vessarin::agent::context
