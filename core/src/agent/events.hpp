// What a run tells the window (and paired phones) while it works: the
// AgentEvent variants, their JSON form {"type": variant name, "data": fields},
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

#include "agent/chat_message.hpp"
#include "agent/run_records.hpp"
#include "util/channel.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace vessarin::agent {

// The variants. Member names are the keys of the serialised "data" object;
// variants that carry a single text, list or record serialise it as "data"
// directly. Records produced by other subsystems (images, dispatch cards,
// roster entries, recalled items, todo items...) are carried as JSON exactly
// as their producer built them.
namespace ev {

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
  std::optional<std::uint32_t> recommended;  // index, or null
  bool operator==(const AskUser&) const = default;
};
struct AskResolved { std::string id; bool operator==(const AskResolved&) const = default; };
struct Notice { std::string text; bool operator==(const Notice&) const = default; };
struct Image { Json image; bool operator==(const Image&) const = default; };
struct OpenWorkspace { Json request; bool operator==(const OpenWorkspace&) const = default; };
struct Dispatch { Json card; bool operator==(const Dispatch&) const = default; };
struct AppControl { Json request; bool operator==(const AppControl&) const = default; };
struct Hook {
  std::string event;   // canonical hook event name
  std::string status;  // "ran", "failed", "blocked" or "skipped"
  std::string detail;
  bool operator==(const Hook&) const = default;
};
struct ModelSelected { std::string model; bool operator==(const ModelSelected&) const = default; };
struct Roster { Json agents = Json::array(); bool operator==(const Roster&) const = default; };
struct Usage { TokenUsage usage; bool operator==(const Usage&) const = default; };
struct ContextBreakdown {
  agent::ContextBreakdown breakdown;
  bool operator==(const ContextBreakdown&) const = default;
};
struct Recalled { Json items = Json::array(); bool operator==(const Recalled&) const = default; };
struct Mission {
  std::string id;
  std::string title;
  std::string status;  // board-column label
  bool operator==(const Mission&) const = default;
};
struct Todos { Json items = Json::array(); bool operator==(const Todos&) const = default; };
struct Handoff {
  std::string agent_id;
  std::string agent_name;
  bool operator==(const Handoff&) const = default;
};
struct History { Conversation messages; bool operator==(const History&) const = default; };
struct End { std::string stop_reason; bool operator==(const End&) const = default; };
struct Error { std::string message; bool operator==(const Error&) const = default; };
struct DeviceAuthorization {
  std::string provider;
  std::string verification_uri;
  std::optional<std::string> verification_uri_complete;  // only when the server gave one
  std::string user_code;
  std::uint64_t expires_in = 0;  // seconds
  bool operator==(const DeviceAuthorization&) const = default;
};
struct ProviderAuthStatus {
  std::string provider;
  bool connected = false;
  bool operator==(const ProviderAuthStatus&) const = default;
};
struct DeviceAuthorizationComplete {
  std::string provider;
  bool ok = false;
  std::string message;
  bool operator==(const DeviceAuthorizationComplete&) const = default;
};

}  // namespace ev

using AgentEvent =
    std::variant<ev::Text, ev::Reasoning, ev::ToolStart, ev::ToolDone, ev::SubProgress, ev::AskUser, ev::AskResolved,
                 ev::Notice, ev::Image, ev::OpenWorkspace, ev::Dispatch, ev::AppControl, ev::Hook, ev::ModelSelected,
                 ev::Roster, ev::Usage, ev::ContextBreakdown, ev::Recalled, ev::Mission, ev::Todos, ev::Handoff,
                 ev::History, ev::End, ev::Error, ev::DeviceAuthorization, ev::ProviderAuthStatus,
                 ev::DeviceAuthorizationComplete>;

// The variant's name as serialised ("Text", "ToolStart", ...).
std::string_view event_type_name(const AgentEvent& event);

// {"type": name, "data": ...}. History messages use the chat message event form.
Json event_to_json(const AgentEvent& event);
// Strict reader of the form above: an unknown type or a member of the wrong
// type is an error naming it.
Result<AgentEvent> event_from_json(const Json& value);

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
