// The gate every run the window starts passes first, and the helpers the
// window's run start shares with its callers: which kind of work may start
// now (one writer on the main checkout at a time, isolated worktree runs up
// to the mission concurrency limit and never behind that writer), the
// deferred-notice list that says why work waits, and the rules the run start
// applies to the route, the conversation window, the first-edit gate and the
// route label. Nothing here holds a UI type, so the window and tests share
// one definition.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "agent/model/chat_message.hpp"

namespace vessarin::agent::run_start {

// What asks to start a run (the order is fixed).
enum class RunAdmissionKind : std::uint8_t {
  OperatorPrompt = 0,
  OperatorQueue = 1,
  MissionRun = 2,
  BackgroundWakeup = 3,
  PhonePrompt = 4,
  PendingKickoff = 5,
  AutomationFire = 6,
};

// "operator prompt", "operator queue", "campaign conductor", "background
// wakeup", "phone prompt", "pending kickoff", "automation fire".
std::string_view admission_caller_label(RunAdmissionKind kind);

// The traffic of the window at the moment of asking (the panel builds it).
struct TrafficSnapshot {
  std::uint32_t writers = 0;       // runs writing to the main checkout
  std::uint32_t writer_limit = 1;  // always 1
  std::uint32_t worktrees = 0;     // isolated worktrees in use
  std::uint32_t worktree_limit = 1;  // the mission concurrency limit
  std::uint32_t pending_merges = 0;
  std::uint32_t queued_operator_prompts = 0;  // of the visible chat
  bool pending_kickoff = false;
  bool dispatch_confirmation_pending = false;
  // What the traffic views show besides; the admission reads none of it.
  std::uint32_t sessions = 1;            // the project's chats (the visible one and the others)
  std::uint32_t running = 0;             // writers + worktrees
  std::uint32_t pending_asks = 0;        // 1 when a kickoff, a dispatch confirmation or an ask waits
  std::uint32_t background_wakeups = 0;  // none are counted yet
  std::uint32_t inflight_missions = 0;
  std::uint32_t retrying_missions = 0;
  bool conductor_active = false;  // a campaign is being conducted
};

// Why work waits. 0 to 5 come from the admission, 6 to 8 from callers.
enum class DeferralReason : std::uint8_t {
  WriterBusy = 0,
  OperatorPromptWaiting = 1,
  PendingKickoffWaiting = 2,
  DispatchConfirmationWaiting = 3,
  WorktreeSlotsExhausted = 4,
  MergeBacklog = 5,
  NoWorkspace = 6,
  CampaignNotRunning = 7,
  MissionInFlight = 8,
};
std::string_view deferral_reason_text(DeferralReason reason);

struct Admission {
  bool blocked = false;
  DeferralReason reason = DeferralReason::WriterBusy;  // meaningful only when blocked
  bool operator==(const Admission&) const = default;
};

// `isolated` counts only for kinds 0 to 2 (the others never run in a
// worktree of their own).
Admission check_run_admission(const TrafficSnapshot& snapshot, RunAdmissionKind kind, bool isolated);

inline constexpr std::size_t kDeferredNoticeLimit = 8;
// "{caller} deferred: {reason}", appended unless it equals the newest notice;
// the oldest go until at most 8 remain.
void push_deferred_notice(std::deque<std::string>& notices, std::string_view caller, DeferralReason reason);

// -- Run start rules ---------------------------------------------------------

// True for the prompts the window writes itself (after leading blanks:
// "Before we wrap up" or "You are running the mission"); their RunStart
// carries no prompt text.
bool is_internal_prompt(std::string_view prompt);

// True when the lower-cased base URL names a server on this machine
// ("localhost", "127.0.0.1", "0.0.0.0", "[::1]", ":11434", ":1234"): such
// runs are not priced.
bool is_local_endpoint(std::string_view base_url);

// The run's slice of the chat's provider conversation: the last `limit`
// messages without the tool results at its front (a result whose call was
// cut off would be refused by the provider).
Conversation run_conversation_window(const Conversation& messages, std::size_t limit = 60);
inline constexpr std::size_t kRunWindowMessages = 60;

// The folder's last component, or "Vessarin" for a root.
std::string project_name_for(const std::filesystem::path& folder);

// The chat's first-edit switches, read from the settings at each run start:
// with "review every edit" on there is no first-edit state, and with "review
// the first file edit" off there is nothing to gate.
struct FirstEditSettings {
  bool gate_disabled = false;
  bool gate_unless_full_access = true;
  bool review_each_edit = false;
  bool operator==(const FirstEditSettings&) const = default;
};
FirstEditSettings first_edit_settings(bool review_first_edit, bool edit_review);

// What one run gets from those switches in a permission mode.
struct FirstEditSwitches {
  bool gate_on = false;
  bool review_each_edit = false;
  bool operator==(const FirstEditSwitches&) const = default;
};
FirstEditSwitches first_edit_switches(const FirstEditSettings& settings, bool plan_mode, bool full_access);

// The route family of a run without an account.
enum class RouteKind : std::uint8_t { Grok = 0, Codex = 1, Copilot = 2 };
// "grok", "codex", "copilot".
std::string_view route_kind_name(RouteKind kind);


// The effort a run without an account keeps on its route (auto when not
// allowed): Grok reasoning models {auto, low, medium, high}, other Grok
// models only auto; Codex {auto, low, medium, high, xhigh}, plus ultra for
// "gpt-5.6*" and "gpt-6-astra*"; Copilot only auto.
ReasoningEffort effort_for_route(RouteKind kind, std::string_view model, ReasoningEffort effort);
// An account run keeps the effort only on request family 1 when the model
// accepts it.
ReasoningEffort effort_for_account(std::uint8_t wire_family, std::string_view model, ReasoningEffort effort);

// "Auto", "None", "Minimal", "Light", "Medium", "High", "Extra High", "Ultra".
std::string_view effort_display_name(ReasoningEffort effort);

// The class glyph of an agent class index 0 to 4 (icon font), as UTF-8;
// empty for any other index.
std::string class_glyph(std::uint8_t class_index);

// The run's route label: "{glyph} {agent} · " before it for an agent run,
// then by route ("Copilot auto", "Copilot {model}", "Codex {model} · {effort}",
// "Grok {model} · {effort}" for reasoning models, "Grok {model}"), or
// "{account label} · {model}" for an account run.
struct RouteLabelInput {
  std::optional<std::pair<std::uint8_t, std::string>> agent;  // class index, name
  RouteKind kind = RouteKind::Grok;
  std::optional<std::string> account_label;
  std::string model;
  ReasoningEffort effort = ReasoningEffort::Auto;
};
std::string run_route_label(const RouteLabelInput& input);

// The performance trace switch from VESSARIN_PERF_TRACE's value: none when
// unset (the diagnostics toggle decides), off for "0", "false", "off", "no"
// (any ASCII case), else on.
std::optional<bool> perf_trace_from_env(const char* value);

}  // namespace vessarin::agent::run_start
