/*
 * Converts the run, approval, verification and context records to JSON and back, and renders a run
 * record as a one-line badge. Each reader wraps its input in Fields, returns the shape error if
 * there is one, then pulls out the values one by one and leaves at the first failure, so no
 * half-filled record reaches the caller. Nested records go through their own readers and writers.
 */
#include "agent/model/run_records.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

namespace vessarin::agent {
namespace {

// One record given either as an object (by key) or as an array (by position,
// in the order of `keys`); the array form is read as the object it stands for.
class Fields {
 public:
  // The keys name the positions of the array form: a tally given as [2, 0, 1] becomes approved 2,
  // denied 0, rejected_edits 1. Surplus elements are ignored, and a short array leaves its last
  // keys absent, just like keys missing from an object.
  Fields(const Json& value, std::string_view name, std::initializer_list<std::string_view> keys) {
    if (value.is_array()) {
      named_ = Json::object();
      std::size_t i = 0;
      for (std::string_view key : keys) {
        if (i >= value.size()) break;
        named_[std::string(key)] = value[i++];
      }
    }
    auto record = json::Record::of(value.is_array() ? named_ : value, name);
    if (record) {
      record_.emplace(std::move(*record));
    } else {
      shape_error_ = std::move(record).error();
    }
  }
  Fields(const Fields&) = delete;
  Fields& operator=(const Fields&) = delete;

  // A constructor can't return an error, so it is kept for this call. Exactly one of record_ and
  // shape_error_ is set, so without a record there is an error to dereference.
  Status shape() const {
    if (record_) return {};
    return *shape_error_;
  }
  // Call the readers only after shape() succeeded.
  const json::Record& operator*() const { return *record_; }
  const json::Record* operator->() const { return &*record_; }

 private:
  // Stays null unless the input was an array. Declared before record_, so it is built before it
  // and destroyed after it.
  Json named_;
  std::optional<json::Record> record_;
  std::optional<Error> shape_error_;
};

// Returns from the enclosing function when expr fails, otherwise moves its value into target. expr
// is evaluated once, in the scope where _r is declared, so it must not use that name itself.
#define VESSARIN_TRY_ASSIGN(target, expr) \
  do {                                    \
    auto _r = (expr);                     \
    if (!_r) return _r.error();           \
    target = std::move(*_r);              \
  } while (0)

// Rounds to the nearest tenth rather than cutting: 12.345 gives 12.3 and 59.999 gives 60.0.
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
  Fields f(value, "approvals", {"approved", "denied", "rejected_edits"});
  if (auto s = f.shape(); !s) return s.error();
  ApprovalTally t;
  VESSARIN_TRY_ASSIGN(t.approved, f->required<std::uint32_t>("approved"));
  VESSARIN_TRY_ASSIGN(t.denied, f->required<std::uint32_t>("denied"));
  VESSARIN_TRY_ASSIGN(t.rejected_edits, f->required<std::uint32_t>("rejected_edits"));
  return t;
}

Json verify_snapshot_to_json(const VerifySnapshot& s) {
  Json out = Json::object();
  // An absent optional is written as null, not left out, so the object has the same keys for every
  // snapshot.
  out["mission_id"] = s.mission_id ? Json(*s.mission_id) : Json(nullptr);
  out["mission_title"] = s.mission_title ? Json(*s.mission_title) : Json(nullptr);
  out["command_count"] = s.command_count;
  out["ran"] = s.ran;
  out["evidence"] = s.evidence;
  return out;
}

Result<VerifySnapshot> verify_snapshot_from_json(const Json& value) {
  Fields f(value, "verify", {"mission_id", "mission_title", "command_count", "ran", "evidence"});
  if (auto s = f.shape(); !s) return s.error();
  VerifySnapshot s;
  VESSARIN_TRY_ASSIGN(s.mission_id, f->optional<std::string>("mission_id"));
  VESSARIN_TRY_ASSIGN(s.mission_title, f->optional<std::string>("mission_title"));
  VESSARIN_TRY_ASSIGN(s.command_count, f->required<std::uint64_t>("command_count"));
  VESSARIN_TRY_ASSIGN(s.ran, f->required<bool>("ran"));
  // The list is checked by hand: a missing key, a value that is not a list or an element that is
  // not text fails the whole snapshot, while an empty list is accepted.
  const Json* evidence = f->find("evidence");
  if (evidence == nullptr) return f->missing("evidence");
  if (!evidence->is_array()) return f->wrong("evidence", "a list of texts");
  for (const Json& e : *evidence) {
    if (!e.is_string()) return f->wrong("evidence", "a list of texts");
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
  // JSON has no NaN or infinity, so a cost that is not finite goes out as null like an unknown
  // one, and the two can't be told apart afterwards.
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

Result<RunRecord> run_record_from_json(const Json& value) {
  // This order is the layout of the array form, so a key inserted in the middle would shift the
  // meaning of existing arrays; a new one belongs at the end. An array that stops after verify
  // (element 10, counted from 0) still holds every required value.
  Fields f(value, "run_record",
           {"model", "stop_reason", "duration_ms", "tokens_in", "tokens_out", "tokens_total", "cache_read", "tool_calls",
            "cost_usd", "approvals", "verify", "restore_seq", "restore_label", "review_first_edit", "compact_events",
            "compact_note"});
  if (auto s = f.shape(); !s) return s.error();
  RunRecord r;
  VESSARIN_TRY_ASSIGN(r.model, f->required<std::string>("model"));
  VESSARIN_TRY_ASSIGN(r.stop_reason, f->required<std::string>("stop_reason"));
  VESSARIN_TRY_ASSIGN(r.duration_ms, f->required<std::uint64_t>("duration_ms"));
  VESSARIN_TRY_ASSIGN(r.tokens_in, f->required<std::uint32_t>("tokens_in"));
  VESSARIN_TRY_ASSIGN(r.tokens_out, f->required<std::uint32_t>("tokens_out"));
  VESSARIN_TRY_ASSIGN(r.tokens_total, f->required<std::uint32_t>("tokens_total"));
  VESSARIN_TRY_ASSIGN(r.cache_read, f->required<std::uint32_t>("cache_read"));
  VESSARIN_TRY_ASSIGN(r.tool_calls, f->required<std::uint32_t>("tool_calls"));
  VESSARIN_TRY_ASSIGN(r.cost_usd, f->optional<double>("cost_usd"));
  const Json* approvals = f->find("approvals");
  if (approvals == nullptr) return f->missing("approvals");
  // The tally's own reader decides its form, so an object record may hold an array here, and the
  // other way round.
  VESSARIN_TRY_ASSIGN(r.approvals, approval_tally_from_json(*approvals));
  const Json* verify = f->find("verify");
  if (verify == nullptr) return f->missing("verify");
  VESSARIN_TRY_ASSIGN(r.verify, verify_snapshot_from_json(*verify));
  VESSARIN_TRY_ASSIGN(r.restore_seq, f->optional<std::uint64_t>("restore_seq"));
  VESSARIN_TRY_ASSIGN(r.restore_label, f->optional<std::string>("restore_label"));
  // The field is a plain bool while the optional reader yields std::optional, hence the detour; a
  // record without the key gets false. compact_events below works alike, with 0.
  std::optional<bool> review_first_edit;
  VESSARIN_TRY_ASSIGN(review_first_edit, f->optional<bool>("review_first_edit"));
  r.review_first_edit = review_first_edit.value_or(false);
  std::optional<std::uint32_t> compact_events;
  VESSARIN_TRY_ASSIGN(compact_events, f->optional<std::uint32_t>("compact_events"));
  r.compact_events = compact_events.value_or(0);
  VESSARIN_TRY_ASSIGN(r.compact_note, f->optional<std::string>("compact_note"));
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
  Fields f(value, "context section", {"label", "tokens", "detail"});
  if (auto s = f.shape(); !s) return s.error();
  ContextSection section;
  VESSARIN_TRY_ASSIGN(section.label, f->required<std::string>("label"));
  VESSARIN_TRY_ASSIGN(section.tokens, f->required<std::uint32_t>("tokens"));
  VESSARIN_TRY_ASSIGN(section.detail, f->required<std::string>("detail"));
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
  Fields f(value, "context breakdown", {"sections", "total_tokens"});
  if (auto s = f.shape(); !s) return s.error();
  ContextBreakdown b;
  const Json* sections = f->find("sections");
  if (sections == nullptr) return f->missing("sections");
  if (!sections->is_array()) return f->wrong("sections", "a list");
  for (const Json& s : *sections) {
    auto section = context_section_from_json(s);
    if (!section) return section.error();
    b.sections.push_back(std::move(*section));
  }
  // Taken as stored; it is not compared with the sum of the sections.
  VESSARIN_TRY_ASSIGN(b.total_tokens, f->required<std::uint32_t>("total_tokens"));
  return b;
}

// Collects the parts that have something to show, in a fixed order, and joins them at the end, so
// a zero count leaves no stray separator.
std::string format_usage_badge(const RunRecord& r) {
  std::vector<std::string> parts;
  if (r.duration_ms > 0) {
    if (r.duration_ms < 1000) {
      parts.push_back(std::to_string(r.duration_ms) + "ms");
    } else if (r.duration_ms < 60000) {
      parts.push_back(one_decimal(static_cast<double>(r.duration_ms) / 1000.0) + "s");
    } else {
      // Fractions of a second are cut off: 61999 ms is 1 minute and 1999 / 1000 = 1 second, shown
      // as 1m 01s. Minutes are not split into hours, so an hour reads 60m 00s.
      std::uint64_t minutes = r.duration_ms / 60000;
      std::uint64_t seconds = (r.duration_ms % 60000) / 1000;
      char buf[64];
      std::snprintf(buf, sizeof buf, "%llum %02llus", static_cast<unsigned long long>(minutes),
                    static_cast<unsigned long long>(seconds));
      parts.emplace_back(buf);
    }
  }
  if (r.tokens_total > 0) {
    // 9999 is still shown in full; from 10000 on the count is in thousands, as 10.0k tok.
    parts.push_back(r.tokens_total < 10000 ? std::to_string(r.tokens_total) + " tok"
                                           : one_decimal(r.tokens_total / 1000.0) + "k tok");
  }
  if (r.cost_usd && *r.cost_usd > 0 && std::isfinite(*r.cost_usd)) {
    char buf[64];
    // Below a cent a third decimal is kept: 0.004 shows as ~$0.004, where two decimals would give
    // 0.00.
    std::snprintf(buf, sizeof buf, *r.cost_usd < 0.01 ? "~$%.3f" : "~$%.2f", *r.cost_usd);
    parts.emplace_back(buf);
  }
  if (r.tool_calls > 0) parts.push_back(std::to_string(r.tool_calls) + " tools");
  // The first term is widened to 64 bits, so adding three 32-bit counts can't wrap round to 0 and
  // hide the part.
  const std::uint64_t decisions =
      std::uint64_t{r.approvals.approved} + r.approvals.denied + r.approvals.rejected_edits;
  if (decisions > 0) {
    parts.push_back(std::to_string(r.approvals.approved) + " ok / " + std::to_string(r.approvals.denied) +
                    " deny / " + std::to_string(r.approvals.rejected_edits) + " reject");
  }
  // A verification that ran wins over the command count; with no commands and no run, nothing is
  // shown.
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
  if (r.compact_events == 1) {
    parts.emplace_back("compacted");
  } else if (r.compact_events > 1) {
    parts.push_back("compact\u00d7" + std::to_string(r.compact_events));
  }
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
