// The Safety page: the shell sandbox's mode, the extra folders bubblewrap
// mounts into it and the revoke of every recorded grant ("Sandbox"), and the
// approvals: risky commands with this workspace's "Always allow" entries,
// file-edit review and the quality gate ("Approvals"). Every switch stores
// its key and saves in the frame it changes; the sandbox and the allow-list
// read the new values at their next command.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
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

// The allow-list as last read, kept while its file's stamp stays the same.
struct AllowlistCache {
  std::filesystem::path file;
  std::filesystem::path workspace;
  std::optional<std::filesystem::file_time_type> stamp;
  std::uintmax_t size = 0;
  bool valid = false;
  std::vector<std::string> entries;
  // Reads of the file so far (tests count them).
  std::uint64_t reads = 0;
};

// What outlives a frame: the revoke's result and the allow-list read.
struct SafetyPageState {
  std::optional<std::string> revoke_status;
  std::optional<std::string> grant_status;  // why "Grant a folder…" showed no dialog
  AllowlistCache allowlist;
};

struct SafetyPageParts {
  settings::Settings* settings = nullptr;
  SafetyPageState* state = nullptr;
  // Writes the settings to their file (Settings::save).
  std::function<void()> save;
  // The open project's folder; none: no allow-list rows.
  std::optional<std::filesystem::path> workspace;
  // The per-user allow-list file the rows read and write.
  std::filesystem::path allowlist_file;
  // Hands the grant list to the sandbox for its next contained command.
  std::function<void(std::vector<std::filesystem::path>)> set_grant_dirs;
  // Opens the folder dialog ("Grant a folder…"); its answer comes back as
  // `picked_folder` in a later frame.
  std::function<void()> pick_folder;
  // A folder the dialog answered, handed in once.
  std::optional<std::string> picked_folder;
  // Revokes every recorded grant and answers the status text.
  std::function<std::string()> revoke;
  // Where the controls were drawn: "mode", "grant", "revoke", "grant row N",
  // "allow row N", "approval", "edit review", "first edit", "quality gate".
  ControlRects* controls = nullptr;
};

// Empties the grant record of `grants` ("revoked {} grant(s)" with the
// entries it held, 0 without a record file) or reports why it could not
// ("revoke failed: {}").
std::string revoke_sandbox_grants(sandbox::SandboxGrants& grants, const std::optional<std::filesystem::path>& record);

// The allow-list entries of `workspace` in `file`, read again only when the
// file's stamp (time and size) changed since the cached read.
const std::vector<std::string>& cached_allowlist(AllowlistCache& cache, const std::filesystem::path& file,
                                                 const std::filesystem::path& workspace);

// The entries as the sandbox takes them: the absolute ones.
std::vector<std::filesystem::path> grant_paths(const std::vector<std::string>& entries);

void draw_safety_page(ui::Context& ctx, SafetyPageParts& parts);

}  // namespace vessarin::app::settings_pages
