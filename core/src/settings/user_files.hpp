// The per-user paths of the settings area and the one-value setting files
// beside settings.json: the Codex and Copilot model ids, the active provider,
// the reasoning effort, the model picker's selected account, the cached Grok
// model ids and (its path only) the ntfy base address.
//
// Every path is optional (none when its base folder cannot be named); readers
// then give their defaults and writers write nothing. Readers never fail: a
// missing, unreadable or non-UTF-8 file gives the default. Writers create the
// configuration folder, replace the file atomically with no trailing newline,
// and return what went wrong only for the log: a failed write leaves the
// previous file and the choice in memory stays in force.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/model/chat_message.hpp"
#include "util/result.hpp"

namespace vessarin::settings {

namespace stdfs = std::filesystem;

// The two per-user base folders.
struct UserFolders {
  std::optional<stdfs::path> config;  // the configuration folder
  std::optional<stdfs::path> data;    // the data folder
  // The operator's folders.
  static UserFolders for_user();
};

std::optional<stdfs::path> settings_path(const UserFolders& folders);
std::optional<stdfs::path> settings_dir(const UserFolders& folders);
std::optional<stdfs::path> codex_model_path(const UserFolders& folders);
std::optional<stdfs::path> copilot_model_path(const UserFolders& folders);
std::optional<stdfs::path> active_provider_path(const UserFolders& folders);
std::optional<stdfs::path> reasoning_effort_path(const UserFolders& folders);
std::optional<stdfs::path> selected_account_path(const UserFolders& folders);
std::optional<stdfs::path> grok_models_path(const UserFolders& folders);
// "ntfy-base-url.txt": the operator's own ntfy service (read by the phone
// notifications, agent/phone_notify).
std::optional<stdfs::path> ntfy_base_url_path(const UserFolders& folders);
std::optional<stdfs::path> themes_dir(const UserFolders& folders);
std::optional<stdfs::path> portraits_dir(const UserFolders& folders);
std::optional<stdfs::path> global_extensions_dir(const UserFolders& folders);

enum class ActiveProvider : std::uint8_t { Grok, Codex, Copilot };
// "grok", "codex", "copilot".
std::string_view stored_name(ActiveProvider provider);

inline constexpr std::string_view kDefaultCodexModel = "gpt-5.6-terra";
inline constexpr std::string_view kDefaultCopilotModel = "gpt-5.4";

// The account and model the model picker keeps for the chosen account.
struct AccountSelection {
  std::string account_id;
  std::string model_id;
  bool operator==(const AccountSelection&) const = default;
};

// Readers of the file contents (the whole text as read), for the file readers
// below and their tests.
std::string codex_model_from_text(std::string_view text);
std::string copilot_model_from_text(std::string_view text);
ActiveProvider active_provider_from_text(std::string_view text);
agent::ReasoningEffort reasoning_effort_from_text(std::string_view text);
std::optional<AccountSelection> selected_account_from_text(std::string_view text);
// The trimmed, non-empty ids in file order; a text that is not a JSON array of
// strings gives none.
std::vector<std::string> grok_model_ids_from_text(std::string_view text);

std::string read_codex_model(const UserFolders& folders);
std::string read_copilot_model(const UserFolders& folders);
ActiveProvider read_active_provider(const UserFolders& folders);
agent::ReasoningEffort read_reasoning_effort(const UserFolders& folders);
std::optional<AccountSelection> read_selected_account(const UserFolders& folders);
std::vector<std::string> read_grok_model_ids(const UserFolders& folders);

// The model picker's choices (the four files below and the selected account)
// are written by a job once the window says so (write_in_jobs): a frame only
// hands the content over, the newest content of a file replaces one still
// waiting, and the window waits for the last (flush) before it goes. Until
// then, and outside the window, they are written at once. With jobs, a write
// returns success; its failure leaves the file as it was, like any failed
// write of a choice, and the choice in memory stays in force.
class ChoiceFileWriter {
 public:
  using Post = std::function<void(std::function<void()>)>;
  static ChoiceFileWriter& for_process();
  void write_in_jobs(Post post);
  // Waits for what is handed over, then writes at once again.
  void write_at_once();
  // `content` none: the file is removed.
  Status write(const std::optional<stdfs::path>& path, std::optional<std::string> content);
  // Waits until every handed-over content is written.
  void flush();

  ChoiceFileWriter();
  struct State;

 private:
  std::shared_ptr<State> state_;
};

Status write_codex_model(const UserFolders& folders, std::string_view model);
Status write_copilot_model(const UserFolders& folders, std::string_view model);
Status write_active_provider(const UserFolders& folders, ActiveProvider provider);
Status write_reasoning_effort(const UserFolders& folders, agent::ReasoningEffort effort);
// Writes "<account>\t<model>", or deletes the file when `selection` is none.
// A selection that would read back as another one (a tab in the account id, a
// line break in either text, an empty text, or surrounding white space) is
// refused and the file is left as it was.
// `by_choice_writer`: the checked content goes through ChoiceFileWriter (the
// model picker's choice); else it is written at once (an account connected).
Status write_selected_account(const UserFolders& folders, const std::optional<AccountSelection>& selection,
                              bool by_choice_writer = false);
// A JSON array of strings, two-space indentation, through ChoiceFileWriter
// (the account's Grok models as a refresh found them).
Status write_grok_model_ids(const UserFolders& folders, const std::vector<std::string>& ids);

}  // namespace vessarin::settings
