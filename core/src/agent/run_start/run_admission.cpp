/*
 * Decides whether a run may start and holds the small rules applied to a run that does.
 * check_run_admission reads one traffic snapshot and returns the first reason that blocks; a
 * caller turns that reason into a notice with push_deferred_notice, which words it through
 * deferral_reason_text. The rest are independent functions over their arguments: the prompt and
 * endpoint tests, the conversation window, the first-edit switches, and the effort and label of a
 * route. No state is kept between calls, so an admission holds only for the snapshot it was given.
 */
#include "agent/run_start/run_admission.hpp"

#include <array>

#include "agent/providers/model_rules.hpp"
#include "util/text.hpp"

namespace vessarin::agent::run_start {

std::string_view admission_caller_label(RunAdmissionKind kind) {
  static constexpr std::array<std::string_view, 7> kLabels = {
      "operator prompt", "operator queue",  "campaign conductor", "background wakeup",
      "phone prompt",    "pending kickoff", "automation fire"};
  // The enum value is the index, so the table must stay in the enum's order. A value past the end
  // reads as "operator prompt" instead of reading outside the array.
  const auto i = static_cast<std::size_t>(kind);
  return i < kLabels.size() ? kLabels[i] : std::string_view("operator prompt");
}

std::string_view deferral_reason_text(DeferralReason reason) {
  static constexpr std::array<std::string_view, 9> kTexts = {
      "main-tree writer busy",
      "operator prompt waiting",
      "pending kickoff waiting",
      "dispatch confirmation waiting",
      "isolated worktree slots exhausted",
      "merge backlog serializes worktrees",
      "no workspace open",
      "campaign not running",
      "mission already in flight"};
  const auto i = static_cast<std::size_t>(reason);
  return i < kTexts.size() ? kTexts[i] : std::string_view("main-tree writer busy");
}

// The order of the tests decides which reason is reported when several apply: a waiting kickoff
// comes before queued operator prompts, then a dispatch confirmation, and the busy writer last.
Admission check_run_admission(const TrafficSnapshot& snap, RunAdmissionKind kind, bool isolated) {
  // For the other kinds the flag is dropped, so an automation fire that asks for isolation is
  // still held to the writer limit.
  const bool iso = isolated && (kind == RunAdmissionKind::OperatorPrompt || kind == RunAdmissionKind::OperatorQueue ||
                                kind == RunAdmissionKind::MissionRun);
  auto blocked = [](DeferralReason r) { return Admission{true, r}; };
  // A waiting kickoff holds back all work on the main checkout except the kickoff itself, which
  // would otherwise block on its own flag.
  if (kind != RunAdmissionKind::PendingKickoff && !iso && snap.pending_kickoff) {
    return blocked(DeferralReason::PendingKickoffWaiting);
  }
  const bool operator_kind = kind == RunAdmissionKind::OperatorPrompt || kind == RunAdmissionKind::OperatorQueue ||
                             kind == RunAdmissionKind::PendingKickoff;
  // Queued operator prompts go ahead of missions, wakeups, phone prompts and automation on the
  // main checkout. The operator kinds are exempt, or the queue could not drain.
  if (!iso && !operator_kind && snap.queued_operator_prompts > 0) {
    return blocked(DeferralReason::OperatorPromptWaiting);
  }
  if (!iso && kind != RunAdmissionKind::PhonePrompt && kind != RunAdmissionKind::PendingKickoff &&
      snap.dispatch_confirmation_pending) {
    return blocked(DeferralReason::DispatchConfirmationWaiting);
  }
  if (iso) {
    // With a limit of 1, no worktree in use and one pending merge, the slot test passes and the
    // backlog blocks. With a limit of 2 the same merge does not matter.
    if (snap.worktrees >= snap.worktree_limit) return blocked(DeferralReason::WorktreeSlotsExhausted);
    if (snap.pending_merges > 0 && snap.worktree_limit < 2) return blocked(DeferralReason::MergeBacklog);
    return {};
  }
  if (snap.writers >= snap.writer_limit) return blocked(DeferralReason::WriterBusy);
  return {};
}

void push_deferred_notice(std::deque<std::string>& notices, std::string_view caller, DeferralReason reason) {
  std::string text = std::string(caller) + " deferred: " + std::string(deferral_reason_text(reason));
  // Only the newest notice is compared, so a caller retrying in a loop adds one line, while the
  // sequence A, B, A keeps all three.
  if (!notices.empty() && notices.back() == text) return;
  notices.push_back(std::move(text));
  while (notices.size() > kDeferredNoticeLimit) notices.pop_front();
}

namespace {

// Leading blanks are ASCII spaces, tabs and line breaks (what an operator's
// paste leaves before a prompt).
std::string_view skip_blanks(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  return s.substr(i);
}

}  // namespace

bool is_internal_prompt(std::string_view prompt) {
  const std::string_view rest = skip_blanks(prompt);
  return rest.starts_with("Before we wrap up") || rest.starts_with("You are running the mission");
}

bool is_local_endpoint(std::string_view base_url) {
  const std::string lower = text::to_lower_ascii(base_url);
  for (std::string_view marker : {"localhost", "127.0.0.1", "0.0.0.0", "[::1]", ":11434", ":1234"}) {
    if (lower.find(marker) != std::string::npos) return true;
  }
  return false;
}

Conversation run_conversation_window(const Conversation& messages, std::size_t limit) {
  // With 75 messages and a limit of 60 the window starts at 15; if 15 and 16 are tool results it
  // moves to 17 and 58 messages remain. A short conversation also loses leading tool results, and
  // one made only of them gives an empty window.
  std::size_t start = messages.size() > limit ? messages.size() - limit : 0;
  while (start < messages.size() && messages[start].role() == Role::Tool) ++start;
  return Conversation(messages.begin() + static_cast<std::ptrdiff_t>(start), messages.end());
}

std::string project_name_for(const std::filesystem::path& folder) {
  std::filesystem::path p = folder;
  // A trailing separator leaves an empty file name; the folder is the one before it.
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  // A bare root has no relative path, so it was not shortened above and its file name is empty
  // here; that is what selects the fallback name.
  std::string name = p.filename().string();
  return name.empty() ? std::string("Vessarin") : name;
}

FirstEditSettings first_edit_settings(bool review_first_edit, bool edit_review) {
  FirstEditSettings s;
  // Reviewing each edit already covers the first one, so the gate is disabled then too. It stays
  // enabled only for review_first_edit true with edit_review false.
  s.gate_disabled = !review_first_edit || edit_review;
  s.gate_unless_full_access = true;
  s.review_each_edit = edit_review;
  return s;
}

FirstEditSwitches first_edit_switches(const FirstEditSettings& settings, bool plan_mode, bool full_access) {
  FirstEditSwitches out;
  if (!settings.gate_disabled) {
    // Settings from first_edit_settings take the first branch, which gates in each mode but full
    // access. The plan mode flag counts only for settings built with gate_unless_full_access
    // false.
    out.gate_on = settings.gate_unless_full_access ? !full_access : plan_mode;
  }
  out.review_each_edit = settings.review_each_edit && !full_access;
  return out;
}

std::string_view route_kind_name(RouteKind kind) {
  switch (kind) {
    case RouteKind::Codex:
      return "codex";
    case RouteKind::Copilot:
      return "copilot";
    case RouteKind::Grok:
      break;
  }
  return "grok";
}

ReasoningEffort effort_for_route(RouteKind kind, std::string_view model, ReasoningEffort effort) {
  using E = ReasoningEffort;
  // Auto is accepted on each route, so the cases below only judge an explicit choice.
  if (effort == E::Auto) return effort;
  switch (kind) {
    case RouteKind::Grok:
      if (providers::grok_model_is_reasoning(model) && (effort == E::Low || effort == E::Medium || effort == E::High)) {
        return effort;
      }
      return E::Auto;
    case RouteKind::Codex: {
      // None and Minimal fall through both tests here and become Auto.
      if (effort == E::Low || effort == E::Medium || effort == E::High || effort == E::XHigh) return effort;
      const std::string lower = text::to_lower_ascii(text::trim(model));
      // Ultra depends on the model family: " GPT-5.6-x" is trimmed and lowered, matches the first
      // prefix and keeps Ultra, while "gpt-5.5" drops to Auto.
      if (effort == E::Ultra && (lower.starts_with("gpt-5.6") || lower.starts_with("gpt-6-astra"))) return effort;
      return E::Auto;
    }
    case RouteKind::Copilot:
      break;
  }
  return E::Auto;
}

ReasoningEffort effort_for_account(std::uint8_t wire_family, std::string_view model, ReasoningEffort effort) {
  if (wire_family == 1 && providers::model_supports_effort(model, effort)) return effort;
  return ReasoningEffort::Auto;
}

std::string_view effort_display_name(ReasoningEffort effort) {
  static constexpr std::array<std::string_view, 8> kNames = {"Auto", "None", "Minimal", "Light",
                                                             "Medium", "High", "Extra High", "Ultra"};
  // The names follow the numeric order of ReasoningEffort; adding or moving a value there means
  // changing this table as well.
  const auto i = static_cast<std::size_t>(effort);
  return i < kNames.size() ? kNames[i] : std::string_view("Auto");
}

std::string class_glyph(std::uint8_t class_index) {
  // Architect, engineer, scribe, auditor, scout.
  static constexpr std::array<std::string_view, 5> kGlyphs = {"\xee\x87\x88", "\xee\x97\x94", "\xee\x8e\xae",
                                                              "\xee\x8c\x8c", "\xee\xa9\xa4"};
  return class_index < kGlyphs.size() ? std::string(kGlyphs[class_index]) : std::string();
}

std::string run_route_label(const RouteLabelInput& in) {
  std::string prefix;
  if (in.agent) prefix = class_glyph(in.agent->first) + " " + in.agent->second + " \xc2\xb7 ";
  // An account label takes precedence over the route kind, and the effort is not shown for it.
  if (in.account_label) return prefix + *in.account_label + " \xc2\xb7 " + in.model;
  switch (in.kind) {
    case RouteKind::Copilot:
      return in.model == "auto" ? prefix + "Copilot auto" : prefix + "Copilot " + in.model;
    case RouteKind::Codex:
      return prefix + "Codex " + in.model + " \xc2\xb7 " + std::string(effort_display_name(in.effort));
    case RouteKind::Grok:
      break;
  }
  // A model without reasoning gets no effort suffix, in line with effort_for_route, which gives it
  // only Auto.
  if (providers::grok_model_is_reasoning(in.model)) {
    return prefix + "Grok " + in.model + " \xc2\xb7 " + std::string(effort_display_name(in.effort));
  }
  return prefix + "Grok " + in.model;
}

std::optional<bool> perf_trace_from_env(const char* value) {
  if (value == nullptr) return std::nullopt;
  // The value is compared without trimming, so "FALSE" turns the trace off but "off " with a
  // trailing blank turns it on.
  const std::string lower = text::to_lower_ascii(value);
  return !(lower == "0" || lower == "false" || lower == "off" || lower == "no");
}

}  // namespace vessarin::agent::run_start
