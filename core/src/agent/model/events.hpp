// What a run tells the window (and paired phones) while it works: the fifty
// AgentEvent variants with their typed records, their JSON form {"type":
// variant name, "data": fields},
// the EventSink every part of a run reports through, and the sink adapters
// that relay a delegated sub-run's events to its lead run.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/model/chat_message.hpp"
#include "agent/model/progression.hpp"
#include "agent/model/run_records.hpp"
#include "util/channel.hpp"
#include "util/json.hpp"
#include "util/notice_sink.hpp"
#include "util/result.hpp"

namespace vessarin::agent {

// The nested records of the events. Field names follow the serialised keys
// (snake case here where the key is camel case); every record serialises its
// fields in declaration order.

// An agent of the roster as the window and phones show it.
struct RosterEntry {
  std::string id;
  std::string display_name;  // "displayName"
  std::string class_name;    // "class"
  std::string color;
  std::uint32_t level = 0;
  float bar = 0;  // progress to the next level
  std::string avatar_url;
  std::string idle_avatar_url;
  std::string execute_avatar_url;
  std::string error_avatar_url;
  bool operator==(const RosterEntry&) const = default;
};

struct ModelEntry {
  std::string key;  // route key
  std::string group;
  std::string model;
  bool current = false;
  bool operator==(const ModelEntry&) const = default;
};

struct SlashCommandEntry {
  std::string trigger;
  std::string kind;
  std::string desc;
  bool operator==(const SlashCommandEntry&) const = default;
};

struct BoardItem {
  std::string id;
  std::string title;
  std::string status;
  std::vector<std::string> deps;
  std::optional<std::string> agent;
  std::optional<std::string> campaign;
  std::optional<std::string> campaign_title;
  bool operator==(const BoardItem&) const = default;
};

struct BgJobEntry {
  std::uint64_t id = 0;
  std::string command;
  std::uint64_t elapsed_secs = 0;
  std::uint64_t started_unix_ms = 0;
  bool running = false;
  std::optional<std::int32_t> exit;  // exit code
  std::optional<std::string> readiness;
  bool awaits_active_session = false;
  bool operator==(const BgJobEntry&) const = default;
};

struct ProjectEntry {
  std::string name;
  std::string root;
  bool active = false;
  std::optional<bool> running;
  bool operator==(const ProjectEntry&) const = default;
};

struct SessionEntry {
  std::uint64_t seq = 0;
  std::string label;
  bool running = false;
  bool needs_you = false;
  bool active = false;
  bool console = false;
  bool operator==(const SessionEntry&) const = default;
};

struct QueueEntry {
  std::uint64_t id = 0;
  std::string text;
  std::vector<std::string> images;  // data URLs
  bool operator==(const QueueEntry&) const = default;
};

struct AchievementEntry {
  std::string id;
  std::string title;
  std::string desc;
  std::string icon_key;  // "iconKey"
  std::uint64_t value = 0;
  std::uint64_t tiers_reached = 0;  // "tiersReached"
  std::uint64_t total_tiers = 0;    // "totalTiers"
  std::string tier_label;           // "tierLabel"
  std::optional<std::uint64_t> next_threshold;  // "nextThreshold"
  std::optional<std::string> earned_at;         // "earnedAt"
  bool operator==(const AchievementEntry&) const = default;
};

struct McpServerEntry {
  std::string name;
  bool enabled = false;
  std::string transport;
  std::string detail;
  std::vector<std::string> secret_refs;
  std::vector<std::string> missing;
  std::uint64_t tools = 0;
  bool operator==(const McpServerEntry&) const = default;
};

struct McpSecretEntry {
  std::string name;
  bool set = false;
  bool operator==(const McpSecretEntry&) const = default;
};

struct AttentionTarget {
  std::string kind;
  std::optional<std::string> id;
  bool operator==(const AttentionTarget&) const = default;
};

struct AttentionEntry {
  std::string id;
  std::string kind;
  std::string title;
  std::string source;
  std::string action;
  std::optional<AttentionTarget> target;  // what the action opens; null when it opens nothing
  bool operator==(const AttentionEntry&) const = default;
};

struct RecalledAlias {
  std::string origin;
  std::string text;
  bool operator==(const RecalledAlias&) const = default;
};

struct RecalledEntry {
  std::string id;
  std::string kind;
  std::string origin;  // "project", "global" or "team"
  std::string text;
  std::vector<std::string> flags;
  std::vector<std::string> via;
  std::vector<RecalledAlias> aliases;  // each written as [origin, text]
  bool operator==(const RecalledEntry&) const = default;
};

struct TodoEntry {
  std::string text;
  std::string status;  // "pending", "in-progress" or "done"
  bool operator==(const TodoEntry&) const = default;
};

struct LearnedEntry {
  std::string kind;
  std::string summary;
  bool operator==(const LearnedEntry&) const = default;
};

// One line of a chat as a phone shows it.
namespace remote {
struct User { std::string text; bool operator==(const User&) const = default; };
struct Assistant { std::string text; bool operator==(const Assistant&) const = default; };
struct Notice { std::string text; bool operator==(const Notice&) const = default; };
struct Action {
  std::string name;
  std::string summary;
  std::string result;
  bool ok = false;
  bool operator==(const Action&) const = default;
};
}  // namespace remote
using RemoteItem = std::variant<remote::User, remote::Assistant, remote::Notice, remote::Action>;

// What a run asks the window to do.
namespace app_action {
struct OpenPanel { std::string panel; bool operator==(const OpenPanel&) const = default; };
struct OpenProject {
  std::string path;
  std::optional<std::string> prompt;
  std::optional<std::string> agent;
  bool focus = false;
  bool operator==(const OpenProject&) const = default;
};
struct SetSetting {
  std::string key;
  std::string value;
  bool operator==(const SetSetting&) const = default;
};
struct ShowCoachMark {
  std::string title;
  std::string body;
  std::optional<std::string> target;
  std::optional<std::string> advance;
  std::optional<std::string> open_panel;
  bool operator==(const ShowCoachMark&) const = default;
};
struct GuideStep {
  std::string title;
  std::string body;
  std::optional<std::string> target;
  std::optional<std::string> advance;
  std::optional<std::string> open_panel;
  bool operator==(const GuideStep&) const = default;
};
struct StartGuide {
  std::string title;
  std::vector<GuideStep> steps;
  bool operator==(const StartGuide&) const = default;
};
struct StartTour { std::string id; bool operator==(const StartTour&) const = default; };
struct DismissGuide { bool operator==(const DismissGuide&) const = default; };
struct Quit { bool operator==(const Quit&) const = default; };
}  // namespace app_action
using AppAction = std::variant<app_action::OpenPanel, app_action::OpenProject, app_action::SetSetting,
                               app_action::ShowCoachMark, app_action::StartGuide, app_action::StartTour,
                               app_action::DismissGuide, app_action::Quit>;

// The variants, in their wire order. Member names are the keys of the
// serialised "data" object; a variant that carries one text or one list
// serialises it as "data" directly.
namespace ev {

struct RunStart {
  std::string prompt;  // empty for internal prompts
  RosterEntry agent;
  bool established = false;  // written only when true
  bool operator==(const RunStart&) const = default;
};
struct Text { std::string text; bool operator==(const Text&) const = default; };
struct Reasoning { std::string text; bool operator==(const Reasoning&) const = default; };
struct ToolStart {
  std::string id;
  std::string name;
  std::string summary;  // the call's one-line label; empty for an invalid call
  bool operator==(const ToolStart&) const = default;
};
struct ToolDone {
  std::string id;
  bool ok = false;
  std::string result;  // the text the model saw
  bool operator==(const ToolDone&) const = default;
};
struct SubProgress {
  std::string id;  // the lead's Delegate call id
  std::string label;
  bool operator==(const SubProgress&) const = default;
};
struct AskUser {
  std::string id;
  std::string question;
  std::vector<std::string> options;
  bool multi = false;
  std::optional<std::uint64_t> recommended;  // index, or null
  bool operator==(const AskUser&) const = default;
};
struct AskResolved { std::string id; bool operator==(const AskResolved&) const = default; };
struct Notice { std::string text; bool operator==(const Notice&) const = default; };
struct Image {
  std::string data_url;
  std::string caption;
  bool operator==(const Image&) const = default;
};
struct OpenWorkspace { std::string path; bool operator==(const OpenWorkspace&) const = default; };
struct Dispatch {
  std::string specialist;
  std::string task;
  bool operator==(const Dispatch&) const = default;
};
struct AppControl { AppAction action; bool operator==(const AppControl&) const = default; };
struct DispatchCard {
  std::uint64_t id = 0;  // dispatch number
  std::string specialist;
  std::string title;
  std::string accent;
  bool queued = false;
  bool running = false;
  std::optional<std::string> activity;
  std::string synthesis;
  std::uint64_t files = 0;
  std::uint32_t insertions = 0;
  std::uint32_t deletions = 0;
  std::uint32_t commits = 0;
  bool needs_you = false;
  bool operator==(const DispatchCard&) const = default;
};
struct CampaignCard {
  std::string id;
  std::string title;
  std::string goal;
  std::uint64_t mission_count = 0;
  std::string kind;
  std::optional<std::string> status;
  std::optional<std::string> placement;
  std::optional<bool> promote_is_merge;
  bool operator==(const CampaignCard&) const = default;
};
struct Hook {
  std::string event;   // canonical hook event name
  std::string status;  // "ran", "failed", "blocked" or "skipped"
  std::string detail;
  bool operator==(const Hook&) const = default;
};
struct ModelSelected { std::string model; bool operator==(const ModelSelected&) const = default; };
// The permission mode's display name: "Plan", "Accept edits" or "Full access".
struct Mode { std::string name; bool operator==(const Mode&) const = default; };
struct Models { std::vector<ModelEntry> models; bool operator==(const Models&) const = default; };
struct Roster { std::vector<RosterEntry> agents; bool operator==(const Roster&) const = default; };
struct SlashCatalog {
  std::vector<SlashCommandEntry> commands;
  bool operator==(const SlashCatalog&) const = default;
};
struct FileIndex {
  std::vector<std::string> paths;
  bool loading = false;
  bool operator==(const FileIndex&) const = default;
};
struct ReasoningEffort {
  std::string effort;
  std::string label;
  bool supported = false;
  std::vector<std::string> options;
  bool operator==(const ReasoningEffort&) const = default;
};
struct DeviceAuthorization {
  std::string provider;
  std::string verification_uri;
  std::optional<std::string> verification_uri_complete;  // only when the server gave one
  std::string user_code;
  std::uint64_t expires_in = 0;  // seconds
  bool operator==(const DeviceAuthorization&) const = default;
};
struct DeviceAuthorizationComplete {
  std::string provider;
  bool ok = false;
  std::string message;
  bool operator==(const DeviceAuthorizationComplete&) const = default;
};
struct ProviderAuthStatus {
  std::string provider;
  bool connected = false;
  bool operator==(const ProviderAuthStatus&) const = default;
};
struct Board { std::vector<BoardItem> items; bool operator==(const Board&) const = default; };
struct Traffic {
  std::uint64_t writers = 0;
  std::uint64_t writer_limit = 0;
  std::uint64_t worktrees = 0;
  std::uint64_t worktree_limit = 0;
  std::uint64_t pending_merges = 0;
  std::uint64_t queued_prompts = 0;
  std::uint64_t pending_kickoffs = 0;
  std::uint64_t pending_dispatches = 0;
  std::uint64_t pending_asks = 0;
  std::uint64_t background_wakeups = 0;
  bool conductor_active = false;
  std::uint64_t inflight_missions = 0;
  std::uint64_t retrying_missions = 0;
  std::vector<std::string> deferrals;
  bool operator==(const Traffic&) const = default;
};
struct BgJobs { std::vector<BgJobEntry> jobs; bool operator==(const BgJobs&) const = default; };
struct Projects { std::vector<ProjectEntry> projects; bool operator==(const Projects&) const = default; };
struct Sessions { std::vector<SessionEntry> sessions; bool operator==(const Sessions&) const = default; };
struct Queue {
  bool paused = false;
  std::vector<QueueEntry> running;
  std::vector<QueueEntry> drafts;
  bool operator==(const Queue&) const = default;
};
struct SourceControl {
  bool is_repo = false;
  std::optional<std::string> branch;
  std::optional<std::string> upstream;
  std::uint32_t ahead = 0;
  std::uint32_t behind = 0;
  std::vector<std::string> staged;
  std::vector<std::string> unstaged;
  std::vector<std::string> untracked;
  std::vector<std::string> conflicted;
  std::optional<std::string> error;
  bool operator==(const SourceControl&) const = default;
};
struct FileDiff {
  std::string path;
  std::string kind;
  std::string text;
  bool truncated = false;
  bool operator==(const FileDiff&) const = default;
};
struct Progress {
  ProgressStats stats;
  std::vector<AchievementEntry> achievements;
  bool operator==(const Progress&) const = default;
};
// `image_positions` holds the stored place (from 0) of each image sent, so
// that an edit can name the ones it removes without the ones left out.
struct Draft {
  std::uint64_t id = 0;
  std::string text;
  std::vector<std::string> images;
  bool truncated = false;
  std::vector<std::uint64_t> image_positions;
  bool operator==(const Draft&) const = default;
};
struct McpHub {
  std::vector<McpServerEntry> servers;
  std::vector<McpSecretEntry> secrets;
  std::optional<std::string> error;
  bool operator==(const McpHub&) const = default;
};
struct Attention { std::vector<AttentionEntry> items; bool operator==(const Attention&) const = default; };
struct Usage { TokenUsage usage; bool operator==(const Usage&) const = default; };
struct ContextBreakdown {
  agent::ContextBreakdown breakdown;
  bool operator==(const ContextBreakdown&) const = default;
};
struct MemoryStrength { float strength = 0; bool operator==(const MemoryStrength&) const = default; };
struct History { Conversation messages; bool operator==(const History&) const = default; };
struct RemoteHistory {
  std::string root;  // workspace root as displayed
  std::vector<RemoteItem> items;
  bool operator==(const RemoteHistory&) const = default;
};
struct Mission {
  std::string id;
  std::string title;
  std::string status;  // board-column label
  bool operator==(const Mission&) const = default;
};
struct Todos { std::vector<TodoEntry> items; bool operator==(const Todos&) const = default; };
struct Recalled { std::vector<RecalledEntry> items; bool operator==(const Recalled&) const = default; };
struct Handoff {
  std::string agent_id;
  std::string agent_name;
  bool operator==(const Handoff&) const = default;
};
struct Progression {
  std::string agent;
  std::uint32_t level = 0;
  bool leveled_up = false;
  float bar = 0;
  float bar_before = 0;
  std::uint32_t runs = 0;
  std::optional<std::string> mission;
  std::vector<LearnedEntry> learned;
  bool operator==(const Progression&) const = default;
};
struct End { std::string stop_reason; bool operator==(const End&) const = default; };
struct Error { std::string message; bool operator==(const Error&) const = default; };

}  // namespace ev

using AgentEvent =
    std::variant<ev::RunStart, ev::Text, ev::Reasoning, ev::ToolStart, ev::ToolDone, ev::SubProgress, ev::AskUser,
                 ev::AskResolved, ev::Notice, ev::Image, ev::OpenWorkspace, ev::Dispatch, ev::AppControl,
                 ev::DispatchCard, ev::CampaignCard, ev::Hook, ev::ModelSelected, ev::Mode, ev::Models, ev::Roster,
                 ev::SlashCatalog, ev::FileIndex, ev::ReasoningEffort, ev::DeviceAuthorization,
                 ev::DeviceAuthorizationComplete, ev::ProviderAuthStatus, ev::Board, ev::Traffic, ev::BgJobs,
                 ev::Projects, ev::Sessions, ev::Queue, ev::SourceControl, ev::FileDiff, ev::Progress, ev::Draft,
                 ev::McpHub, ev::Attention, ev::Usage, ev::ContextBreakdown, ev::MemoryStrength, ev::History,
                 ev::RemoteHistory, ev::Mission, ev::Todos, ev::Recalled, ev::Handoff, ev::Progression, ev::End,
                 ev::Error>;

static_assert(std::variant_size_v<AgentEvent> == 50);

// The variant's name as serialised ("Text", "ToolStart", ...).
std::string_view event_type_name(const AgentEvent& event);

// Who reads a serialised event. The window and the headless driver read the
// desktop form; a paired phone's page reads the phone form, which differs in
// a few keys only: CampaignCard's `status`, `placement` and
// `promote_is_merge`, DeviceAuthorization's `verification_uri_complete`, a
// BgJobs entry's `exit` and `readiness` and a History tool call's `caller`
// are left out when absent instead of written as null; a BgJobs entry's
// `awaits_active_session` is written only when true; a Queue entry's
// `images` is the number of images, not the images.
enum class EventForm : std::uint8_t { Desktop, Phone };

// {"type": name, "data": ...}: "or null" members are always present (null
// when absent), RunStart's `established` only when true, a float that is not
// finite as null, History messages in their tagged event form with every
// tool call's `caller` (null when absent); the phone form differs as above.
Json event_to_json(const AgentEvent& event, EventForm form = EventForm::Desktop);
// The compact one-line form of event_to_json (the wire form; invalid UTF-8
// in texts becomes U+FFFD).
std::string event_to_line(const AgentEvent& event);
// Strict reader of the form above: an unknown type or a member of the wrong
// type is an error naming it.
Result<AgentEvent> event_from_json(const Json& value);

// Records built elsewhere and handed to a run as JSON (a screenshot for the
// operator, a roster record as stored). Members that are missing or of
// another type take their empty values.
ev::Image image_event_from_record(const Json& record);
RosterEntry roster_entry_from_record(const Json& record);

// Where every event of a run goes. Copies share one handler. Callable from any
// thread, also after the run has ended (background jobs report late); calls are
// delivered one at a time in call order, and a handler failure never reaches
// the caller. A default-constructed sink discards everything.
class EventSink {
 public:
  using Handler = std::function<void(AgentEvent)>;

  EventSink();
  explicit EventSink(Handler handler);

  void operator()(AgentEvent event) const { emit(std::move(event)); }
  void emit(AgentEvent event) const noexcept;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A sink that sends into a channel; once the receiver has closed the channel
// further events are dropped, so a run that outlives its window is harmless.
EventSink channel_sink(ChannelPtr<AgentEvent> channel);

// A run's operator notices: each becomes the run's Notice event, so the
// operator reads it next to the run that caused it (its tool calls'
// `ToolCallContext::notices`, its start's `RunStartRequest::notices()`).
NoticeSink run_notice_sink(EventSink sink);

// One progress line from a started tool's name (title) and label (detail):
// both trimmed; the title when the detail is empty; the detail when the title
// is empty, equal to it, or already begins it followed by a blank; otherwise
// "title detail".
std::string combine_status_line(std::string_view title, std::string_view detail);

// Sink adapters of sub-runs. Both turn a sub-run's ToolStart into one
// SubProgress under the lead's Delegate call id and drop text, reasoning, tool
// results, usage, History and End.
// A single delegated sub-run also passes AskUser and AskResolved through
// unchanged, so its questions reach the operator (it shares the lead run's
// operator channel, where the answer arrives).
EventSink forward_status_and_passthrough(std::string delegate_call_id, EventSink lead_sink);
// Sub-runs of a swarm run in parallel; their questions are not shown.
EventSink forward_status_as_subprogress(std::string delegate_call_id, EventSink lead_sink);

}  // namespace vessarin::agent
