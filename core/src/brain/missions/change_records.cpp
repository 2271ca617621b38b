// The change log and the completion helpers.
#include "brain/missions/change_records.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "brain/base/layout.hpp"
#include "brain/base/write_lock.hpp"
#include "brain/rpg/record_id.hpp"
#include "brain/rpg/retrospective.hpp"
#include "git/base/git_runner.hpp"
#include "git/worktree/git_helpers.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/text_case.hpp"
#include "util/time.hpp"

namespace vessarin::brain::missions {

namespace {

// Keeps the log of completed missions as one JSON object per line, and holds small helpers used
// when a mission completes. A finished quest is classified by its name, encoded and appended to
// the file; reading splits the file at line feeds and decodes each line by itself, so one bad line
// costs one record. The names here stand in the order of ChangeType, because change_type_name
// indexes them by the enumerator's value and parse_change_type casts the index back. The remaining
// helpers commit a mission's changes, pick out memory ids, recognise code work and save artifacts
// under the write lock.
constexpr std::array<std::string_view, 6> kChangeTypeNames = {"feat", "fix", "chore", "refactor", "docs", "spike"};

constexpr std::string_view kFixWords[] = {"fix", "bug", "patch", "repair", "hotfix", "regression"};
constexpr std::string_view kRefactorWords[] = {"refactor", "rename",      "clean up", "cleanup",
                                               "simplify", "restructure", "extract",  "dedupe"};
constexpr std::string_view kDocsWords[] = {"doc", "readme", "comment", "changelog", "guide"};
constexpr std::string_view kSpikeWords[] = {"spike",     "explore",    "investigate", "research",
                                            "prototype", "experiment", "map the"};
// The trailing spaces are part of the match: "add " is found in "add filters" but not in "address
// book", nor in a name that ends with "add".
constexpr std::string_view kFeatWords[] = {"add ",    "feat",   "implement", "introduce", "new ",
                                           "support", "build ", "create",    "wire"};

// Pairs a type with a view of its word list. The span owns nothing, so the list must be a constant
// that lives as long as the program, as those above do.
struct ChangeWords {
  ChangeType type;
  std::span<const std::string_view> words;
};

// Tested in this order: the first list with a word in the name decides.
constexpr ChangeWords kChangeWordLists[] = {
    {ChangeType::Fix, kFixWords},     {ChangeType::Refactor, kRefactorWords}, {ChangeType::Docs, kDocsWords},
    {ChangeType::Spike, kSpikeWords}, {ChangeType::Feat, kFeatWords},
};

// The size must match the number of words. A size raised without a new word would leave an empty
// view at the end, which find locates in any text, and looks_like_code_work would then accept
// everything.
constexpr std::array<std::string_view, 31> kCodeWords = {
    "code",     "implement", "fix",     "bug",     "refactor", "test",      "build",    "compile",
    "cargo",    "rust",      "crate",   "npm",     "node",     "python",    "pytest",   "lint",
    "typecheck", "ci.sh",    "patch",   "backend", "frontend", ".rs",       ".ts",      ".tsx",
    ".js",      ".py",       ".go",     "src/",    "kestro-rs", "unit test", "integration test"};

}  // namespace

// A value outside the table makes at() throw instead of reading past the end.
std::string_view change_type_name(ChangeType type) { return kChangeTypeNames.at(static_cast<std::size_t>(type)); }

// The match is exact and case-sensitive: "feat" is recognised, "Feat" is not.
std::optional<ChangeType> parse_change_type(std::string_view text) {
  for (std::size_t i = 0; i < kChangeTypeNames.size(); ++i) {
    if (kChangeTypeNames[i] == text) return static_cast<ChangeType>(i);
  }
  return std::nullopt;
}

// JSON escapes a line feed inside a string, so a summary of several lines still encodes to one
// line, which read_change_records depends on. The keys must stay those decode_change_record looks
// up.
std::string encode_change_record(const ChangeRecord& record) {
  Json line = Json::object();
  line["id"] = record.id;
  line["type"] = std::string(change_type_name(record.type));
  line["summary"] = record.summary;
  line["files"] = record.files;
  line["outcome"] = record.outcome;
  line["agent"] = record.agent;
  line["onBoard"] = record.on_board;
  line["at"] = record.at;
  return json::dump_compact(line);
}

// The id, summary and time are required texts. The other members may be absent and then keep the
// defaults of ChangeRecord, but one present with the wrong type rejects the whole record.
std::optional<ChangeRecord> decode_change_record(std::string_view line) {
  auto parsed = json::parse(line);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& j = *parsed;
  ChangeRecord r;
  const Json* id = json::find_member(j, "id");
  const Json* summary = json::find_member(j, "summary");
  const Json* at = json::find_member(j, "at");
  if (!id || !id->is_string() || !summary || !summary->is_string() || !at || !at->is_string()) return std::nullopt;
  r.id = id->get<std::string>();
  r.summary = summary->get<std::string>();
  r.at = at->get<std::string>();
  if (const Json* type = json::find_member(j, "type")) {
    // Either the variant's text or an object holding it as its one key.
    std::optional<ChangeType> parsed_type;
    if (type->is_string()) {
      parsed_type = parse_change_type(type->get<std::string>());
    } else if (type->is_object() && type->size() == 1 && type->begin().value().is_null()) {
      parsed_type = parse_change_type(type->begin().key());
    }
    // An unknown type name rejects the line; it is not replaced by the default type.
    if (!parsed_type) return std::nullopt;
    r.type = *parsed_type;
  }
  if (const Json* files = json::find_member(j, "files")) {
    if (!files->is_array()) return std::nullopt;
    for (const Json& f : *files) {
      if (!f.is_string()) return std::nullopt;
      r.files.push_back(f.get<std::string>());
    }
  }
  if (const Json* outcome = json::find_member(j, "outcome")) {
    if (!outcome->is_string()) return std::nullopt;
    r.outcome = outcome->get<std::string>();
  }
  if (const Json* agent = json::find_member(j, "agent")) {
    if (!agent->is_string()) return std::nullopt;
    r.agent = agent->get<std::string>();
  }
  if (const Json* on_board = json::find_member(j, "onBoard")) {
    if (!on_board->is_boolean()) return std::nullopt;
    r.on_board = on_board->get<bool>();
  }
  return r;
}

// Words match anywhere in the lowercased name, and the order of the lists outranks the position in
// the text. "Rename the new build script" is Refactor, although "new " and "build " are in the
// Feat list. "Tidy the sidebar" matches nothing and becomes Chore.
ChangeType classify_change_type(std::string_view mission_name) {
  const std::string lower = text::to_lower_unicode(mission_name);
  for (const ChangeWords& list : kChangeWordLists) {
    for (std::string_view word : list.words) {
      if (lower.find(word) != std::string::npos) return list.type;
    }
  }
  return ChangeType::Chore;
}

// Logging is best effort: the function returns nothing, so a caller does not learn that a record
// was not written. The type is judged from the quest's name alone, and the files list is not
// filled in here.
void append_change_record(const stdfs::path& workspace, const rpg::Quest& quest, const Clock& clock) {
  ChangeRecord record;
  record.id = rpg::new_record_id(rpg::RecordKind::Quest);
  record.type = classify_change_type(quest.name);
  record.summary = quest.name;
  record.outcome = "completed";
  record.agent = quest.assigned_agent.value_or(std::string());
  record.on_board = true;
  record.at = timefmt::rfc3339_ms(clock.now_ms());
  // The folder has to exist before the file is opened, because fopen creates a file but not its
  // parent folders.
  if (!ensure_brain_layout(workspace, clock)) return;
  // One write of one whole line, so a reader without the lock never sees
  // half a record. A file whose last line lost its line feed gets one
  // first; otherwise that record and this one would run into one unreadable
  // line.
  std::string line = encode_change_record(record) + "\n";
  std::FILE* out = std::fopen((brain_dir(workspace) / kChangesFile).c_str(), "a+b");
  if (out == nullptr) return;
  if (std::fseek(out, -1, SEEK_END) == 0 && std::fgetc(out) != '\n') line.insert(line.begin(), '\n');
  (void)std::fwrite(line.data(), 1, line.size(), out);
  (void)std::fclose(out);
}

std::vector<ChangeRecord> read_change_records(const stdfs::path& workspace) {
  std::vector<ChangeRecord> out;
  auto text = read_to_string_with_retry(brain_dir(workspace) / kChangesFile);
  // A log that cannot be read gives an empty list, so callers see no difference between that and a
  // log without records.
  if (!text) return out;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    // Without a further line feed, end is npos and substr takes the whole rest, so a last line
    // lacking its line feed is still decoded. Lines that do not decode are skipped and the reading
    // goes on.
    if (auto record = decode_change_record(rest.substr(0, end))) out.push_back(std::move(*record));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return out;
}

bool looks_like_code_work(std::string_view name, std::string_view description) {
  std::string joined(name);
  // The space keeps the two texts from forming a word across the seam: "Plan B" and "Ugly banner"
  // joined directly would contain "bug".
  joined.push_back(' ');
  joined.append(description);
  const std::string lower = text::to_lower_ascii(joined);
  // Parts of words count too, so "latest" matches through "test".
  return std::any_of(kCodeWords.begin(), kCodeWords.end(),
                     [&](std::string_view w) { return lower.find(w) != std::string::npos; });
}

Result<std::optional<std::pair<std::string, std::string>>> commit_mission_changes(const stdfs::path& folder,
                                                                                 std::string_view message,
                                                                                 const Clock& clock) {
  auto committed = git::worktree::git_commit_all(folder, message, clock);
  if (!committed) return committed.error();
  // Separates the two successful outcomes: no commit made gives an empty optional, a commit gives
  // the short hash and the message. Callers must check the result first and the optional second.
  if (!*committed) return std::optional<std::pair<std::string, std::string>>{};
  return std::optional<std::pair<std::string, std::string>>{
      std::pair<std::string, std::string>{short_head_commit(folder, clock), std::string(message)}};
}

// Reads whatever HEAD is now, so commit_mission_changes calls it only after its commit. Trimming
// drops the line feed git prints; when git prints nothing, as in a folder outside any repository,
// the text is empty.
std::string short_head_commit(const stdfs::path& folder, const Clock& clock) {
  const git::GitOutput out = git::run_git_retrying_on_index_lock(folder, {"rev-parse", "--short", "HEAD"}, clock);
  return std::string(text::trim(out.stdout_text));
}

// The caller owns the position, which must not be null, and repeated calls walk through the ids.
// It moves past each text examined, including the one returned. From 0 over "note", "mem_" and
// "mem_7" the call returns "mem_7" and leaves 3; the next call returns none. The bare prefix is no
// id, hence the length test.
std::optional<std::string> next_memory_id(std::span<const std::string> texts, std::size_t* pos) {
  while (*pos < texts.size()) {
    const std::string& t = texts[(*pos)++];
    if (t.size() > 4 && t.starts_with("mem_")) return t;
  }
  return std::nullopt;
}

Result<recall::Artifact> save_artifact_locked(const stdfs::path& workspace, std::string_view title,
                                              recall::ArtifactKind kind, std::string_view body,
                                              const std::vector<std::string>& tags, const Clock& clock,
                                              const NoticeSink& notices) {
  // The lock object lives until the function returns, so it covers the whole of create_artifact.
  // If it cannot be taken, nothing is created and its error is returned.
  auto lock = BrainWriteLock::acquire(workspace, clock);
  if (!lock) return lock.error();
  return rpg::create_artifact(workspace, title, kind, body, tags, std::nullopt, {}, clock, notices);
}

}  // namespace vessarin::brain::missions
