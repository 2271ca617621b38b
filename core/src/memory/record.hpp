// A memory: one MemoryRecord of a brain's memory store, its sub-records and
// their JSON form. The reader is strict (wrong types, unknown enumeration
// texts, missing required keys and duplicate keys fail the whole read); the
// writer emits the known keys in a fixed order, omits the optional ones that
// hold nothing, and writes every key it did not recognise back unchanged
// after them (`extra`), so a record written by another build loses nothing
// when it is loaded and saved here.
//
// A record is a plain value: copy it, change it, hand the list back to
// save_memory_store (store.hpp).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/json.hpp"
#include "util/result.hpp"

namespace vessarin::memory {

// The JSON texts follow each enumerator; the order is the stored index.
enum class MemoryKind : std::uint8_t {
  Lesson,        // "lesson"
  Fact,          // "fact"
  Handoff,       // "handoff"
  Warning,       // "warning"
  Skill,         // "skill"
  OpenQuestion,  // "open-question"
  Deferred,      // "deferred"
  Event,         // "event"
};
enum class MemoryStatus : std::uint8_t { Active, Archived, Superseded, Decided };
enum class MemoryUncertainty : std::uint8_t { Uncertain, Contested };
enum class MemorySensitivity : std::uint8_t { Internal, Sensitive };

std::string_view to_text(MemoryKind kind);
std::string_view to_text(MemoryStatus status);
std::string_view to_text(MemoryUncertainty value);
std::string_view to_text(MemorySensitivity value);
std::optional<MemoryKind> parse_memory_kind(std::string_view text);
std::optional<MemoryStatus> parse_memory_status(std::string_view text);

struct MemorySource {
  std::string kind;
  std::string label;
  std::string slug;
  bool operator==(const MemorySource&) const = default;
};

// Who recorded a memory and on what grounds; omitted from the file when all
// three are empty.
struct MemoryProvenance {
  std::string actor;
  std::string source;
  std::vector<std::string> evidence;
  bool empty() const { return actor.empty() && source.empty() && evidence.empty(); }
  bool operator==(const MemoryProvenance&) const = default;
};

struct MemoryQualityReview {
  std::string verdict;
  std::string note;
  bool operator==(const MemoryQualityReview&) const = default;
};

struct MissionMemoryOwnership {
  std::string mission_id;
  bool retire_on_completion = false;
  std::optional<std::string> retired_at;
  bool operator==(const MissionMemoryOwnership&) const = default;
};

// Field names are the JSON keys in snake case. Times are RFC 3339 texts as
// stored (records the program makes carry UTC with milliseconds and "Z").
// Paths in `text` and `related_files` are stored in portable form
// (portable.hpp).
struct MemoryRecord {
  std::string id;
  MemoryKind kind = MemoryKind::Lesson;
  MemoryStatus status = MemoryStatus::Active;
  std::string summary;
  std::string text;
  std::vector<std::string> tags;
  std::vector<std::string> related_files;
  std::vector<std::string> related_pages;
  std::vector<MemorySource> sources;
  // Any JSON value; the program writes a text such as "global".
  std::optional<Json> scope;
  std::optional<std::uint8_t> salience;
  std::optional<bool> is_private;  // "private"
  std::optional<std::string> trigger_text;
  std::string created_at;
  std::string updated_at;
  std::string last_recalled_at;  // empty: never recalled
  std::uint32_t recall_count = 0;
  std::uint32_t outcome_count = 0;
  std::string valid_from;  // omitted when empty
  std::optional<std::string> invalidated_at;
  MemoryProvenance provenance;
  std::vector<std::string> supersedes;  // omitted when empty
  std::optional<std::string> superseded_by;
  std::optional<MemoryUncertainty> uncertainty;
  std::vector<std::string> conflicts_with;  // omitted when empty
  std::optional<MemorySensitivity> sensitivity;
  std::optional<std::string> retain_until;
  std::optional<MemoryQualityReview> quality_review;
  std::optional<MissionMemoryOwnership> mission_ownership;
  // Keys this build does not know, kept with their values and written back
  // after all known keys in key order. Other features store their own keys
  // here too ("relatedArtifacts", "missionId" on event memories).
  std::map<std::string, Json> extra;

  bool operator==(const MemoryRecord&) const = default;
};

// Reads one record from a parsed JSON value. Errors are InvalidData:
// "missing field `id`", "duplicate field `x`", "invalid type for `salience`:
// expected an integer from 0 to 255", "unknown variant `lessn` for `kind`,
// expected one of `lesson`, ...".
Result<MemoryRecord> record_from_json(const Json& value);
// The record's JSON object, keys in the written order.
Json record_to_json(const MemoryRecord& record);
// Appends the record's compact JSON text (json::dump_compact of
// record_to_json, written directly: the store's save path).
void append_record_json(std::string& out, const MemoryRecord& record);

// One record from text or raw bytes (invalid UTF-8 fails); the whole text
// must be the record (surrounding whitespace allowed).
Result<MemoryRecord> parse_memory_record(std::string_view text);
// The one-record file form of a memory folder: two-space indentation, a
// trailing line feed.
std::string memory_record_pretty(const MemoryRecord& record);

// Turns the JSON reader's duplicate-key message into "duplicate field `k`"
// (keeping the position); other messages pass through.
Error memory_parse_error(const Error& parse_error);

}  // namespace vessarin::memory
