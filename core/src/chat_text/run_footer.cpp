/*
 * Condenses a run into short texts and facts: the footer line, tool counts, approvals, review
 * findings, notices and sign-in failures. The footer is joined from the fields of a RunFooter,
 * each formatted by a helper here or from the included formats. The tool count and the refusal
 * check walk the transcript backwards and stop at the last user entry, so they cover the latest
 * run only, while the approval tally reads every entry. None of the functions changes the
 * transcript.
 */
#include "chat_text/run_footer.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <ctime>
#include <limits>

#include "chat_text/formats.hpp"
#include "chat_text/job_notes.hpp"
#include "chat_text/text_helpers.hpp"
#include "tools/base/tool_table.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace vessarin::chat_text {

namespace {

// A call the operator approves one by one (the tool table says which).
bool asks_approval(std::string_view name) {
  const tools::ToolDescriptor* tool = tools::find_tool(name);
  return tool != nullptr && tool->has(tools::kAsksApproval);
}

constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();
constexpr std::string_view kDot = " \u00b7 ";
// A stop reason is shown whole up to this many characters.
constexpr std::size_t kShownReasonChars = 120;

// Adds in 64 bits and stops at the 32-bit maximum, so a huge count stays huge instead of wrapping
// to a small one.
std::uint32_t sat_add(std::uint32_t a, std::uint32_t b) {
  const std::uint64_t s = static_cast<std::uint64_t>(a) + b;
  return s > kU32Max ? kU32Max : static_cast<std::uint32_t>(s);
}

void join(std::string& out, std::string_view part) {
  // The separator goes in only once there is text before it, so a line never starts with a dot.
  if (!out.empty()) out += kDot;
  out += part;
}

}  // namespace

std::string run_status_word(std::string_view r) {
  // An empty reason counts as a normal end. Exact words are tested before the patterns below, and
  // what matches neither is shown in brackets, as in "stopped (max-turns)".
  if (r.empty() || r == "EndTurn" || r == "completed" || r == "idle" || r == "handed-off" || r == "stop") {
    return "completed";
  }
  if (r == "not-signed-in") return "sign-in needed";
  if (r == "cancelled") return "cancelled";
  if (r.starts_with("http-") || r.ends_with("-error")) return "issue";
  return "stopped (" + ellipsize_middle(r, kShownReasonChars) + ")";
}

std::string format_cost_usd(double usd) {
  char buf[64];
  // Smaller amounts get more decimals so that they do not shrink to zero: 1.5 gives "$1.50", 0.05
  // gives "$0.050" and 0.0012 gives "$0.0012". The choice is made before rounding, so 0.9996 reads
  // "$1.000".
  const int decimals = usd >= 1.0 ? 2 : usd >= 0.01 ? 3 : 4;
  std::snprintf(buf, sizeof buf, "$%.*f", decimals, usd);
  return buf;
}

std::string run_model_label(const std::optional<std::string>& run_label, const std::optional<std::string>& selected) {
  // Only this exact label is extended with the selected model; any other run label is shown alone
  // and wins over the selection.
  if (run_label && *run_label == "Copilot auto" && selected) return "Copilot auto -> " + *selected;
  if (run_label) return *run_label;
  if (selected) return "model " + *selected;
  return "model unknown";
}

std::uint32_t usage_input_tokens(const agent::TokenUsage& u) {
  // Cached tokens are part of the input figure. With 200 prompt tokens, 800 read from the cache
  // and none written to it, the line says 1000 in and then names the 800 again as cached.
  return sat_add(sat_add(u.prompt_tokens, u.cache_read_tokens), u.cache_creation_tokens);
}

std::string usage_line(const agent::TokenUsage& u) {
  std::string out = format_token_count(u.total_tokens) + " tok";
  const std::uint32_t in = usage_input_tokens(u);
  if (in != 0 || u.completion_tokens != 0) {
    join(out, "in " + format_token_count(in) + " / out " + format_token_count(u.completion_tokens));
  }
  if (u.cache_read_tokens != 0) join(out, format_token_count(u.cache_read_tokens) + " cached");
  if (u.reasoning_tokens && *u.reasoning_tokens != 0) join(out, format_token_count(*u.reasoning_tokens) + " thinking");
  return out;
}

std::string footer_clock_time(std::int64_t epoch_ms) {
  const std::time_t secs = static_cast<std::time_t>(epoch_ms / 1000);
  std::tm tm{};
  // localtime_r fills the local struct rather than a buffer shared between threads. On failure the
  // text is empty, and run_footer_text leaves an empty time out.
  if (localtime_r(&secs, &tm) == nullptr) return {};
  char buf[32];
  const std::size_t n = std::strftime(buf, sizeof buf, "%I:%M %p", &tm);
  std::string out(buf, n);
  // "%I" pads to two digits, so "09:05 AM" becomes "9:05 AM" while "12:05 AM" is untouched.
  if (out.starts_with('0')) out.erase(0, 1);
  return out;
}

std::string run_footer_text(const RunFooter& f) {
  std::string out = run_status_word(f.stop_reason);
  // Refusals replace only a normal end; a cancelled or failed run keeps its own word.
  if (f.all_refused && out == "completed") out = "blocked";
  join(out, format_duration_ms(f.duration_ms));
  if (!f.time.empty()) join(out, f.time);
  join(out, f.model_label);
  if (f.usage) join(out, usage_line(*f.usage));
  // A cost of zero is left out rather than shown as "$0.0000".
  if (f.cost_usd > 0) join(out, "~" + format_cost_usd(f.cost_usd));
  if (f.tool_count != 0) join(out, std::to_string(f.tool_count) + " tools");
  return out;
}

std::uint32_t run_tool_count(const std::vector<sessions::TranscriptEntry>& transcript) {
  std::uint32_t n = 0;
  for (auto it = transcript.rbegin(); it != transcript.rend(); ++it) {
    // The last user entry marks where the latest run began.
    if (it->role == sessions::EntryRole::User) break;
    if (it->role == sessions::EntryRole::Tool && n < kU32Max) ++n;
  }
  return n;
}

bool is_refused_tool_result(std::string_view result) {
  std::string_view r = text::trim(result);
  // Drops the seven bytes of "[error]" and trims again, so "[error] Refused: no" and "Refused: no"
  // are treated alike.
  if (r.starts_with("[error]")) r = text::trim(r.substr(7));
  return r.starts_with("Refused:");
}

bool run_work_all_refused(const std::vector<sessions::TranscriptEntry>& transcript) {
  bool any = false;
  for (auto it = transcript.rbegin(); it != transcript.rend(); ++it) {
    if (it->role == sessions::EntryRole::User) break;
    if (it->role != sessions::EntryRole::Tool || !it->tool) continue;
    // One result that is not a refusal settles the answer, and an empty result counts as such.
    if (!is_refused_tool_result(it->tool->result)) return false;
    any = true;
  }
  // Without this flag a run that called no tools would pass as fully refused.
  return any;
}

agent::ApprovalTally approval_tally(const std::vector<sessions::TranscriptEntry>& transcript) {
  agent::ApprovalTally t;
  for (const sessions::TranscriptEntry& e : transcript) {
    // A call without a result has no outcome to count yet.
    if (e.role != sessions::EntryRole::Tool || !e.tool || e.tool->result.empty()) continue;
    const std::string_view result = text::trim(e.tool->result);
    const std::string_view name = e.tool->name;
    // The markers may stand anywhere in the result. Denial is tested first, so a result with both
    // markers is counted once, as denied.
    if (result.find("[denied]") != std::string_view::npos) {
      t.denied = sat_add(t.denied, 1);
    } else if (result.find("[rejected]") != std::string_view::npos) {
      t.rejected_edits = sat_add(t.rejected_edits, 1);
    } else if (asks_approval(name) && !result.starts_with('[')) {
      t.approved = sat_add(t.approved, 1);
    }
  }
  return t;
}

std::optional<std::vector<ReviewFinding>> read_review_findings(
    const std::vector<sessions::TranscriptEntry>& transcript) {
  const sessions::TranscriptEntry* last = nullptr;
  // Only the newest assistant entry is read; when it has no findings block, older replies are not
  // searched.
  for (auto it = transcript.rbegin(); it != transcript.rend(); ++it) {
    if (it->role == sessions::EntryRole::Assistant) {
      last = &*it;
      break;
    }
  }
  if (!last) return std::nullopt;
  constexpr std::string_view kFence = "```review-findings";
  const std::string_view text = last->text;
  const std::size_t at = text.find(kFence);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(at + kFence.size());
  if (const std::size_t cr = rest.find('\r'); cr != std::string_view::npos) rest = rest.substr(cr + 1);
  if (const std::size_t lf = rest.find('\n'); lf != std::string_view::npos) rest = rest.substr(lf + 1);
  const std::size_t end = rest.find("```");
  // A block whose closing fence is absent gives no findings at all, not a partial list.
  if (end == std::string_view::npos) return std::nullopt;
  auto parsed = json::parse(text::trim(rest.substr(0, end)));
  // Nullopt means there was no readable list, while an empty array gives an empty vector; callers
  // can tell the two apart.
  if (!parsed || !parsed->is_array()) return std::nullopt;
  std::vector<ReviewFinding> findings;
  for (const Json& el : *parsed) {
    if (!el.is_object()) continue;
    // Treats a missing member and a blank one alike, so the check after the four reads covers
    // both.
    auto text_of = [&](const char* key) -> std::optional<std::string> {
      const std::string* raw = json::text_member(el, key);
      if (raw == nullptr) return std::nullopt;
      std::string v(text::trim(*raw));
      if (v.empty()) return std::nullopt;
      return v;
    };
    auto file = text_of("file");
    auto severity = text_of("severity");
    auto title = text_of("title");
    auto detail = text_of("detail");
    if (!file || !severity || !title || !detail) continue;
    // The match is exact, so "High" drops the finding. A dropped element does not affect the
    // others.
    if (*severity != "low" && *severity != "medium" && *severity != "high") continue;
    ReviewFinding f{std::move(*file), std::move(*severity), std::move(*title), std::move(*detail), std::nullopt};
    // The line number is optional: when it is missing, fractional or negative, the finding is kept
    // without one.
    if (const auto line = el.find("line"); line != el.end() && line->is_number_integer()) {
      // Non-negative numbers from parsed JSON are stored as unsigned; reading them as such keeps
      // values above the signed 64-bit range intact.
      if (line->is_number_unsigned()) {
        f.line = line->get<std::uint64_t>();
      } else if (line->get<std::int64_t>() >= 0) {
        f.line = static_cast<std::uint64_t>(line->get<std::int64_t>());
      }
    }
    findings.push_back(std::move(f));
  }
  return findings;
}

std::string normalize_notice_text(std::string_view text) {
  constexpr std::string_view kCollect = " \u2014 collect";
  std::string jobs;
  TextLines lines(text);
  // If at least one finish line is found, the result holds only the rebuilt finish lines and all
  // other text is dropped. The id is printed from its number, so "+012" comes out as 12.
  while (auto line = lines.next()) {
    auto note = parse_background_job_line(*line);
    if (!note) continue;
    std::string_view command = note->command;
    if (command.starts_with(": ")) command = text::trim(command.substr(2));
    if (command.empty()) continue;
    if (!jobs.empty()) jobs += "\n";
    jobs += "[background job " + std::to_string(note->job_id) + " finished, exit " + note->exit + ", after " +
            note->seconds + "s] $ " + std::string(command);
  }
  if (!jobs.empty()) return jobs;
  const std::size_t at = text.find(kCollect);
  // Used when no job line was found. Without the marker `at` is npos and substr keeps the whole
  // text.
  return std::string(text::trim(text.substr(0, at)));
}

std::optional<sessions::ProviderKind> classify_sign_in_failure(std::string_view message,
                                                               sessions::ProviderKind family) {
  const std::string m = text::to_lower_ascii(message);
  auto has = [&](std::string_view s) { return m.find(s) != std::string::npos; };
  // First gate: the message must speak of a refused sign-in. The search runs on lower-cased text,
  // so the words listed here must be lower case too.
  if (!(has("http 401") || has("http 403") || has("unauthorized") || has("unauthenticated") ||
        has("not authenticated"))) {
    return std::nullopt;
  }
  bool confirmed = false;
  // Second gate: the message must also name something tied to the given family. "HTTP 401 from
  // GitHub" is confirmed for Copilot but gives nullopt for Codex.
  switch (family) {
    case sessions::ProviderKind::Copilot: confirmed = has("copilot") || has("github"); break;
    case sessions::ProviderKind::Codex:
      confirmed = has("chatgpt") || has("codex") || has("oauth") || has("access token") || has("session");
      break;
    case sessions::ProviderKind::Grok: confirmed = has("oauth") || has("could not be validated"); break;
  }
  if (!confirmed) return std::nullopt;
  return family;
}

std::string cross_project_end_word(std::string_view r) {
  if (r == "idle" || r == "EndTurn" || r == "completed") return "finished";
  if (r == "cancelled") return "was cancelled";
  // The reason is inserted whole, without the shortening that run_status_word applies.
  return "stopped before completion (" + std::string(r) + ")";
}

}  // namespace vessarin::chat_text
