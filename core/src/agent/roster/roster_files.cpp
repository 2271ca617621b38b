/*
 * Carries roster files between disk and their callers and ties acceptance to a hash of the file's
 * bytes. A caller reads with read_roster_file, finds out whether the bytes parse, and passes that
 * finding to write_roster_file as `before`. The write step then refuses, moves the old file aside
 * or replaces it, and records the new text's hash only once that text has been written.
 */
#include "agent/roster/roster_files.hpp"

#include "brain/base/confine.hpp"
#include "brain/base/layout.hpp"
#include "brain/base/write_lock.hpp"
#include "platform/paths.hpp"
#include "util/fs.hpp"
#include "util/time.hpp"

namespace vessarin::agent::roster {

// A clock that is set is borrowed, not owned, so it must outlive these services.
const Clock& RosterServices::time() const { return clock != nullptr ? *clock : system_clock(); }

RosterServices RosterServices::per_user() {
  RosterServices services;
  services.accepted = workspace::AcceptedFiles::per_user();
  services.config_dir = platform::user_config_dir();
  return services;
}

RosterFileText read_roster_file(const stdfs::path& workspace, std::string_view relative, const Clock& clock) {
  RosterFileText out;
  // Goes round again only while the error is transient and retry_delay_ms still grants a positive
  // wait for this many failures; otherwise the read ends as Unreadable.
  for (int failed = 0;;) {
    auto bytes = brain::read_inside(workspace, workspace, stdfs::path(relative));
    if (bytes) {
      out.state = RosterFileState::Present;
      out.bytes = std::move(*bytes);
      return out;
    }
    // A missing file is an ordinary answer and is not retried: `out` still has its initial state,
    // Missing.
    if (bytes.error().kind == ErrorKind::NotFound) return out;
    ++failed;
    const int delay = brain::is_transient_fs_error(bytes.error()) ? brain::retry_delay_ms(failed) : 0;
    if (delay <= 0) {
      out.state = RosterFileState::Unreadable;
      out.problem = bytes.error().message;
      return out;
    }
    clock.sleep_ms(delay);
  }
}

bool roster_file_accepted(const RosterServices& services, const stdfs::path& workspace, std::string_view relative,
                          std::string_view bytes) {
  if (services.accepted.file.empty()) return false;
  return workspace::file_accepted(services.accepted, workspace, relative, workspace::accepted_content_hash(bytes));
}

Status write_roster_file(const RosterServices& services, const stdfs::path& workspace, std::string_view relative,
                         const RosterFileBefore& before, std::string_view text, RosterWriter writer) {
  const Clock& clock = services.time();
  const stdfs::path below(relative);
  // Checked before any rename or write, since replacing a file that could not be read would lose
  // content nobody has seen.
  if (before.state == RosterFileState::Unreadable) {
    return Error(ErrorKind::Io, (workspace / below).string() + " cannot be read (" + before.problem +
                                    "), so it is not replaced");
  }
  // Decides whether upkeep may record an acceptance. It starts true for a missing file, as the
  // whole content comes from this write; the branches below settle it for a present one.
  bool was_accepted = before.state == RosterFileState::Missing;
  if (before.state == RosterFileState::Present && !before.parses) {
    // Refuses a link on the way before anything is renamed.
    auto target = brain::write_target_inside(workspace, workspace, below);
    if (!target) return target.error();
    // When the move fails the function must stop here, or the write below would replace the
    // damaged content.
    auto moved = fs::move_aside_corrupt(*target, clock);
    if (!moved) {
      return Error(ErrorKind::InvalidData, target->string() + " is damaged (" + before.problem +
                                               ") and could not be moved aside: " + moved.error().message);
    }
    services.notices.notify(target->filename().string() + " is damaged (" + before.problem +
                            "); it was moved aside to " + moved->string() + " and a fresh file was written");
    was_accepted = true;  // what is written now is this program's own file
  } else if (before.state == RosterFileState::Present) {
    // Judged on the old bytes: an unaccepted file stays unaccepted after upkeep, so merely
    // counting a run cannot bring its overrides into force.
    was_accepted = roster_file_accepted(services, workspace, relative, before.bytes);
  }

  // Refuses a link anywhere below the root before the layout is created.
  if (auto target = brain::write_target_inside(workspace, workspace, below); !target) return target.error();
  if (auto st = brain::ensure_brain_layout(workspace, clock); !st) return st;
  if (auto st = brain::write_inside(workspace, workspace, below, text); !st) return st;

  // Comes after the write, so a failed write leaves no acceptance recorded for its text.
  if ((writer == RosterWriter::Operator || was_accepted) && !services.accepted.file.empty()) {
    auto accepted = workspace::accept_file(services.accepted, workspace, relative,
                                           workspace::accepted_content_hash(text), clock);
    // The text is already saved at this point, so a failure to record it becomes a notice and the
    // caller still gets success.
    if (!accepted) {
      services.notices.notify("Could not record the acceptance of " + (workspace / below).string() + " (" +
                              accepted.error().message +
                              "); its tool postures apply again once you accept the file.");
    }
  }
  return {};
}

}  // namespace vessarin::agent::roster
