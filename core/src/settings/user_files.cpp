/*
 * Keeps small per-user choices (models, provider, reasoning effort, selected account) in one file
 * each, and names the paths under the configuration and data folders. Reading goes from path to
 * text to a parser that turns a missing or unusable file into a default, none or an empty list.
 * Writing goes through one process-wide queue that either writes in the caller or, once a post
 * function is set, lets a single job write the newest content of each file. Reads look at the disk
 * and not at the queue, so a value just queued is sure to be seen only after flush().
 */
#include "settings/user_files.hpp"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include "credentials/config_dirs.hpp"
#include "platform/paths.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace vessarin::settings {

namespace {

std::optional<stdfs::path> in_config(const UserFolders& folders, std::string_view name) {
  if (!folders.config) return std::nullopt;
  return *folders.config / name;
}

// The whole file as UTF-8 text; none when there is no path, no file, a read
// error or bytes that are not UTF-8.
std::optional<std::string> read_text(const std::optional<stdfs::path>& path) {
  if (!path) return std::nullopt;
  auto bytes = fs::read_file(*path);
  if (!bytes || !text::is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

// No path counts as success with nothing written. The folder error is not looked at, because the
// atomic write that follows returns the status.
Status write_value_file(const std::optional<stdfs::path>& path, std::string_view content) {
  if (!path) return {};
  std::error_code ec;
  stdfs::create_directories(path->parent_path(), ec);
  return fs::write_file_atomic(*path, content);
}

// No content means the file is to go. The error_code overload keeps remove from throwing, and a
// file that is already absent is no error.
Status write_or_remove(const stdfs::path& path, const std::optional<std::string>& content) {
  if (!content) {
    std::error_code ec;
    stdfs::remove(path, ec);
    return {};
  }
  return write_value_file(path, *content);
}

}  // namespace

// The state is held by shared_ptr, so a posted job keeps it alive by itself. The mutex guards the
// queue, the post function and the flag.
struct ChoiceFileWriter::State {
  std::mutex mu;
  std::condition_variable idle;
  Post post;
  std::map<stdfs::path, std::optional<std::string>> waiting;  // the newest content per file
  // True from the moment a job is posted until that job finds the queue empty, so at most one job
  // runs at a time.
  bool running = false;
};

namespace {

// One job at a time writes what waits, file by file, until nothing is left.
void run_choice_writes(const std::shared_ptr<ChoiceFileWriter::State>& state) {
  for (;;) {
    std::pair<stdfs::path, std::optional<std::string>> next;
    {
      std::lock_guard lock(state->mu);
      if (state->waiting.empty()) {
        // Cleared under the same lock that saw the queue empty. A write arriving later therefore
        // sees false and posts a new job; clearing it after unlocking could strand that write's
        // content.
        state->running = false;
        state->idle.notify_all();
        return;
      }
      // Extracting the node allows the key to be moved out, which a map's const keys otherwise
      // forbid. The disk work then happens outside the lock, so callers can queue meanwhile.
      auto node = state->waiting.extract(state->waiting.begin());
      next = {std::move(node.key()), std::move(node.mapped())};
    }
    (void)write_or_remove(next.first, next.second);
  }
}

}  // namespace

ChoiceFileWriter::ChoiceFileWriter() : state_(std::make_shared<State>()) {}

// All the write functions below share this instance, which gives the process one queue.
ChoiceFileWriter& ChoiceFileWriter::for_process() {
  static ChoiceFileWriter writer;
  return writer;
}

void ChoiceFileWriter::write_in_jobs(Post post) {
  std::lock_guard lock(state_->mu);
  state_->post = std::move(post);
}

void ChoiceFileWriter::write_at_once() {
  // Queued content must land before direct writing starts, or an older value could overwrite a
  // newer one.
  flush();
  std::lock_guard lock(state_->mu);
  state_->post = nullptr;
}

void ChoiceFileWriter::flush() {
  std::unique_lock lock(state_->mu);
  // The wait releases the mutex so the job can finish. It must not be called from the job itself,
  // which would wait for its own end.
  state_->idle.wait(lock, [&] { return !state_->running; });
}

Status ChoiceFileWriter::write(const std::optional<stdfs::path>& path, std::optional<std::string> content) {
  if (!path) return {};
  std::unique_lock lock(state_->mu);
  if (!state_->post) {
    lock.unlock();
    return write_or_remove(*path, content);
  }
  // Replaces content still waiting for the same file: queue "a", "b" and "c" while the job is busy
  // elsewhere, and only "c" is written. Success here means queued, not yet on disk.
  state_->waiting[*path] = std::move(content);
  if (!state_->running) {
    state_->running = true;
    // Posted with the mutex held, so the post function has to hand the job over and return;
    // running it inside the call would lock the same mutex again.
    state_->post([state = state_] { run_choice_writes(state); });
  }
  return {};
}

UserFolders UserFolders::for_user() {
  UserFolders folders;
  folders.config = credentials::app_config_dir();
  stdfs::path data = platform::user_data_dir();
  if (!data.empty()) folders.data = std::move(data);
  return folders;
}

std::optional<stdfs::path> settings_path(const UserFolders& f) { return in_config(f, "settings.json"); }
std::optional<stdfs::path> settings_dir(const UserFolders& f) { return f.config; }
std::optional<stdfs::path> codex_model_path(const UserFolders& f) { return in_config(f, "codex-model.txt"); }
std::optional<stdfs::path> copilot_model_path(const UserFolders& f) { return in_config(f, "copilot-model.txt"); }
std::optional<stdfs::path> active_provider_path(const UserFolders& f) { return in_config(f, "active-provider.txt"); }
std::optional<stdfs::path> reasoning_effort_path(const UserFolders& f) { return in_config(f, "reasoning-effort.txt"); }
std::optional<stdfs::path> selected_account_path(const UserFolders& f) { return in_config(f, "selected-account.txt"); }
std::optional<stdfs::path> grok_models_path(const UserFolders& f) { return in_config(f, "grok-models.json"); }
std::optional<stdfs::path> ntfy_base_url_path(const UserFolders& f) { return in_config(f, "ntfy-base-url.txt"); }
std::optional<stdfs::path> themes_dir(const UserFolders& f) { return in_config(f, "themes"); }
std::optional<stdfs::path> portraits_dir(const UserFolders& f) { return in_config(f, "portraits"); }
std::optional<stdfs::path> global_extensions_dir(const UserFolders& f) {
  if (!f.data) return std::nullopt;
  return *f.data / "extensions";
}

std::string_view stored_name(ActiveProvider provider) {
  switch (provider) {
    case ActiveProvider::Codex: return "codex";
    case ActiveProvider::Copilot: return "copilot";
    case ActiveProvider::Grok: break;
  }
  // Outside the switch, so a value matching no case also gets the name that the reader falls back
  // to.
  return "grok";
}

std::string codex_model_from_text(std::string_view raw) {
  const std::string_view id = text::trim(raw);
  if (id.empty() || text::equals_ignore_ascii_case(id, "gpt-5.6")) return std::string(kDefaultCodexModel);
  return std::string(id);
}

std::string copilot_model_from_text(std::string_view raw) {
  const std::string_view id = text::trim(raw);
  if (id.empty()) return std::string(kDefaultCopilotModel);
  return std::string(id);
}

// The match is case-sensitive, and unknown text means Grok: "Codex" does not select Codex.
ActiveProvider active_provider_from_text(std::string_view raw) {
  const std::string_view name = text::trim(raw);
  if (name == "codex") return ActiveProvider::Codex;
  if (name == "copilot") return ActiveProvider::Copilot;
  return ActiveProvider::Grok;
}

agent::ReasoningEffort reasoning_effort_from_text(std::string_view raw) {
  return agent::parse_reasoning_effort(text::trim(raw)).value_or(agent::ReasoningEffort::Auto);
}

std::optional<AccountSelection> selected_account_from_text(std::string_view raw) {
  const std::string_view s = text::trim(raw);
  // The first tab divides the pair, so "a\tb\tc" gives account "a" and model "b\tc".
  const std::size_t tab = s.find('\t');
  if (tab == std::string_view::npos) return std::nullopt;
  AccountSelection out{std::string(s.substr(0, tab)), std::string(s.substr(tab + 1))};
  if (out.account_id.empty() || out.model_id.empty()) return std::nullopt;
  return out;
}

std::vector<std::string> grok_model_ids_from_text(std::string_view raw) {
  auto doc = json::parse(raw, json::ParseOptions{.reject_duplicate_keys = false});
  if (!doc || !doc->is_array()) return {};
  std::vector<std::string> ids;
  for (const Json& item : *doc) {
    // One entry that is not a string discards the whole list: ["a", 3] gives no ids, while ["a", "
    // "] gives just "a".
    if (!item.is_string()) return {};
    const std::string_view id = text::trim(item.get_ref<const std::string&>());
    if (!id.empty()) ids.emplace_back(id);
  }
  return ids;
}

// Like the readers below, it reports no error: a file that cannot be read takes the parser's
// fallback.
std::string read_codex_model(const UserFolders& f) {
  return codex_model_from_text(read_text(codex_model_path(f)).value_or(""));
}
std::string read_copilot_model(const UserFolders& f) {
  return copilot_model_from_text(read_text(copilot_model_path(f)).value_or(""));
}
ActiveProvider read_active_provider(const UserFolders& f) {
  return active_provider_from_text(read_text(active_provider_path(f)).value_or(""));
}
agent::ReasoningEffort read_reasoning_effort(const UserFolders& f) {
  return reasoning_effort_from_text(read_text(reasoning_effort_path(f)).value_or(""));
}
std::optional<AccountSelection> read_selected_account(const UserFolders& f) {
  return selected_account_from_text(read_text(selected_account_path(f)).value_or(""));
}
std::vector<std::string> read_grok_model_ids(const UserFolders& f) {
  return grok_model_ids_from_text(read_text(grok_models_path(f)).value_or(""));
}

Status write_codex_model(const UserFolders& f, std::string_view model) {
  return ChoiceFileWriter::for_process().write(codex_model_path(f), std::string(text::trim(model)));
}
Status write_copilot_model(const UserFolders& f, std::string_view model) {
  return ChoiceFileWriter::for_process().write(copilot_model_path(f), std::string(text::trim(model)));
}
Status write_active_provider(const UserFolders& f, ActiveProvider provider) {
  return ChoiceFileWriter::for_process().write(active_provider_path(f), std::string(stored_name(provider)));
}
Status write_reasoning_effort(const UserFolders& f, agent::ReasoningEffort effort) {
  return ChoiceFileWriter::for_process().write(reasoning_effort_path(f),
                                               std::string(agent::reasoning_effort_name(effort)));
}

Status write_selected_account(const UserFolders& f, const std::optional<AccountSelection>& selection,
                              bool by_choice_writer) {
  const auto path = selected_account_path(f);
  if (!path) return {};
  if (!selection) {
    if (by_choice_writer) return ChoiceFileWriter::for_process().write(path, std::nullopt);
    std::error_code ec;
    stdfs::remove(*path, ec);
    return {};
  }
  const std::string content = selection->account_id + "\t" + selection->model_id;
  // Only a pair that reads back as itself is written.
  if (selected_account_from_text(content) != selection) {
    return Error(ErrorKind::InvalidInput, "the selected account cannot be stored: it would read back differently");
  }
  // A break inside an id survives the trimming and passes the check above, so it needs its own.
  if (content.find_first_of("\r\n") != std::string::npos) {
    return Error(ErrorKind::InvalidInput, "the selected account cannot be stored: it holds a line break");
  }
  if (by_choice_writer) return ChoiceFileWriter::for_process().write(path, content);
  return write_value_file(path, content);
}

Status write_grok_model_ids(const UserFolders& f, const std::vector<std::string>& ids) {
  Json doc = Json::array();
  // Invalid bytes are replaced first, since read_text turns down a whole file that is not UTF-8
  // and one bad id would lose the list.
  for (const std::string& id : ids) doc.push_back(text::lossy_utf8(id));
  return ChoiceFileWriter::for_process().write(grok_models_path(f), json::dump_pretty(doc));
}

}  // namespace vessarin::settings
