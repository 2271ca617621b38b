// Default context upkeep: an assumed 128000-token window, no compaction, no
// breakdown and no background-job reports; the scope nudges and the pending
// tool image are handled here already because the loop depends on them.
#include <nlohmann/json.hpp>

#include "agent/loop/run_seams.hpp"

namespace vessarin::agent::loop {

namespace {

std::optional<std::string> scope_nudge_text(std::uint32_t turn, std::uint32_t limit, bool delegated) {
  if (delegated || limit <= 9) return std::nullopt;
  const std::uint64_t i = turn, n = limit;
  if (i == n * 9 / 10) {
    return "[scope check] You're at " + std::to_string(i) + " of " + std::to_string(n) +
           " turns — nearly out. Land what you have NOW: finish or safely checkpoint the core task, write a brief "
           "handoff/lesson (MemoryRemember) for anything unfinished, and stop expanding scope. Running out of turns "
           "mid-edit loses work.";
  }
  if (i == n * 2 / 3) {
    return "[scope check] You've used " + std::to_string(i) + " of " + std::to_string(n) +
           " turns on this task. If you've drifted beyond the original request, prefer landing the core task and "
           "filing the rest as a follow-up (a MemoryRemember lesson/open-question, or a new mission) over widening "
           "scope. If you're still on the core task (e.g. a legitimate fix→verify loop), ignore this and continue.";
  }
  return std::nullopt;
}

ImageAttachments take_request_images(ImageRequest& req) {
  if (req.ctx.pending_image) {
    if (auto image = req.ctx.pending_image->take()) {
      req.conversation.push_back(ChatMessage::user("[An image is attached below.]"));
      ImageAttachments out;
      out.urls.push_back(std::move(*image));
      out.message_index = req.conversation.size() - 1;
      return out;
    }
  }
  return req.prompt_images;
}

}  // namespace

ContextSeams default_context_seams() {
  ContextSeams seams;
  seams.context_window = [](std::string_view) { return ContextWindow{}; };
  seams.compact_for_turn = [](TurnCompactionRequest&) { return CompactionReport{}; };
  seams.compact_forced = [](Conversation&, std::uint64_t, std::uint64_t, const std::filesystem::path&) {
    return std::size_t{0};
  };
  seams.scope_nudge = scope_nudge_text;
  seams.request_images = take_request_images;
  seams.context_breakdown = [](const Conversation&, std::uint64_t, ContextWindow) {
    return std::optional<ContextBreakdown>{};
  };
  seams.finished_background_jobs = [](const RunContext&) { return std::vector<std::string>{}; };
  return seams;
}

}  // namespace vessarin::agent::loop
