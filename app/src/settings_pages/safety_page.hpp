// The Safety page: the shell sandbox's mode, the extra folders bubblewrap
// mounts into it and the revoke of every recorded grant ("Sandbox"), and the
// approvals: risky commands with this workspace's "Always allow" entries,
// file-edit review and the quality gate ("Approvals"). Every switch stores
// its key and hands the section back in the frame it changes; the sandbox
// and the allow-list read the new values at their next command. The grant record and the
// allow-list file are read and written by jobs on the blocking pool, answered
// at a later frame.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sandbox/sandbox_grants.hpp"
#include "settings/settings.hpp"
#include "settings_pages/page_frame.hpp"
#include "ui/context.hpp"

namespace vessarin::app::settings_pages {

inline constexpr std::string_view kSandboxModeAdvisory = "Advisory \xE2\x80\x94 refuse network commands";
inline constexpr std::string_view kSandboxModeOff = "Off";
inline constexpr std::string_view kSandboxModeOs = "OS-enforced \xE2\x80\x94 bubblewrap isolation";

std::string_view sandbox_mode_label(settings::SandboxMode mode);

// The allow-list as last read. The file is read by a job on the blocking
// pool: at the page's first draw, about once a second after that (read again
// only when the file's stamp, time and size, changed) and after a Remove,
// which writes the file in its job and reads it back.
struct AllowlistCache {
  std::filesystem::path file;
  std::filesystem::path workspace;
  std::optional<std::filesystem::file_time_type> stamp;
  std::uintmax_t size = 0;
  bool valid = false;  // `entries` are the file's for `file` and `workspace`
  std::vector<std::string> entries;
  bool removing = false;  // a Remove's write has not answered yet
  std::chrono::steady_clock::time_point checked;  // the last job's start
  // Reads of the file so far (tests count them).
  std::uint64_t reads = 0;
};

// The page's jobs and their answers, shared with the jobs on the pool.
struct SafetyJobs {
  struct AllowlistAnswer {
    std::uint64_t seq = 0;
    std::filesystem::path file;
    std::filesystem::path workspace;
    std::optional<std::filesystem::file_time_type> stamp;
    std::uintmax_t size = 0;
    bool read = false;  // false: the stamp was the asked one, nothing read
    std::vector<std::string> entries;
  };
  std::mutex mu;
  std::condition_variable idle;
  int running = 0;
  std::optional<std::string> revoke_status;
  std::optional<AllowlistAnswer> allowlist;
  std::uint64_t allowlist_seq = 0;  // the newest allow-list job asked (UI thread only)
  bool allowlist_running = false;   // a stamp check or read is in flight (UI thread only)
};

// What outlives a frame: the revoke's result and the allow-list read.
struct SafetyPageState {
  std::optional<std::string> revoke_status;
  bool revoking = false;  // the revoke's job has not answered yet
  std::optional<std::string> grant_status;  // why "Grant a folder…" showed no dialog
  AllowlistCache allowlist;
  std::shared_ptr<SafetyJobs> jobs = std::make_shared<SafetyJobs>();
};

// Waits until no job of the page runs (before what the jobs use goes).
void wait_for_safety_jobs(SafetyPageState& state);

// The sandbox's folder grants as the page reaches them.
class SafetyGrants {
 public:
  virtual ~SafetyGrants() = default;
  // Hands the grant list to the sandbox for its next contained command.
  virtual void set_grant_dirs(std::vector<std::filesystem::path> dirs) = 0;
  // Opens the folder dialog ("Grant a folder…"); its answer comes back as
  // `picked_folder` in a later frame.
  virtual void pick_folder() = 0;
  // Revokes every recorded grant and answers the status text. Run by a job
  // on the blocking pool; the button is disabled until it answers.
  virtual std::string revoke() = 0;
};

struct SafetyPageParts {
  settings::SafetySettings* settings = nullptr;  // the section the page edits (a copy)
  SafetyPageState* state = nullptr;
  // Takes the section back when a row changed it.
  SectionSink store;
  // The open project's folder; none: no allow-list rows.
  std::optional<std::filesystem::path> workspace;
  // The per-user allow-list file the rows read and write.
  std::filesystem::path allowlist_file;
  // None: no grant is handed over, picked or revoked.
  std::shared_ptr<SafetyGrants> grants;
  // A folder the dialog answered, handed in once.
  std::optional<std::string> picked_folder;
  // Where the controls were drawn: "mode", "grant", "revoke", "grant row N",
  // "allow row N", "approval", "edit review", "first edit", "quality gate".
  ControlRects* controls = nullptr;
};

// Empties the grant record of `grants` ("revoked {} grant(s)" with the
// entries it held, 0 without a record file) or reports why it could not
// ("revoke failed: {}").
std::string revoke_sandbox_grants(sandbox::SandboxGrants& grants, const std::optional<std::filesystem::path>& record);

// The job's half of the allow-list rows: the stamp of `file`, and its
// entries for `workspace` when the stamp differs from `known` (or nothing is
// known).
SafetyJobs::AllowlistAnswer read_allowlist(const std::filesystem::path& file, const std::filesystem::path& workspace,
                                           const AllowlistCache* known);

// The entries as the sandbox takes them: the absolute ones.
std::vector<std::filesystem::path> grant_paths(const std::vector<std::string>& entries);

void draw_safety_page(ui::Context& ctx, SafetyPageParts& parts);

}  // namespace vessarin::app::settings_pages
