// Team publication: the verified outbox proposals become one commit on the
// checked-out branch, built from exactly the staged bytes on top of the
// current head tree. The tree is assembled in a private index while git's
// own index.lock is held, so neither the operator's index nor another git
// process can change under it, and the branch moves only through a ref
// transaction that expects the old head. Afterwards the operator's index
// entries of the published paths, where they still describe the old head,
// take the published blobs, so a later plain commit keeps the shared
// content. Delivery to the upstream (deliver.hpp) runs after the lock is
// gone; the outbox is acknowledged last.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "relaunch/mission_board.hpp"
#include "util/result.hpp"

namespace vessarin::team {

namespace stdfs = std::filesystem;

// The steps a test may act between (another writer moving the branch).
enum class PublishStep { HeadRead, TreeChecked };

struct PublishOptions {
  bool deliver = true;
  // Called on the publishing thread right after that step; tests only.
  std::function<void(PublishStep)> after_step;
};

// The commit message of every publication.
inline constexpr std::string_view kPublishCommitMessage = "brain: share exact approved team content";

// `ids` absent: every proposal in the outbox. The report's summary is the
// sentence for the operator; `files_committed` counts the changed paths.
Result<relaunch::PublishReport> publish_to_team(const stdfs::path& workspace,
                                                const std::optional<std::vector<std::string>>& ids,
                                                const PublishOptions& options);

}  // namespace vessarin::team
