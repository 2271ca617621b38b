// The operator's preferences: the one Settings value, its file settings.json in
// the per-user configuration folder, and the editor preferences nested in it.
//
// The file is read leniently (unknown keys ignored, the last of a repeated key
// counts, a top-level array read by position, enumerations as their stored
// spelling or as a one-key object holding null) and written in one fixed
// pretty form: every key in declaration order, floats in their shortest
// round-trip form with ".0" on whole numbers, no newline after the final "}".
// A file that cannot be read, parsed or converted is moved aside before
// anything can overwrite it, and the load says so in its warning.
//
// The relay key is a credential: a field in memory, kept in the secret store on
// disk, never written to settings.json.
//
// Ownership: one Settings value per program. The window reads and changes it
// on its UI thread only and calls save() after each change; code that changes
// it while handling background results raises the pending-save flag of the
// SettingsFile instead, and the frame saves once. In the window the file's
// saves are handed to a writer job (SettingsFile::write_in_jobs): save() builds
// the text at once and the job writes it, the secret store included; a newer
// save replaces one not yet written, and a failure waits in
// take_save_errors() for the frame to show.
//
// What the area holds (core/ARCHITECTURE.md points here):
// The operator's `Settings` and `settings.json` (lenient load with its repairs, byte-exact save, a damaged file
// moved aside and reported, the relay key in the secret store), the per-user paths, the one-value setting files and
// the start-up model choices; `add_or_update_account` and `remove_account` (`settings/account_setup`: the one road
// that connects a model account: the key into the secret store under "account:<id>" first, then `accounts.json`,
// then with `select` `selected-account.txt`; the base URL and key checks), reached from the window's account
// manager (`app/src/account_manager`) and `vessarin-agent account add` (`core/driver/account_command.cpp`); no UI
// code, so the window and the headless driver share it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/json_float.hpp"
#include "util/result.hpp"

namespace vessarin {
class Clock;
}
namespace vessarin::credentials {
class SecretStore;
}

namespace vessarin::settings {

namespace stdfs = std::filesystem;

enum class CodecSize : std::uint8_t { Full, Compact };
enum class PhoneTransport : std::uint8_t { Tailscale, CloudRelay };
enum class SidebarTab : std::uint8_t {
  Files,
  Search,
  SourceControl,
  Memory,
  Artifacts,
  Skills,
  Agents,
  Missions,
  Extensions,
};
enum class ChatFont : std::uint8_t { Sans, Monospace };
enum class PermissionMode : std::uint8_t { Plan, AcceptEdits, Bypass };
enum class BusySendMode : std::uint8_t { Queue, Steer };
enum class SandboxMode : std::uint8_t { Advisory, Off, Os };
enum class IndentStyle : std::uint8_t { Spaces, Tabs };
enum class CompletionTrigger : std::uint8_t { Automatic, ManualOnly };
enum class EditorFormatter : std::uint8_t { LanguageServer, Prettier };

// A floating button's position (x, y).
using Position = std::optional<std::pair<float, float>>;

// Which language servers the editor uses, by the client's five ids.
struct EditorLspSettings {
  bool rust = true;
  bool typescript = true;
  bool python = true;
  bool go = true;
  bool clangd = true;
  bool operator==(const EditorLspSettings&) const = default;
};

struct EditorSettings {
  bool fuzzy_completion = false;
  bool auto_pairs = true;
  std::uint8_t indent_width = 4;  // the Editor page keeps it within 1 to 8
  IndentStyle indent_style = IndentStyle::Spaces;
  CompletionTrigger completion_trigger = CompletionTrigger::Automatic;
  EditorLspSettings lsp;
  bool format_on_save = false;
  bool format_on_paste = false;
  bool format_on_type = false;
  bool organize_imports_on_save = false;
  EditorFormatter formatter = EditorFormatter::LanguageServer;
  bool semantic_highlight = false;
  bool inlay_hints = false;
  bool operator==(const EditorSettings&) const = default;
};

class SettingsFile;
struct SettingsLoad;

// The fields in the order of the file's keys. The initialisers are the values
// of a fresh install (Settings::defaults()); a key missing from a usable file
// takes the same value except `onboarding_done` (true) and the two repair
// flags (false).
struct Settings {
  std::optional<stdfs::path> last_workspace;
  std::string theme = "hacker";
  CodecSize codec_size = CodecSize::Full;
  bool codec_collapsed = false;
  std::string remote_public_url;
  std::string remote_ntfy_topic;
  bool phone_companion_enabled = true;
  std::string remote_relay_url;
  std::string remote_relay_room;
  std::string remote_relay_key;  // never written to settings.json
  PhoneTransport phone_transport = PhoneTransport::Tailscale;
  std::string phone_home_name;
  SidebarTab tab = SidebarTab::SourceControl;
  std::vector<stdfs::path> recents;
  bool codec_muted = false;
  bool reduced_effects = false;
  bool scanlines = true;
  float scroll_speed = 100.0f;
  ChatFont chat_font = ChatFont::Sans;
  float chat_font_size = 12.0f;
  bool chat_focus_mode = true;
  std::string agent_model = "grok-build";
  PermissionMode permission_mode = PermissionMode::AcceptEdits;
  bool agent_panel_visible = true;
  float agent_panel_ratio = 0.38f;
  bool mission_auto_continue = true;
  bool agent_handles_campaigns = true;
  bool agent_publishes_team_memory = true;
  BusySendMode busy_send_mode = BusySendMode::Queue;
  bool manual_agent_pick = false;
  bool worktree_isolation = false;
  std::uint64_t mission_concurrency = 1;
  std::uint32_t ask_timeout_secs = 0;
  bool console_intro_seen = false;
  bool onboarding_done = false;
  std::string last_seen_version;
  bool auto_memory_tidy = true;
  bool auto_prune_build_cache = true;
  bool show_commit_avatars = false;
  bool sandbox_enabled = false;
  SandboxMode sandbox_mode = SandboxMode::Advisory;
  std::vector<std::string> sandbox_grant_dirs;
  bool command_approval = true;
  bool edit_review = false;
  bool review_first_edit = true;
  bool quality_gate = false;
  bool ci_auto_fix = false;
  bool auto_draft_pr_on_campaign_finish = false;
  std::vector<std::string> disabled_extensions;
  EditorSettings editor;
  float terminal_font_size = 13.0f;
  bool terminal_attached = true;
  float terminal_dock_width = 420.0f;
  float terminal_dock_height = 0.0f;
  float terminal_dock_anchor_y = 0.9f;
  Position terminal_fab_pos;
  bool performance_attached = true;
  float performance_dock_anchor_y = 0.72f;
  Position performance_fab_pos;
  bool debug_attached = true;
  float debug_dock_anchor_y = 0.55f;
  Position debug_fab_pos;
  bool learning_attached = true;
  float learning_dock_anchor_y = 0.4f;
  Position learning_fab_pos;
  bool console_dockable_enabled = true;
  bool performance_dockable_enabled = false;
  bool debug_dockable_enabled = false;
  bool learning_dockable_enabled = false;
  bool dockable_tabs_compact = false;
  bool dockable_tabs_extended_default_migrated = true;
  bool dockable_console_only_default_migrated = true;
  std::vector<std::string> completed_tour_ids;
  std::string terminal_default_shell = "powershell";
  // The source tree RestartVessarin rebuilds. Kept only so that a save never
  // drops it: written after every other key, and only when set.
  std::optional<std::string> self_rebuild_source_root;
  // The Grok subscription usage page the composer's usage button opens, when
  // the operator names another one; written only when set, like the source
  // tree above.
  std::optional<std::string> grok_usage_url;
  // The sign-in settings (issuer, client id, callback port of the ChatGPT and
  // xAI sign-ins) are read by the sign-in code straight from the file; they
  // are kept here only so that a save never drops them: each as its compact
  // JSON text, in kSignInSettingKeys order, written after every other key.
  std::vector<std::pair<std::string, std::string>> kept_sign_in_settings;

  bool operator==(const Settings&) const = default;

  // A fresh install's settings.
  static Settings defaults();
  // Reads, repairs and normalises the file of `file` (writing it back when a
  // one-time repair ran). Never fails; see SettingsLoad for what it reports.
  static SettingsLoad load(SettingsFile& file);
  // Writes the whole value to the file (atomically). The relay key goes to the
  // secret store when it differs from what the store holds. A path that is not
  // valid UTF-8 is left out of the file (and dropped from `recents`). Failures
  // change nothing on disk and are returned for the log only: the value in
  // memory stays and the next save tries again.
  Status save(SettingsFile& file);
};

struct SettingsLoad {
  Settings settings;
  // Operator-readable text when the file was damaged (moved aside, or could
  // not be moved and so is protected from saves); empty otherwise.
  std::string warning;
  std::optional<stdfs::path> moved_to;
};

// Where the settings live and what a save must remember between calls: the
// relay key the secret store holds, whether a damaged file blocks saves, and
// the pending-save flag of the frame loop.
class SettingsFile {
 public:
  // `config_dir` none: nothing is read or written. `secrets` null: the relay
  // key stays in memory. `clock` null: the system clock.
  SettingsFile(std::optional<stdfs::path> config_dir, credentials::SecretStore* secrets,
               const Clock* clock = nullptr);
  // The operator's per-user configuration folder.
  static SettingsFile for_user(credentials::SecretStore* secrets);

  const std::optional<stdfs::path>& config_dir() const { return config_dir_; }
  std::optional<stdfs::path> path() const;

  // From now on a save writes nothing and succeeds: screenshot mode shows
  // fixture values (recent projects, a side-bar tab) that must not become
  // the operator's.
  void keep_in_memory() { in_memory_only_ = true; }
  bool in_memory_only() const { return in_memory_only_; }
  // Asks the frame loop for one save.
  void request_save() { save_pending_ = true; }
  bool save_pending() const { return save_pending_; }
  // Saves once when a save was requested and clears the request.
  void save_if_pending(Settings& settings);

  // From now on a save hands its text to a job that `post` runs (one at a
  // time, in order; the newest text replaces one still waiting), and a reload
  // is a job too. Without it both happen in the caller.
  using Post = std::function<void(std::function<void()>)>;
  void write_in_jobs(Post post);
  // The failures of saves made by jobs since the last call, oldest first.
  std::vector<std::string> take_save_errors();
  // Whether a save handed to the writer job is still to be written, and the
  // last written one's error (none when it was written): for a window that
  // keeps its edits open until they are stored.
  bool writing() const;
  std::optional<std::string> last_write_error() const;
  // Waits until every save handed to a job is written (the program's end, a
  // hand-over to another process).
  void flush();
  // Reads the file again (after a restore replaced it): in a job when saves
  // are jobs, else at once. Until its answer is taken, saves write nothing,
  // so the value in memory cannot overwrite the restored file.
  void reload(Settings& settings);
  bool reloading() const { return reload_asked_; }
  // Puts the reload's answer into `settings`; false while there is none.
  bool take_reload(Settings& settings);
  ~SettingsFile();
  SettingsFile(SettingsFile&&) noexcept;
  SettingsFile& operator=(SettingsFile&&) noexcept;

 private:
  friend struct Settings;
  struct Lane;
  // Writes the text and the relay key's change now (the job's work, or the
  // caller's without jobs).
  static Status write_now(Lane& lane, const stdfs::path& path, const std::string& text,
                          const std::string& relay_key);
  static void run_lane(const std::shared_ptr<Lane>& lane);
  std::optional<stdfs::path> config_dir_;
  credentials::SecretStore* secrets_;
  const Clock* clock_;
  std::shared_ptr<Lane> lane_;  // what the secret store holds; the writer job's queue
  Post post_;
  bool saves_blocked_ = false;  // a damaged file could not be moved aside
  bool in_memory_only_ = false;
  bool save_pending_ = false;
  bool reload_asked_ = false;
};

// The secret-store entry of the relay key.
inline constexpr std::string_view kRelayKeySecretName = "settings:remote_relay_key";

// "Your settings file could not be read; it was kept as {} and the defaults are in use."
std::string corrupt_settings_warning(const stdfs::path& kept_as);

// Stored spellings (the file's form) of the enumerations.
std::string_view stored_name(CodecSize v);
std::string_view stored_name(PhoneTransport v);
std::string_view stored_name(SidebarTab v);
std::string_view stored_name(ChatFont v);
std::string_view stored_name(PermissionMode v);
std::string_view stored_name(BusySendMode v);
std::string_view stored_name(SandboxMode v);
std::string_view stored_name(IndentStyle v);
std::string_view stored_name(CompletionTrigger v);
std::string_view stored_name(EditorFormatter v);

// The text of settings.json for `settings` (no newline after the final "}").
// Paths that are not valid UTF-8 are written as null (last_workspace) or left
// out (recents).
std::string settings_json_text(const Settings& settings);

// Settings from the text of a settings file, with steps 2 to 5 and 7 to 12 of
// the load (no relay key from the store, no write). Error when the text is not
// UTF-8, not JSON, or does not convert; the error message says which.
struct ParsedSettings {
  Settings settings;
  bool repaired = false;  // a one-time repair ran
};
Result<ParsedSettings> parse_settings_text(std::string_view text);

// The float form of the file (json::format_f32): shortest text that reads
// back as the same 32-bit value, ".0" on whole numbers, an exponent for very
// large or small magnitudes, "null" when not finite.
using json::format_f32;

}  // namespace vessarin::settings
