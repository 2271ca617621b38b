// Recall's reads for its tests: the scripted ones answer from the test's
// data, every other read goes through the backend beneath (the stores' own,
// or none: absent).
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brain/index/sources.hpp"

namespace vessarin::testing {

class FakeRecallBackend final : public brain::index::LayeredRecallBackend {
 public:
  explicit FakeRecallBackend(std::shared_ptr<const brain::index::RecallBackend> under = nullptr)
      : LayeredRecallBackend(std::move(under)) {}

  // Set: every workspace's artifacts, their bodies from `bodies` by slug (a
  // slug without one has no body).
  std::optional<std::vector<brain::index::RecallArtifact>> artifact_rows;
  std::map<std::string, std::string> bodies;
  // Set: each body is one passage under this heading.
  std::optional<std::string> passage_heading;
  // Set: the team's records, in the workspace's ".vessarin-team" folder.
  std::optional<std::vector<memory::MemoryRecord>> team;

  std::vector<brain::index::RecallArtifact> artifacts(const std::filesystem::path& workspace) const override {
    return artifact_rows ? *artifact_rows : LayeredRecallBackend::artifacts(workspace);
  }
  std::optional<std::string> artifact_body(const std::filesystem::path& workspace,
                                           const brain::index::RecallArtifact& artifact) const override {
    if (!artifact_rows) return LayeredRecallBackend::artifact_body(workspace, artifact);
    auto found = bodies.find(artifact.slug);
    if (found == bodies.end()) return std::nullopt;
    return found->second;
  }
  std::vector<brain::index::RecallPassage> passages(const std::string& title, const std::string& body) const override {
    if (!passage_heading) return LayeredRecallBackend::passages(title, body);
    return {brain::index::RecallPassage{*passage_heading, body}};
  }
  std::optional<std::filesystem::path> team_folder(const std::filesystem::path& workspace) const override {
    if (!team) return LayeredRecallBackend::team_folder(workspace);
    return workspace / ".vessarin-team";
  }
  std::vector<memory::MemoryRecord> team_memories(const std::filesystem::path& folder) const override {
    return team ? *team : LayeredRecallBackend::team_memories(folder);
  }
};

}  // namespace vessarin::testing
