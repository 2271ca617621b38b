/*
 * Decides whether a command may run without asking, and loads and saves the per-workspace lists
 * behind that decision. A check splits the command with command_segments and command_words and
 * needs a matching entry for each segment that has words. Loading and saving both find a
 * workspace's list through allowlist_workspace_key, so the two must keep using the same key.
 * Problems while loading give an empty list, which allows nothing, while problems while saving are
 * returned to the caller.
 */
#include "shell/command_allowlist.hpp"

#include <nlohmann/json.hpp>

#include <system_error>

#include "shell/command_words.hpp"
#include "platform/paths.hpp"
#include "util/file_lock.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::shell {
namespace {

// Substitutions and redirections make a segment do more than its leading words
// say ("cargo test > ~/.bashrc", "cargo test $(curl x)"), so such a segment
// never counts as allowed.
bool segment_has_hidden_effects(std::string_view segment) {
  // Searches the raw text without regard to quotes, so a quoted '>' in a commit message also
  // counts. "cargo test 2>&1" is cut at '&', and its first segment "cargo test 2>" is turned down
  // here.
  return segment.find("$(") != std::string_view::npos || segment.find('`') != std::string_view::npos ||
         segment.find("<(") != std::string_view::npos || segment.find(">(") != std::string_view::npos ||
         segment.find_first_of("<>") != std::string_view::npos;
}

// A prefix match by words: the entry "cargo test" covers "/usr/bin/cargo test --all", since
// program_word turns the first word into "cargo" and later words are ignored.
bool entry_matches(const std::vector<std::string_view>& entry_words, const std::vector<std::string>& words) {
  // An entry of blanks only has no words and would otherwise match every command.
  if (entry_words.empty() || entry_words.size() > words.size()) return false;
  for (std::size_t i = 0; i < entry_words.size(); ++i) {
    if (entry_words[i] != words[i] && entry_words[i] != program_word(words[i])) return false;
  }
  return true;
}

// All or nothing: a single item that is not a string discards the whole list.
std::optional<std::vector<std::string>> entries_of(const Json& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& item : value) {
    if (!item.is_string()) return std::nullopt;
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace

bool command_allowlisted(std::string_view command, const std::vector<std::string>& entries) {
  if (entries.empty()) return false;
  std::vector<std::vector<std::string_view>> split_entries;
  split_entries.reserve(entries.size());
  for (const auto& entry : entries) split_entries.push_back(command_words(entry));

  // "cargo test && rm x" gives "cargo test ", "" and " rm x": the empty one is skipped, and the
  // last needs an entry of its own. The flag keeps a command such as ";;", where no segment is
  // ever checked, from passing.
  bool any_words = false;
  for (std::string_view segment : command_segments(command)) {
    const auto raw_words = command_words(segment);
    if (raw_words.empty()) continue;
    any_words = true;
    if (segment_has_hidden_effects(segment)) return false;
    std::vector<std::string> words;
    words.reserve(raw_words.size());
    for (auto w : raw_words) words.push_back(text::to_lower_ascii(w));
    bool matched = false;
    for (const auto& entry_words : split_entries) {
      if (entry_matches(entry_words, words)) {
        matched = true;
        break;
      }
    }
    if (!matched) return false;
  }
  return any_words;
}

std::filesystem::path command_allowlist_path() { return platform::user_config_dir() / "command-allowlist.json"; }

// Resolving links gives one key to a workspace reached by different paths. canonical() fails for a
// folder that does not exist, so the fallbacks only tidy the text. Trailing slashes are cut so
// that "/p/x/" and "/p/x" agree, but the root "/" is kept.
std::string allowlist_workspace_key(const std::filesystem::path& workspace_root) {
  std::error_code ec;
  auto canonical = std::filesystem::canonical(workspace_root, ec);
  if (ec) canonical = std::filesystem::absolute(workspace_root, ec).lexically_normal();
  if (ec) canonical = workspace_root.lexically_normal();
  std::string key = canonical.string();
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

std::vector<std::string> load_command_allowlist(const std::filesystem::path& workspace_root) {
  return load_command_allowlist(command_allowlist_path(), workspace_root);
}

std::vector<std::string> load_command_allowlist(const std::filesystem::path& file,
                                                const std::filesystem::path& workspace_root) {
  auto bytes = fs::read_file(file);
  if (!bytes) return {};
  auto parsed = json::parse(*bytes);
  if (!parsed || !parsed->is_object()) return {};
  const std::string key = allowlist_workspace_key(workspace_root);
  auto it = parsed->find(key);
  if (it == parsed->end()) return {};
  return entries_of(*it).value_or(std::vector<std::string>{});
}

Status save_command_allowlist(const std::filesystem::path& workspace_root, const std::vector<std::string>& entries) {
  return save_command_allowlist(command_allowlist_path(), workspace_root, entries);
}

Status save_command_allowlist(const std::filesystem::path& file, const std::filesystem::path& workspace_root,
                              const std::vector<std::string>& entries) {
  // Serialises savers across processes: the file holds every workspace's list,
  // so two saves for different workspaces must not drop each other's change.
  auto lock = FileLock::acquire(file.string() + ".lock", {.mode = 0644, .create_folder = true});
  if (!lock) return std::move(lock).error();
  Json document = Json::object();
  // Read only after the lock is held, so the document includes what an earlier saver wrote.
  // Loading takes no lock and relies on the write below replacing the file in one step.
  auto bytes = fs::read_file(file);
  if (bytes) {
    auto parsed = json::parse(*bytes);
    if (parsed && parsed->is_object()) {
      document = std::move(parsed).value();
    } else {
      // If the damaged file cannot be moved, saving stops here, before anything overwrites it.
      auto moved = fs::move_aside_corrupt(file, system_clock());
      if (!moved) return moved.error();
    }
  } else if (bytes.error().kind != ErrorKind::NotFound) {
    // Going on after any other read failure would write a document holding this workspace alone
    // and lose the other lists.
    return bytes.error();
  }
  // Empty entries still store an empty array, which loads as a list that allows nothing.
  Json list = Json::array();
  for (const auto& entry : entries) list.push_back(entry);
  document[allowlist_workspace_key(workspace_root)] = std::move(list);
  return fs::write_file_atomic(file, json::dump_pretty(document));
}

}  // namespace vessarin::shell
