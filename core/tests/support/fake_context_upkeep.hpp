// A context upkeep for the turn loop's tests that does what a loop without
// one does (the default window, no compaction or nudge, the prompt's own
// images, no breakdown, no finished jobs), apart from the forced compaction a
// test scripts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "agent/loop/run_seams.hpp"

namespace vessarin::testing {

class FakeContextUpkeep final : public agent::loop::ContextUpkeep {
 public:
  using Forced = std::function<std::size_t(agent::Conversation&, std::uint64_t forced_window, std::uint64_t reserve,
                                           const std::filesystem::path& workspace_root)>;
  explicit FakeContextUpkeep(Forced forced) : forced_(std::move(forced)) {}

  agent::loop::ContextWindow context_window(std::string_view) const override { return {}; }
  agent::loop::CompactionReport compact_for_turn(agent::loop::TurnCompactionRequest&) const override { return {}; }
  std::size_t compact_forced(agent::Conversation& conversation, std::uint64_t forced_window, std::uint64_t reserve,
                             const std::filesystem::path& workspace_root) const override {
    return forced_ ? forced_(conversation, forced_window, reserve, workspace_root) : 0;
  }
  std::optional<std::string> scope_nudge(std::uint32_t, std::uint32_t, bool) const override { return std::nullopt; }
  agent::ImageAttachments request_images(agent::loop::ImageRequest& request) const override {
    return request.prompt_images;
  }
  std::optional<agent::ContextBreakdown> context_breakdown(const agent::Conversation&, std::uint64_t,
                                                           agent::loop::ContextWindow) const override {
    return std::nullopt;
  }
  std::vector<std::string> finished_background_jobs(const agent::RunContext&) const override { return {}; }

 private:
  Forced forced_;
};

}  // namespace vessarin::testing
