// The operator's preferences: the one Settings value, its file settings.json in
// the per-user configuration folder, and the editor preferences nested in it.
//
// The file is read leniently (unknown keys ignored, the last of a repeated key
// counts, a top-level array read by position, enumerations as their stored
// spelling or as a one-key object holding null) and written in one fixed
// pretty form: every key in the file's one order, floats in their shortest
// round-trip form with ".0" on whole numbers, no newline after the final "}".
// A file that cannot be read, parsed or converted is moved aside before
// anything can overwrite it, and the load says so in its warning.
//
// The relay key is a credential: a field in memory, kept in the secret store on
// disk, never written to settings.json.
//
// Ownership: one Settings value per program. The window reads and changes it
// on its UI thread only, a section at a time (sections.hpp), and raises the
// pending-save flag of the SettingsFile after a change; the next logic pass
// is the one place that saves (save_if_pending), once per frame. In the window
// the file's saves are handed to a writer job (SettingsFile::write_in_jobs): save() builds
// the text at once and the job writes it, the secret store included; a newer
// save replaces one not yet written, and a failure waits in
// take_save_errors() for the frame to show.
//
// What the area holds (core/ARCHITECTURE.md points here):
// The operator's `Settings` as the composition of its sections (settings/sections.hpp: each with its defaults
// and its strict reader, `read_section`) and `settings.json` (lenient load with its repairs, byte-exact save, a
// damaged file moved aside and reported, the relay key in the secret store), the per-user paths, the one-value setting files and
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
#include <variant>
#include <vector>

#include "settings/sections.hpp"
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

class SettingsFile;
struct SettingsLoad;

// The file's composition: one base per section (settings/sections.hpp), so
// every setting is still reached by its name on the whole value, and a
// section is read or replaced whole as `static_cast<const GeneralSettings&>`
// (section_of). The file's key order is the composition's, not the sections'.
// The sections' initialisers are the values of a fresh install
// (Settings::defaults()); a key missing from a usable file takes the same
// value except `onboarding_done` (true) and the two repair flags (false).
struct Settings : ProjectsSettings,
                  GeneralSettings,
                  CodecSettings,
                  PhoneSettings,
                  PerformanceSettings,
                  ChatSettings,
                  AgentSettings,
                  MissionSettings,
                  StartupSettings,
                  SafetySettings,
                  ExtensionsSettings,
                  EditorSection,
                  TerminalSettings,
                  PerformanceDockSettings,
                  DebugDockSettings,
                  LearningDockSettings,
                  DockablesSettings,
                  ToursSettings,
                  KeptSettings {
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
  // Asks the frame loop for one save (and wakes it, see wake_with).
  void request_save();
  // Called by each request_save: the window's ask for the next frame, whose
  // save point makes the save.
  void wake_with(std::function<void()> wake) { wake_ = std::move(wake); }
  bool save_pending() const { return save_pending_; }
  // Saves once when a save was requested and clears the request: the
  // window's one save point, in its frame's logic pass. A save refused at once
  // (a damaged file that could not be moved aside) is the last write's error.
  void save_if_pending(Settings& settings);
  // The value a save asked for writes when flush() comes before the frame's
  // save point (a hand-over, the window's end); it must outlive every flush.
  void save_pending_from(Settings* value) { pending_value_ = value; }

  // From now on a save hands its text to a job that `post` runs (one at a
  // time, in order; the newest text replaces one still waiting), and a reload
  // is a job too. Without it both happen in the caller.
  using Post = std::function<void(std::function<void()>)>;
  void write_in_jobs(Post post);
  // The failures of saves made by jobs since the last call, oldest first.
  std::vector<std::string> take_save_errors();
  // Whether a save asked for or handed to the writer job is still to be
  // written, and the last written one's error (none when it was written):
  // for a window that keeps its edits open until they are stored.
  bool writing() const;
  std::optional<std::string> last_write_error() const;
  // Makes a save asked for (with the value of save_pending_from) and waits
  // until every save handed to a job is written (the program's end, a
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
  void wait_idle();
  std::optional<stdfs::path> config_dir_;
  credentials::SecretStore* secrets_;
  const Clock* clock_;
  std::shared_ptr<Lane> lane_;  // what the secret store holds; the writer job's queue
  Post post_;
  bool saves_blocked_ = false;  // a damaged file could not be moved aside
  bool in_memory_only_ = false;
  bool save_pending_ = false;
  bool reload_asked_ = false;
  Settings* pending_value_ = nullptr;
  std::function<void()> wake_;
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

// One section of `settings`, to read or to replace whole.
template <class S>
  requires SettingsSection<S>
const S& section_of(const Settings& settings) {
  return settings;
}
template <class S>
  requires SettingsSection<S>
S& section_of(Settings& settings) {
  return settings;
}

// Replaces the section `value` holds in `settings`.
inline void store_section(Settings& settings, const SectionValue& value) {
  std::visit([&settings]<class S>(const S& section) { section_of<S>(settings) = section; }, value);
}

// One section from the text of a settings file: its own keys only, each
// strictly of its type (the error names the key), a missing key its default,
// other sections' keys and unknown keys not looked at. No repair or limit of
// the load is applied. Error when the text is not UTF-8 or JSON, is not an
// object, or one of the section's keys does not convert.
template <class S>
  requires SettingsSection<S>
Result<S> read_section(std::string_view text);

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
