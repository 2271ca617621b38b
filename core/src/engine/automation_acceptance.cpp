#include "engine/automation_acceptance.hpp"

#include <optional>
#include <string>
#include <system_error>

#include "brain/base/write_lock.hpp"
#include "util/fs.hpp"

namespace vessarin::engine {

namespace {

// The file's bytes; none when there is no file. A file that cannot be read
// reads as no bytes, which no acceptance matches.
std::optional<std::string> automation_file_bytes(const std::filesystem::path& ws) {
  const std::filesystem::path path = ws / kAutomationsRelative;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return std::nullopt;
  auto bytes = fs::read_file(path);
  if (!bytes) return std::string();
  return std::move(*bytes);
}

}  // namespace

bool automations_file_accepted(const workspace::AcceptedFiles& store, const std::filesystem::path& ws) {
  const std::optional<std::string> bytes = automation_file_bytes(ws);
  if (!bytes) return true;
  return workspace::file_accepted(store, ws, kAutomationsRelative, workspace::accepted_content_hash(*bytes));
}

Status write_automations_keeping_acceptance(const workspace::AcceptedFiles* store, const std::filesystem::path& ws,
                                            const Clock& clock, const std::function<Status()>& write) {
  // One lock around the check, the write and the new acceptance: no other
  // writer can slip bytes in between that would then count as accepted.
  auto lock = brain::BrainWriteLock::acquire(ws, clock);
  if (!lock) return lock.error();
  const bool keep = store != nullptr && automations_file_accepted(*store, ws);
  Status st = write();
  if (!st.ok() || !keep) return st;
  if (const std::optional<std::string> bytes = automation_file_bytes(ws)) {
    return workspace::accept_file(*store, ws, kAutomationsRelative, workspace::accepted_content_hash(*bytes), clock);
  }
  return st;
}

Result<brain::AutomationsLoad> AcceptedAutomationStore::load_automations(const std::filesystem::path& workspace) {
  return inner_->load_automations(workspace);
}

Status AcceptedAutomationStore::save_automations(const std::filesystem::path& workspace,
                                                 const std::vector<brain::Automation>& automations) {
  return write_automations_keeping_acceptance(&accepted_, workspace, *clock_,
                                              [&] { return inner_->save_automations(workspace, automations); });
}

}  // namespace vessarin::engine
