// Delivery of a team publication: pushes the checked-out branch's head to its
// upstream only when that is provably safe and carries team content alone -
// an ordinary named remote with one plain URL, no URL rewriting or push URL,
// no shallow or grafted history, the remote branch exactly where the local
// upstream ref says, a fast-forward, and every pushed commit touching only
// ".vessarin-team/". The push runs from a temporary bare repository that
// borrows the project's objects, with every configuration file, hook and
// inherited GIT_ variable shut out, so no helper, rewrite rule or tag rides
// along. Anything unproven leaves the commit local (pending).
#pragma once

#include <filesystem>
#include <string>
#include <variant>

namespace vessarin::team {

namespace stdfs = std::filesystem;

struct DeliveryPushed {};
struct DeliveryPending {};
struct DeliveryFailed {
  std::string text;
};
using TeamDeliveryResult = std::variant<DeliveryPushed, DeliveryPending, DeliveryFailed>;

// "vessarin-push-"; the temporary repository's folder name begins with it.
inline constexpr std::string_view kPushFolderPrefix = "vessarin-push-";

TeamDeliveryResult deliver_team_commit(const stdfs::path& workspace);

}  // namespace vessarin::team
