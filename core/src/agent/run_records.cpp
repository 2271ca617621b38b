/*
 * Converts run records and context breakdowns to and from JSON, and condenses a run record into a
 * one-line badge. Writers emit objects with named keys, while readers go through Fields, which
 * also takes arrays by position. Each reader checks the shape first, then pulls its members in
 * order and returns the first error it meets. Nested records have readers of their own, so an
 * error message names the innermost record at fault.
 */
#include "agent/run_records.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

namespace vessarin::agent {
namespace {

// Reads the members of one record given either as an object (by key) or as
// an array (by position, in key order).
class Fields {
 public:
  // Keeps a reference and a bare pointer, so the JSON value and the record name must outlive this
  // object.
  Fields(const Json& value, const char* record) : value_(value), record_(record) {}

  // Must pass before any member is read, because find() treats whatever is not an object as an
  // array.
  Status shape() const {
    if (value_.is_object() || value_.is_array()) return {};
    return fail("expected an object");
  }

  // Null means absent: an unknown key, or an array too short to reach `position`. A JSON null that
  // is present comes back as a real pointer, so callers check for it themselves. The positions are
  // part of the stored format; renumbering one would make older arrays load into the wrong
  // members.
  const Json* find(const char* key, std::size_t position) const {
    if (value_.is_object()) {
      auto it = value_.find(key);
      return it != value_.end() ? &*it : nullptr;
    }
    return position < value_.size() ? &value_[position] : nullptr;
  }

  Error fail(const std::string& what) const {
    return Error(ErrorKind::InvalidData, std::string(record_) + ": " + what);
  }
  Error missing(const char* key) const { return fail(std::string("missing \"") + key + "\""); }
  Error wrong(const char* key, const char* type) const {
    return fail(std::string("\"") + key + "\" must be " + type);
  }

  Result<std::string> string(const char* key, std::size_t pos) const {
    const Json* v = find(key, pos);
    if (v == nullptr) return missing(key);
    if (!v->is_string()) return wrong(key, "a string");
    return v->get<std::string>();
  }

  // Absent and null both read as an empty optional, but a value of another type is still an error.
  Result<std::optional<std::string>> optional_string(const char* key, std::size_t pos) const {
    const Json* v = find(key, pos);
    if (v == nullptr || v->is_null()) return std::optional<std::string>();
    if (!v->is_string()) return wrong(key, "a string or null");
    return std::optional<std::string>(v->get<std::string>());
  }

  Result<std::uint64_t> u64(const char* key, std::size_t pos, std::uint64_t max) const {
    const Json* v = find(key, pos);
    if (v == nullptr) return missing(key);
    return to_u64(*v, key, max);
  }

  Result<std::optional<std::uint64_t>> optional_u64(const char* key, std::size_t pos) const {
    const Json* v = find(key, pos);
    if (v == nullptr || v->is_null()) return std::optional<std::uint64_t>();
    auto n = to_u64(*v, key, std::numeric_limits<std::uint64_t>::max());
    if (!n) return n.error();
    return std::optional<std::uint64_t>(*n);
  }

  // With a fallback, only an absent member uses it; an explicit null is refused as not a boolean.
  Result<bool> boolean(const char* key, std::size_t pos, std::optional<bool> fallback) const {
    const Json* v = find(key, pos);
    if (v == nullptr) {
      if (fallback) return *fallback;
      return missing(key);
    }
    if (!v->is_boolean()) return wrong(key, "a boolean");
    return v->get<bool>();
  }

  const Json& value() const { return value_; }

 private:
  // Accepts non-negative integers held in either signed or unsigned form. A negative number, a
  // fraction, or 5.0, which JSON parsing keeps as floating point, is refused. The sign is checked
  // before the cast, since -1 would otherwise turn into a huge unsigned value.
  Result<std::uint64_t> to_u64(const Json& v, const char* key, std::uint64_t max) const {
    std::uint64_t n = 0;
    if (v.is_number_unsigned()) {
      n = v.get<std::uint64_t>();
    } else if (v.is_number_integer() && v.get<std::int64_t>() >= 0) {
      n = static_cast<std::uint64_t>(v.get<std::int64_t>());
    } else {
      return wrong(key, "an unsigned integer");
    }
    if (n > max) return fail(std::string("\"") + key + "\" is out of range");
    return n;
  }

  const Json& value_;
  const char* record_;
};

// Fields::u64 yields 64 bits whatever the target's width, so a 32-bit counter needs this limit:
// 4294967296 is then reported as out of range instead of being cut to 0 by the assignment.
constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// Evaluates `expr` once and returns its error from the enclosing function, which must therefore
// have a return type that an Error converts to. The do/while wrapper makes it a single statement,
// so it can stand under an `if` without braces.
#define VESSARIN_TRY_ASSIGN(target, expr) \
  do {                                    \
    auto _r = (expr);                     \
    if (!_r) return _r.error();           \
    target = std::move(*_r);              \
  } while (0)

std::string one_decimal(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

}  // namespace

Json approval_tally_to_json(const ApprovalTally& tally) {
  Json out = Json::object();
  out["approved"] = tally.approved;
  out["denied"] = tally.denied;
  out["rejected_edits"] = tally.rejected_edits;
  return out;
}

Result<ApprovalTally> approval_tally_from_json(const Json& value) {
  Fields f(value, "approvals");
  if (auto s = f.shape(); !s) return s.error();
  ApprovalTally t;
  VESSARIN_TRY_ASSIGN(t.approved, f.u64("approved", 0, kU32Max));
  VESSARIN_TRY_ASSIGN(t.denied, f.u64("denied", 1, kU32Max));
  VESSARIN_TRY_ASSIGN(t.rejected_edits, f.u64("rejected_edits", 2, kU32Max));
  return t;
}

Json verify_snapshot_to_json(const VerifySnapshot& s) {
  Json out = Json::object();
  // Absent ids and titles are written as null rather than left out, so the object has the same
  // keys for every snapshot; optional_string reads the null back as empty.
  out["mission_id"] = s.mission_id ? Json(*s.mission_id) : Json(nullptr);
  out["mission_title"] = s.mission_title ? Json(*s.mission_title) : Json(nullptr);
  out["command_count"] = s.command_count;
  out["ran"] = s.ran;
  out["evidence"] = s.evidence;
  return out;
}

Result<VerifySnapshot> verify_snapshot_from_json(const Json& value) {
  Fields f(value, "verify");
  if (auto s = f.shape(); !s) return s.error();
  VerifySnapshot s;
  VESSARIN_TRY_ASSIGN(s.mission_id, f.optional_string("mission_id", 0));
  VESSARIN_TRY_ASSIGN(s.mission_title, f.optional_string("mission_title", 1));
  VESSARIN_TRY_ASSIGN(s.command_count, f.u64("command_count", 2, std::numeric_limits<std::uint64_t>::max()));
  // No fallback is given, so a snapshot without "ran" is an error, not a silent "not run".
  VESSARIN_TRY_ASSIGN(s.ran, f.boolean("ran", 3, std::nullopt));
  const Json* evidence = f.find("evidence", 4);
  if (evidence == nullptr) return f.missing("evidence");
  if (!evidence->is_array()) return f.wrong("evidence", "an array of strings");
  for (const Json& e : *evidence) {
    // One element that is not a string rejects the whole snapshot, so evidence is never shortened
    // unnoticed.
    if (!e.is_string()) return f.wrong("evidence", "an array of strings");
    s.evidence.push_back(e.get<std::string>());
  }
  return s;
}

Json run_record_to_json(const RunRecord& r) {
  Json out = Json::object();
  out["model"] = r.model;
  out["stop_reason"] = r.stop_reason;
  out["duration_ms"] = r.duration_ms;
  out["tokens_in"] = r.tokens_in;
  out["tokens_out"] = r.tokens_out;
  out["tokens_total"] = r.tokens_total;
  out["cache_read"] = r.cache_read;
  out["tool_calls"] = r.tool_calls;
  // JSON has no notation for NaN or infinity, so such a cost is stored as null and reads back as
  // no cost.
  out["cost_usd"] = (r.cost_usd && std::isfinite(*r.cost_usd)) ? Json(*r.cost_usd) : Json(nullptr);
  out["approvals"] = approval_tally_to_json(r.approvals);
  out["verify"] = verify_snapshot_to_json(r.verify);
  out["restore_seq"] = r.restore_seq ? Json(*r.restore_seq) : Json(nullptr);
  out["restore_label"] = r.restore_label ? Json(*r.restore_label) : Json(nullptr);
  out["review_first_edit"] = r.review_first_edit;
  out["compact_events"] = r.compact_events;
  out["compact_note"] = r.compact_note ? Json(*r.compact_note) : Json(nullptr);
  return out;
}

// Members up to "verify", except the cost, are required; those after it may be absent. An array of
// eleven elements (positions 0 to 10) therefore still loads, with the later members empty, false
// or at their defaults. Unknown keys and surplus elements are ignored.
Result<RunRecord> run_record_from_json(const Json& value) {
  Fields f(value, "run_record");
  if (auto s = f.shape(); !s) return s.error();
  RunRecord r;
  VESSARIN_TRY_ASSIGN(r.model, f.string("model", 0));
  VESSARIN_TRY_ASSIGN(r.stop_reason, f.string("stop_reason", 1));
  VESSARIN_TRY_ASSIGN(r.duration_ms, f.u64("duration_ms", 2, std::numeric_limits<std::uint64_t>::max()));
  VESSARIN_TRY_ASSIGN(r.tokens_in, f.u64("tokens_in", 3, kU32Max));
  VESSARIN_TRY_ASSIGN(r.tokens_out, f.u64("tokens_out", 4, kU32Max));
  VESSARIN_TRY_ASSIGN(r.tokens_total, f.u64("tokens_total", 5, kU32Max));
  VESSARIN_TRY_ASSIGN(r.cache_read, f.u64("cache_read", 6, kU32Max));
  VESSARIN_TRY_ASSIGN(r.tool_calls, f.u64("tool_calls", 7, kU32Max));
  // A whole number such as 2 is accepted too and becomes 2.0.
  if (const Json* cost = f.find("cost_usd", 8); cost != nullptr && !cost->is_null()) {
    if (!cost->is_number()) return f.wrong("cost_usd", "a number or null");
    r.cost_usd = cost->get<double>();
  }
  const Json* approvals = f.find("approvals", 9);
  if (approvals == nullptr) return f.missing("approvals");
  VESSARIN_TRY_ASSIGN(r.approvals, approval_tally_from_json(*approvals));
  const Json* verify = f.find("verify", 10);
  if (verify == nullptr) return f.missing("verify");
  VESSARIN_TRY_ASSIGN(r.verify, verify_snapshot_from_json(*verify));
  VESSARIN_TRY_ASSIGN(r.restore_seq, f.optional_u64("restore_seq", 11));
  VESSARIN_TRY_ASSIGN(r.restore_label, f.optional_string("restore_label", 12));
  VESSARIN_TRY_ASSIGN(r.review_first_edit, f.boolean("review_first_edit", 13, false));
  // The outer test lets an absent count keep the RunRecord default, as u64() alone would report it
  // missing. An explicit null still fails.
  if (const Json* compact = f.find("compact_events", 14); compact != nullptr) {
    VESSARIN_TRY_ASSIGN(r.compact_events, f.u64("compact_events", 14, kU32Max));
  }
  VESSARIN_TRY_ASSIGN(r.compact_note, f.optional_string("compact_note", 15));
  return r;
}

Json context_section_to_json(const ContextSection& section) {
  Json out = Json::object();
  out["label"] = section.label;
  out["tokens"] = section.tokens;
  out["detail"] = section.detail;
  return out;
}

Result<ContextSection> context_section_from_json(const Json& value) {
  Fields f(value, "context section");
  if (auto s = f.shape(); !s) return s.error();
  ContextSection section;
  VESSARIN_TRY_ASSIGN(section.label, f.string("label", 0));
  VESSARIN_TRY_ASSIGN(section.tokens, f.u64("tokens", 1, kU32Max));
  VESSARIN_TRY_ASSIGN(section.detail, f.string("detail", 2));
  return section;
}

Json context_breakdown_to_json(const ContextBreakdown& breakdown) {
  Json sections = Json::array();
  for (const ContextSection& s : breakdown.sections) sections.push_back(context_section_to_json(s));
  Json out = Json::object();
  out["sections"] = std::move(sections);
  out["total_tokens"] = breakdown.total_tokens;
  return out;
}

Result<ContextBreakdown> context_breakdown_from_json(const Json& value) {
  Fields f(value, "context breakdown");
  if (auto s = f.shape(); !s) return s.error();
  ContextBreakdown b;
  const Json* sections = f.find("sections", 0);
  if (sections == nullptr) return f.missing("sections");
  if (!sections->is_array()) return f.wrong("sections", "an array");
  // One bad section fails the whole breakdown, so no partial list is returned.
  for (const Json& s : *sections) {
    auto section = context_section_from_json(s);
    if (!section) return section.error();
    b.sections.push_back(std::move(*section));
  }
  // Taken as stored; it is not compared with the sum of the sections' tokens.
  VESSARIN_TRY_ASSIGN(b.total_tokens, f.u64("total_tokens", 1, kU32Max));
  return b;
}

// Collects a part for each figure worth showing and joins them with middle dots; zero or absent
// figures add nothing. The order of the blocks below is the order in the badge.
std::string format_usage_badge(const RunRecord& r) {
  std::vector<std::string> parts;
  if (r.duration_ms > 0) {
    // 850 gives "850ms" and 12345 gives "12.3s". For 125000, 125000 / 60000 is 2 and the remaining
    // 5000 ms are 5 seconds, padded to "2m 05s".
    if (r.duration_ms < 1000) {
      parts.push_back(std::to_string(r.duration_ms) + "ms");
    } else if (r.duration_ms < 60000) {
      parts.push_back(one_decimal(static_cast<double>(r.duration_ms) / 1000.0) + "s");
    } else {
      std::uint64_t minutes = r.duration_ms / 60000;
      std::uint64_t seconds = (r.duration_ms % 60000) / 1000;
      char buf[64];
      std::snprintf(buf, sizeof buf, "%llum %02llus", static_cast<unsigned long long>(minutes),
                    static_cast<unsigned long long>(seconds));
      parts.emplace_back(buf);
    }
  }
  if (r.tokens_total > 0) {
    // 9999 stays "9999 tok", while 12345 becomes "12.3k tok".
    parts.push_back(r.tokens_total < 10000 ? std::to_string(r.tokens_total) + " tok"
                                           : one_decimal(r.tokens_total / 1000.0) + "k tok");
  }
  if (r.cost_usd && *r.cost_usd > 0 && std::isfinite(*r.cost_usd)) {
    char buf[64];
    // Amounts under a cent get a third decimal: 0.004 shows as "~$0.004", where two decimals would
    // print zero; 0.25 shows as "~$0.25".
    std::snprintf(buf, sizeof buf, *r.cost_usd < 0.01 ? "~$%.3f" : "~$%.2f", *r.cost_usd);
    parts.emplace_back(buf);
  }
  if (r.tool_calls > 0) parts.push_back(std::to_string(r.tool_calls) + " tools");
  // The first operand is widened so that the whole sum runs in 64 bits; three large 32-bit counts
  // could otherwise wrap, even to 0, and hide the part.
  const std::uint64_t decisions =
      std::uint64_t{r.approvals.approved} + r.approvals.denied + r.approvals.rejected_edits;
  if (decisions > 0) {
    parts.push_back(std::to_string(r.approvals.approved) + " ok / " + std::to_string(r.approvals.denied) +
                    " deny / " + std::to_string(r.approvals.rejected_edits) + " reject");
  }
  // A verification that ran wins over the command count; "verify pending" needs commands that have
  // not run.
  if (r.verify.ran) {
    parts.emplace_back("verify");
  } else if (r.verify.command_count > 0) {
    parts.emplace_back("verify pending");
  }
  if (r.restore_label) parts.push_back(*r.restore_label);
  if (r.review_first_edit) parts.emplace_back("first-edit");
  if (r.cache_read > 0) {
    parts.push_back(r.cache_read < 1000 ? std::to_string(r.cache_read) + " cache"
                                        : one_decimal(r.cache_read / 1000.0) + "k cache");
  }
  // A single compaction is named without a number; 3 of them give "compact×3".
  if (r.compact_events == 1) {
    parts.emplace_back("compacted");
  } else if (r.compact_events > 1) {
    parts.push_back("compact\u00d7" + std::to_string(r.compact_events));
  }
  // With nothing to show, the badge falls back to the stop reason, so it is empty only if that is
  // empty too.
  if (parts.empty()) return r.stop_reason;
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += " \u00b7 ";
    out += parts[i];
  }
  return out;
}

}  // namespace vessarin::agent

#undef VESSARIN_TRY_ASSIGN
