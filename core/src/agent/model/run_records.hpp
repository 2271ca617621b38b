// Per-run records that travel with a finished run's transcript entry: the
// run record with its approval tally and verification snapshot, and the
// context breakdown of a request. Also the one-line usage badge of a run.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace vessarin::agent {

// The operator's approval decisions during a run.
struct ApprovalTally {
  std::uint32_t approved = 0;
  std::uint32_t denied = 0;
  std::uint32_t rejected_edits = 0;
  bool operator==(const ApprovalTally&) const = default;
};

// Verification state of the mission a run worked on.
struct VerifySnapshot {
  std::optional<std::string> mission_id;
  std::optional<std::string> mission_title;
  std::uint64_t command_count = 0;
  bool ran = false;
  std::vector<std::string> evidence;
  bool operator==(const VerifySnapshot&) const = default;
};

struct RunRecord {
  std::string model;
  std::string stop_reason;
  std::uint64_t duration_ms = 0;
  std::uint32_t tokens_in = 0;
  std::uint32_t tokens_out = 0;
  std::uint32_t tokens_total = 0;
  std::uint32_t cache_read = 0;
  std::uint32_t tool_calls = 0;
  std::optional<double> cost_usd;  // dollars; written as null unless finite
  ApprovalTally approvals;
  VerifySnapshot verify;
  std::optional<std::uint64_t> restore_seq;
  std::optional<std::string> restore_label;
  bool review_first_edit = false;
  std::uint32_t compact_events = 0;
  std::optional<std::string> compact_note;
  bool operator==(const RunRecord&) const = default;
};

struct ContextSection {
  std::string label;
  std::uint32_t tokens = 0;
  std::string detail;
  bool operator==(const ContextSection&) const = default;
};

// Token estimates of a request's parts.
struct ContextBreakdown {
  std::vector<ContextSection> sections;
  std::uint32_t total_tokens = 0;
  bool operator==(const ContextBreakdown&) const = default;
};

// Writers emit every key in declaration order. Readers ignore unknown keys,
// insist on the required keys and their types, fill the optional ones with
// their defaults, and also accept a JSON array holding the values in key
// order in place of the object.
Json approval_tally_to_json(const ApprovalTally& tally);
Result<ApprovalTally> approval_tally_from_json(const Json& value);
Json verify_snapshot_to_json(const VerifySnapshot& snapshot);
Result<VerifySnapshot> verify_snapshot_from_json(const Json& value);
Json run_record_to_json(const RunRecord& record);
Result<RunRecord> run_record_from_json(const Json& value);
Json context_section_to_json(const ContextSection& section);
Result<ContextSection> context_section_from_json(const Json& value);
Json context_breakdown_to_json(const ContextBreakdown& breakdown);
Result<ContextBreakdown> context_breakdown_from_json(const Json& value);

// One line such as "1m 01s · 12.3k tok · ~$0.004 · 3 tools"; the stop reason
// when nothing applies.
std::string format_usage_badge(const RunRecord& record);

}  // namespace vessarin::agent
