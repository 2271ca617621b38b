// The memory views' backend for their tests: each read a test scripts
// answers in place of the backend beneath (the program's own, another fake,
// or none); a read neither scripts nor has beneath answers empty.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "memory_views/memory_tab.hpp"

namespace vessarin::app::testing {

// Answers calls on the memory view interface through a chain decided afresh on every call: the
// matching hook if one is set, otherwise the wrapped backend, otherwise a fixed default. A hook
// replaces the wrapped call outright, so nothing beneath sees that request. Because the hooks are
// public members read at call time, a test can set, swap or clear one between calls, and clearing
// it brings the wrapped backend's answer back.
class FakeMemoryViewBackend final : public memory_views::MemoryViewBackend {
 public:
  // With no argument under_ is null, and every unscripted call ends in its default.
  explicit FakeMemoryViewBackend(std::shared_ptr<memory_views::MemoryViewBackend> under = nullptr)
      : under_(std::move(under)) {}

  std::function<Result<std::vector<memory::MemoryRecord>>(const std::filesystem::path&)> on_load_memories;
  std::function<Result<memory::MemoryRecord>(const std::filesystem::path&, memory::MemoryKind, const std::string&,
                                             const std::vector<std::string>&)>
      on_remember;
  std::function<brain::telemetry::UsageSummary(const std::filesystem::path&)> on_load_usage;
  std::function<brain::progress::ProgressionStats(const std::filesystem::path&)> on_load_progress;
  std::function<std::shared_ptr<const brain::progress::BrainGraph>(const std::filesystem::path&)> on_load_brain_graph;
  std::function<brain::MemoryCleanupCounts(const std::filesystem::path&)> on_refresh_health;

  Result<std::vector<memory::MemoryRecord>> load_memories(const std::filesystem::path& workspace) override {
    if (on_load_memories) return on_load_memories(workspace);
    if (under_) return under_->load_memories(workspace);
    // Converts to a successful Result holding no records, so a caller sees an empty store rather
    // than a failed load.
    return std::vector<memory::MemoryRecord>{};
  }
  Result<memory::MemoryRecord> remember(const std::filesystem::path& workspace, memory::MemoryKind kind,
                                        const std::string& text, const std::vector<std::string>& tags) override {
    if (on_remember) return on_remember(workspace, kind, text, tags);
    if (under_) return under_->remember(workspace, kind, text, tags);
    // Unlike the reads, an unscripted store fails: there is no record to hand back, and an empty
    // success would claim that the text was kept.
    return Error("nothing stores here");
  }
  brain::telemetry::UsageSummary load_usage(const std::filesystem::path& workspace) override {
    if (on_load_usage) return on_load_usage(workspace);
    return under_ ? under_->load_usage(workspace) : brain::telemetry::UsageSummary{};
  }
  brain::progress::ProgressionStats load_progress(const std::filesystem::path& workspace) override {
    if (on_load_progress) return on_load_progress(workspace);
    return under_ ? under_->load_progress(workspace) : brain::progress::ProgressionStats{};
  }
  std::shared_ptr<const brain::progress::BrainGraph> load_brain_graph(const std::filesystem::path& workspace) override {
    if (on_load_brain_graph) return on_load_brain_graph(workspace);
    // With neither a hook nor a backend the result is a null pointer, not an empty graph, so
    // callers must check before dereferencing.
    return under_ ? under_->load_brain_graph(workspace) : nullptr;
  }
  brain::MemoryCleanupCounts refresh_health(const std::filesystem::path& workspace) override {
    if (on_refresh_health) return on_refresh_health(workspace);
    return under_ ? under_->refresh_health(workspace) : brain::MemoryCleanupCounts{};
  }

 private:
  // Shared ownership keeps the wrapped backend alive as long as this object. Null is a valid
  // state, which is why each use tests it first.
  std::shared_ptr<memory_views::MemoryViewBackend> under_;
};

}  // namespace vessarin::app::testing
