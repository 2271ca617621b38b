/*
 * Keeps the brain's memory-use log: a use is cleaned up, encoded as one JSON line and appended by
 * rewriting the file, and the reader splits the same file back into events. Recording holds the
 * brain write lock around the rewrite, while reading takes no lock and relies on the atomic
 * replacement to see a whole file. Encoder and decoder share one table of kind names. The service
 * class at the end only forwards to the free functions, lending its clock to the recording.
 */
#include "brain/rpg/memory_use_log.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <optional>

#include "brain/base/layout.hpp"
#include "brain/base/write_lock.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::brain::rpg {

namespace {

// Indexed by the enum's numeric value in both directions, so the order must match MemoryUseKind.
// After a rename here, lines already written under the old name no longer decode.
constexpr std::array<std::string_view, 4> kKindNames = {"surfaced", "explicit-recall", "evidence-linked",
                                                        "completion-credited"};

Json text_or_null(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

std::optional<std::string> clipped(const std::optional<std::string>& value, std::size_t limit) {
  if (!value) return std::nullopt;
  return clip_query(*value, limit);
}

}  // namespace

std::string_view memory_use_kind_name(MemoryUseKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

std::optional<MemoryUseKind> parse_memory_use_kind(std::string_view text) {
  for (std::size_t i = 0; i < kKindNames.size(); ++i) {
    if (kKindNames[i] == text) return static_cast<MemoryUseKind>(i);
  }
  return std::nullopt;
}

std::optional<std::string> clip_query(std::string_view text, std::size_t limit) {
  const std::string_view trimmed = text::trim(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(text::take_chars(trimmed, limit));
}

Status append_jsonl_line(const stdfs::path& file, std::string_view line) {
  std::string content;
  if (auto read = read_to_string_with_retry(file)) {
    content = std::move(*read);
  } else if (read.error().kind != ErrorKind::NotFound) {
    // Stopping here protects the log: an unreadable file taken as empty would be replaced by the
    // one new line.
    return read.error();
  }
  // Without this, an unterminated last line would fuse with the new one and neither would parse
  // again.
  if (!content.empty() && content.back() != '\n') content.push_back('\n');
  content.append(line);
  content.push_back('\n');
  return write_file_atomically(file, content);
}

std::string encode_memory_use_event(const MemoryUse& use) {
  Json line = Json::object();
  line["at"] = use.at;
  line["kind"] = std::string(memory_use_kind_name(use.kind));
  line["memoryIds"] = use.memory_ids;
  // An empty id becomes null, so it reads back as absent and not as an empty string.
  line["missionId"] = text_or_null(use.mission_id && !use.mission_id->empty() ? use.mission_id : std::nullopt);
  line["query"] = text_or_null(use.query && !use.query->empty() ? use.query : std::nullopt);
  line["source"] = use.source.empty() ? Json(nullptr) : Json(use.source);
  return json::dump_compact(line);
}

std::optional<MemoryUse> decode_memory_use_event(std::string_view line) {
  auto parsed = json::parse(line);  // a repeated key is refused
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& j = *parsed;
  MemoryUse use;
  const Json* at = json::find_member(j, "at");
  const Json* kind = json::find_member(j, "kind");
  if (at == nullptr || !at->is_string() || kind == nullptr || !kind->is_string()) return std::nullopt;
  use.at = at->get<std::string>();
  const auto parsed_kind = parse_memory_use_kind(kind->get_ref<const std::string&>());
  if (!parsed_kind) return std::nullopt;
  use.kind = *parsed_kind;
  if (const Json* ids = json::find_member(j, "memoryIds"); ids != nullptr) {
    if (!ids->is_array()) return std::nullopt;
    for (const Json& id : *ids) {
      if (!id.is_string()) return std::nullopt;
      use.memory_ids.push_back(id.get<std::string>());
    }
  }
  // Both optional texts follow one rule: a missing or null key leaves the field unset, while any
  // other non-text value rejects the whole line.
  for (const auto& [key, slot] : {std::pair<const char*, std::optional<std::string>*>{"missionId", &use.mission_id},
                                  {"query", &use.query}}) {
    const Json* v = json::find_member(j, key);
    if (v == nullptr || v->is_null()) continue;
    if (!v->is_string()) return std::nullopt;
    *slot = v->get<std::string>();
  }
  if (const Json* v = json::find_member(j, "source"); v != nullptr && !v->is_null()) {
    if (!v->is_string()) return std::nullopt;
    use.source = v->get<std::string>();
  }
  return use;
}

std::vector<MemoryUse> read_memory_use_events(const stdfs::path& workspace) {
  auto text = read_to_string_with_retry(brain_dir(workspace) / kMemoryUseFile);
  if (!text) return {};
  std::vector<MemoryUse> out;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t lf = rest.find('\n');
    const std::string_view line = rest.substr(0, lf);
    // With no line feed left, the remainder was the last line and the empty view ends the loop.
    // The text "a\n\nb" gives a, a blank line that is skipped below, and b.
    rest = lf == std::string_view::npos ? std::string_view{} : rest.substr(lf + 1);
    if (text::trim(line).empty()) continue;
    if (auto use = decode_memory_use_event(line)) out.push_back(std::move(*use));
  }
  return out;
}

namespace {
constexpr int kMemoryUseLockRounds = 8;
}  // namespace

void record_memory_use(const stdfs::path& workspace, const MemoryUse& use, const Clock& clock) {
  MemoryUse event;
  event.kind = use.kind;
  for (const std::string& id : use.memory_ids) {
    const std::string_view trimmed = text::trim(id);
    if (!trimmed.empty()) event.memory_ids.emplace_back(trimmed);
  }
  if (event.memory_ids.empty()) return;
  event.mission_id = clipped(use.mission_id, 120);
  event.query = clipped(use.query, 2000);
  event.source = clip_query(use.source, 120).value_or("");
  // The caller's own `at` is ignored. The time is taken before the wait for the lock, so an event
  // that waited can stand after one with a later time.
  event.at = timefmt::rfc3339_ms(clock.now_ms());
  // The log is rewritten whole under the lock, so a busy brain (another
  // process appending back to back) can hold it longer than one round of the
  // lock's retry schedule; a use event is worth a few more rounds before it
  // is given up.
  std::optional<BrainWriteLock> lock;
  for (int round = 0; round < kMemoryUseLockRounds && !lock; ++round) {
    if (auto taken = BrainWriteLock::acquire(workspace, clock)) lock.emplace(std::move(*taken));
  }
  if (!lock) return;
  if (!ensure_brain_layout(workspace, clock)) return;
  (void)append_jsonl_line(brain_dir(workspace) / kMemoryUseFile, encode_memory_use_event(event));
}

void MemoryUseFile::record_memory_use(const stdfs::path& workspace, const MemoryUse& use) {
  // The rpg:: prefix is needed: inside the class the bare name finds the member function, which
  // takes no clock.
  rpg::record_memory_use(workspace, use, clock_);
}

std::vector<MemoryUse> MemoryUseFile::read_memory_use_events(const stdfs::path& workspace) {
  return rpg::read_memory_use_events(workspace);
}

}  // namespace vessarin::brain::rpg
