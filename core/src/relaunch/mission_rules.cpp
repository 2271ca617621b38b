/*
 * Sorts block reasons by the phrases they contain, cuts titles down to one short line and turns a
 * JSON checklist into to-do items. Each function works from its arguments alone and keeps no state
 * between calls. Unfit input raises no error: a title with nothing left gives nullopt, an unusable
 * checklist element is skipped, and an unknown status word reads as pending.
 */
#include "relaunch/mission_rules.hpp"

#include <nlohmann/json.hpp>

#include "util/text.hpp"

namespace vessarin::relaunch {

namespace {

// Any one of these alone marks a reason only the operator can clear.
constexpr std::string_view kOperatorGatePhrases[] = {
    // Credentials and sign-in.
    "not signed in", "unauthorized", "unauthenticated", "invalid api key", "bad-credentials", "could not be validated",
    "authentication required", "no api key", "missing api key", "http 401", "needs an api key", "needs creds",
    "needs a credential", "requires a credential", "connect to sign in",
    // A model the run cannot use.
    "model is not supported", "model_not_found", "does not have access to the model",
    // The operator's own calls.
    "product taste", "product decision", "operator must", "needs the operator", "spend money", "requires billing",
    "publish externally", "merge to origin", "push to origin", "delete important", "overwrite important"};

// What makes a "http 403" a refused credential rather than any refusal.
constexpr std::string_view kForbiddenCredentialWords[] = {"credential", "oauth", "unauthenticated"};

// The comparison is case-sensitive, so the text must be lower-cased first and the phrase tables
// must stay in lower case; an entry with a capital letter would never match.
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

brain::rpg::TodoStatus todo_status_word(const Json& item) {
  using brain::rpg::TodoStatus;
  const auto it = item.find("status");
  if (it == item.end() || !it->is_string()) return TodoStatus::Pending;
  const std::string word = text::to_lower_ascii(text::trim(it->get_ref<const std::string&>()));
  for (std::string_view done : {"done", "complete", "completed", "finished"}) {
    if (word == done) return TodoStatus::Done;
  }
  for (std::string_view doing : {"doing", "active", "inprogress", "in-progress", "in_progress"}) {
    if (word == doing) return TodoStatus::InProgress;
  }
  return TodoStatus::Pending;
}

}  // namespace

bool is_blocking_provider_error(std::string_view reason) {
  const std::string lower = text::to_lower_ascii(reason);
  for (std::string_view phrase : kOperatorGatePhrases) {
    if (contains(lower, phrase)) return true;
  }
  // "HTTP 403: OAuth token refused" counts, while "HTTP 403: rate limited" falls through to the
  // model route test below.
  if (contains(lower, "http 403")) {
    for (std::string_view word : kForbiddenCredentialWords) {
      if (contains(lower, word)) return true;
    }
  }
  // The two parts may stand anywhere in the text and in either order.
  return contains(lower, "model route") && contains(lower, "unavailable");
}

std::optional<std::string> normalize_mission_title(std::string_view title) {
  // Without a line feed, find gives npos and substr takes the whole title. A title that starts
  // with a line feed has an empty first line and ends as nullopt, whatever follows.
  std::string_view line = title.substr(0, title.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  line = text::trim(line);
  if (line.empty()) return std::nullopt;
  if (text::char_count(line) <= kMissionTitleMaxChars) return std::string(line);
  // Two characters are kept back for the dots: a title of 75 characters is cut to 58, loses any
  // white space at the cut, and ends at 60 or fewer. Lengths are in characters, not bytes.
  return std::string(text::trim_end(text::take_chars(line, kMissionTitleMaxChars - 2))) + "..";
}

std::vector<brain::rpg::TodoItem> parse_todo_items(const Json& todos) {
  std::vector<brain::rpg::TodoItem> out;
  if (!todos.is_array()) return out;
  for (const Json& item : todos) {
    if (!item.is_object()) continue;
    const auto text_member = item.find("text");
    if (text_member == item.end() || !text_member->is_string()) continue;
    const std::string_view trimmed = text::trim(text_member->get_ref<const std::string&>());
    if (trimmed.empty()) continue;
    out.push_back(brain::rpg::TodoItem{std::string(trimmed), todo_status_word(item)});
  }
  return out;
}

}  // namespace vessarin::relaunch
