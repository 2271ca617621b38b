/*
 * Converts events to and from JSON and builds the sinks that deliver them. Writing pairs a name
 * looked up by variant index with a payload chosen at compile time by type; reading picks the
 * variant by comparing that name at run time. The name table, the writer's branches and the
 * reader's branches therefore have to change together. On the delivery side, copies of a sink
 * share one lock and one handler. The relays are ordinary sinks whose handler calls another sink,
 * so a relayed event passes through both locks, the relay's first.
 */
#include "agent/events.hpp"

#include <array>
#include <limits>
#include <mutex>

#include "util/text.hpp"

namespace vessarin::agent {
namespace {

// Indexed by AgentEvent::index(), so the order must equal that of the variant's alternatives:
// ToolStart is index 2 in both. Too many names fail to compile, but a swapped pair compiles and
// mislabels events, and a missing one leaves an empty name at the end.
constexpr std::array<std::string_view, std::variant_size_v<AgentEvent>> kEventNames = {
    "Text",          "Reasoning",   "ToolStart",   "ToolDone",     "SubProgress",     "AskUser",
    "AskResolved",   "Notice",      "Image",       "OpenWorkspace", "Dispatch",       "AppControl",
    "Hook",          "ModelSelected", "Roster",    "Usage",        "ContextBreakdown", "Recalled",
    "Mission",       "Todos",       "Handoff",     "History",      "End",             "Error",
    "DeviceAuthorization", "ProviderAuthStatus", "DeviceAuthorizationComplete"};

// Gives payload errors one form, such as: agent event Text: "data" must be a string. The kind is
// InvalidData whatever the cause.
vessarin::Error bad(std::string_view type, std::string what) {
  return vessarin::Error(ErrorKind::InvalidData, "agent event " + std::string(type) + ": " + std::move(what));
}

// Readers of the "data" value: the whole value as a text or a list, or the
// typed members of an object (read through the shared record reader, so its
// errors name the event and the member).
class Data {
 public:
  // A failed Record::of is not reported here, because text and list payloads are valid without a
  // record. record_ just stays empty, and object() turns that into an error once an object is
  // needed.
  Data(std::string_view type, const Json& data) : type_(type), data_(data) {
    if (auto r = json::Record::of(data, "agent event " + std::string(type))) record_.emplace(std::move(*r));
  }

  Status object() const {
    if (record_) return {};
    return bad(type_, "\"data\" must be an object");
  }
  // Members; call only after object() succeeded.
  template <typename T>
  Result<T> field(std::string_view key) const {
    return record_->required<T>(key);
  }
  template <typename T>
  Result<std::optional<T>> optional_field(std::string_view key) const {
    // The outer Result carries a read error and the inner optional an absent member, so the two
    // stay distinguishable.
    return record_->optional<T>(key);
  }
  Result<std::string> text() const {
    if (!data_.is_string()) return bad(type_, "\"data\" must be a string");
    return data_.get<std::string>();
  }
  Result<Json> list() const {
    if (!data_.is_array()) return bad(type_, "\"data\" must be an array");
    // This is a copy, so callers may move out of the list without touching the parsed input.
    return data_;
  }

 private:
  std::string_view type_;
  // Held by reference, as type_ is held by view, so a Data must not outlive the value and name it
  // was built from; read_event keeps it as a local.
  const Json& data_;
  std::optional<json::Record> record_;
};

// Declares var as the whole Result, so call sites read the value with *var, and leaves the
// enclosing function on error. It expands to two unbraced statements because var has to stay
// visible afterwards; it therefore cannot be the body of an unbraced if, and each name must be new
// in its scope.
#define VESSARIN_EV_TRY(var, expr) \
  auto var = (expr);               \
  if (!var) return var.error()

// Builds only the payload; event_to_json adds the name. Since if constexpr keeps just the branch
// for the held type, a branch may use members that other variants lack. A variant without a branch
// still compiles and is written as an empty object, so a new one with fields needs its branch
// here.
Json event_data(const AgentEvent& event) {
  return std::visit(
      [](const auto& e) -> Json {
        using T = std::decay_t<decltype(e)>;
        Json o = Json::object();
        if constexpr (std::is_same_v<T, ev::Text> || std::is_same_v<T, ev::Reasoning> ||
                      std::is_same_v<T, ev::Notice>) {
          return e.text;
        } else if constexpr (std::is_same_v<T, ev::ToolStart>) {
          o["id"] = e.id;
          o["name"] = e.name;
          o["summary"] = e.summary;
        } else if constexpr (std::is_same_v<T, ev::ToolDone>) {
          o["id"] = e.id;
          o["ok"] = e.ok;
          o["result"] = e.result;
        } else if constexpr (std::is_same_v<T, ev::SubProgress>) {
          o["id"] = e.id;
          o["label"] = e.label;
        } else if constexpr (std::is_same_v<T, ev::AskUser>) {
          o["id"] = e.id;
          o["question"] = e.question;
          o["options"] = e.options;
          o["multi"] = e.multi;
          // Absence is written as an explicit null. The reader takes null and a missing key alike,
          // so an event without a recommendation survives the round trip.
          o["recommended"] = e.recommended ? Json(*e.recommended) : Json(nullptr);
        } else if constexpr (std::is_same_v<T, ev::AskResolved>) {
          o["id"] = e.id;
        } else if constexpr (std::is_same_v<T, ev::Image>) {
          return e.image;
        } else if constexpr (std::is_same_v<T, ev::OpenWorkspace> || std::is_same_v<T, ev::AppControl>) {
          return e.request;
        } else if constexpr (std::is_same_v<T, ev::Dispatch>) {
          return e.card;
        } else if constexpr (std::is_same_v<T, ev::Hook>) {
          o["event"] = e.event;
          o["status"] = e.status;
          o["detail"] = e.detail;
        } else if constexpr (std::is_same_v<T, ev::ModelSelected>) {
          return e.model;
        } else if constexpr (std::is_same_v<T, ev::Roster>) {
          return e.agents;
        } else if constexpr (std::is_same_v<T, ev::Usage>) {
          return token_usage_to_json(e.usage);
        } else if constexpr (std::is_same_v<T, ev::ContextBreakdown>) {
          return context_breakdown_to_json(e.breakdown);
        } else if constexpr (std::is_same_v<T, ev::Recalled> || std::is_same_v<T, ev::Todos>) {
          return e.items;
        } else if constexpr (std::is_same_v<T, ev::Mission>) {
          o["id"] = e.id;
          o["title"] = e.title;
          o["status"] = e.status;
        } else if constexpr (std::is_same_v<T, ev::Handoff>) {
          o["agent_id"] = e.agent_id;
          o["agent_name"] = e.agent_name;
        } else if constexpr (std::is_same_v<T, ev::History>) {
          // Created as an array so that an empty conversation is written as [] and not as null,
          // which the reader would reject.
          Json list = Json::array();
          for (const ChatMessage& m : e.messages) list.push_back(message_to_event_json(m));
          return list;
        } else if constexpr (std::is_same_v<T, ev::End>) {
          o["stop_reason"] = e.stop_reason;
        } else if constexpr (std::is_same_v<T, ev::Error>) {
          return e.message;
        } else if constexpr (std::is_same_v<T, ev::DeviceAuthorization>) {
          o["provider"] = e.provider;
          o["verification_uri"] = e.verification_uri;
          // Unlike recommended in AskUser, an absent value leaves the key out altogether.
          if (e.verification_uri_complete) o["verification_uri_complete"] = *e.verification_uri_complete;
          o["user_code"] = e.user_code;
          o["expires_in"] = e.expires_in;
        } else if constexpr (std::is_same_v<T, ev::ProviderAuthStatus>) {
          o["provider"] = e.provider;
          o["connected"] = e.connected;
        } else if constexpr (std::is_same_v<T, ev::DeviceAuthorizationComplete>) {
          o["provider"] = e.provider;
          o["ok"] = e.ok;
          o["message"] = e.message;
        }
        return o;
      },
      event);
}

// Payloads that are not read as a plain object are settled first, because the object check further
// down would turn strings and arrays away. An event is built only after its members have been
// read, so a failure yields the first error met and never a half-filled event.
Result<AgentEvent> read_event(std::string_view type, const Json& data) {
  Data d(type, data);
  if (type == "Text" || type == "Reasoning" || type == "Notice" || type == "ModelSelected" || type == "Error") {
    VESSARIN_EV_TRY(t, d.text());
    if (type == "Text") return AgentEvent(ev::Text{std::move(*t)});
    if (type == "Reasoning") return AgentEvent(ev::Reasoning{std::move(*t)});
    if (type == "Notice") return AgentEvent(ev::Notice{std::move(*t)});
    if (type == "ModelSelected") return AgentEvent(ev::ModelSelected{std::move(*t)});
    // Error is the one name of this group left here; a name added to the condition above needs its
    // own return before this line.
    return AgentEvent(ev::Error{std::move(*t)});
  }
  // These four variants take JSON of any shape, null included.
  if (type == "Image") return AgentEvent(ev::Image{data});
  if (type == "OpenWorkspace") return AgentEvent(ev::OpenWorkspace{data});
  if (type == "Dispatch") return AgentEvent(ev::Dispatch{data});
  if (type == "AppControl") return AgentEvent(ev::AppControl{data});
  if (type == "Roster" || type == "Recalled" || type == "Todos") {
    VESSARIN_EV_TRY(list, d.list());
    if (type == "Roster") return AgentEvent(ev::Roster{std::move(*list)});
    if (type == "Recalled") return AgentEvent(ev::Recalled{std::move(*list)});
    return AgentEvent(ev::Todos{std::move(*list)});
  }
  if (type == "Usage") {
    auto usage = token_usage_from_json(data);
    // Only the message is carried over; bad() puts the event name in front of it and sets the
    // kind.
    if (!usage) return bad(type, usage.error().message);
    return AgentEvent(ev::Usage{*usage});
  }
  if (type == "ContextBreakdown") {
    auto breakdown = context_breakdown_from_json(data);
    if (!breakdown) return bad(type, breakdown.error().message);
    return AgentEvent(ev::ContextBreakdown{std::move(*breakdown)});
  }
  if (type == "History") {
    VESSARIN_EV_TRY(list, d.list());
    ev::History h;
    for (const Json& m : *list) {
      auto message = message_from_event_json(m);
      // One unreadable message rejects the whole History, so a conversation is never returned with
      // a gap.
      if (!message) return bad(type, message.error().message);
      h.messages.push_back(std::move(*message));
    }
    return AgentEvent(std::move(h));
  }

  // The remaining variants carry an object.
  if (auto s = d.object(); !s) return s.error();
  // From here on the record is known to exist, which d.field() relies on.
  if (type == "ToolStart") {
    VESSARIN_EV_TRY(id, d.field<std::string>("id"));
    VESSARIN_EV_TRY(name, d.field<std::string>("name"));
    VESSARIN_EV_TRY(summary, d.field<std::string>("summary"));
    return AgentEvent(ev::ToolStart{std::move(*id), std::move(*name), std::move(*summary)});
  }
  if (type == "ToolDone") {
    VESSARIN_EV_TRY(id, d.field<std::string>("id"));
    VESSARIN_EV_TRY(ok, d.field<bool>("ok"));
    VESSARIN_EV_TRY(result, d.field<std::string>("result"));
    return AgentEvent(ev::ToolDone{std::move(*id), *ok, std::move(*result)});
  }
  if (type == "SubProgress") {
    VESSARIN_EV_TRY(id, d.field<std::string>("id"));
    VESSARIN_EV_TRY(label, d.field<std::string>("label"));
    return AgentEvent(ev::SubProgress{std::move(*id), std::move(*label)});
  }
  if (type == "AskUser") {
    ev::AskUser a;
    VESSARIN_EV_TRY(id, d.field<std::string>("id"));
    VESSARIN_EV_TRY(question, d.field<std::string>("question"));
    VESSARIN_EV_TRY(multi, d.field<bool>("multi"));
    a.id = std::move(*id);
    a.question = std::move(*question);
    a.multi = *multi;
    // Read by hand so that each element can be checked. A missing key, a non-array and a
    // non-string element give the same message, while an empty array is accepted.
    auto options = data.find("options");
    if (options == data.end() || !options->is_array()) return bad(type, "\"options\" must be an array of strings");
    for (const Json& o : *options) {
      if (!o.is_string()) return bad(type, "\"options\" must be an array of strings");
      a.options.push_back(o.get<std::string>());
    }
    auto rec = data.find("recommended");
    // field() treats the member as required, so null and absent are sorted out first and leave
    // a.recommended empty.
    if (rec != data.end() && !rec->is_null()) {
      VESSARIN_EV_TRY(index, d.field<std::uint32_t>("recommended"));
      a.recommended = static_cast<std::uint32_t>(*index);
    }
    return AgentEvent(std::move(a));
  }
  if (type == "AskResolved") {
    VESSARIN_EV_TRY(id, d.field<std::string>("id"));
    return AgentEvent(ev::AskResolved{std::move(*id)});
  }
  if (type == "Hook") {
    VESSARIN_EV_TRY(event, d.field<std::string>("event"));
    VESSARIN_EV_TRY(status, d.field<std::string>("status"));
    VESSARIN_EV_TRY(detail, d.field<std::string>("detail"));
    return AgentEvent(ev::Hook{std::move(*event), std::move(*status), std::move(*detail)});
  }
  if (type == "Mission") {
    VESSARIN_EV_TRY(id, d.field<std::string>("id"));
    VESSARIN_EV_TRY(title, d.field<std::string>("title"));
    VESSARIN_EV_TRY(status, d.field<std::string>("status"));
    return AgentEvent(ev::Mission{std::move(*id), std::move(*title), std::move(*status)});
  }
  if (type == "Handoff") {
    VESSARIN_EV_TRY(agent_id, d.field<std::string>("agent_id"));
    VESSARIN_EV_TRY(agent_name, d.field<std::string>("agent_name"));
    return AgentEvent(ev::Handoff{std::move(*agent_id), std::move(*agent_name)});
  }
  if (type == "End") {
    VESSARIN_EV_TRY(reason, d.field<std::string>("stop_reason"));
    return AgentEvent(ev::End{std::move(*reason)});
  }
  if (type == "DeviceAuthorization") {
    ev::DeviceAuthorization a;
    VESSARIN_EV_TRY(provider, d.field<std::string>("provider"));
    VESSARIN_EV_TRY(uri, d.field<std::string>("verification_uri"));
    VESSARIN_EV_TRY(complete, d.optional_field<std::string>("verification_uri_complete"));
    VESSARIN_EV_TRY(code, d.field<std::string>("user_code"));
    VESSARIN_EV_TRY(expires, d.field<std::uint64_t>("expires_in"));
    a.provider = std::move(*provider);
    a.verification_uri = std::move(*uri);
    // *complete is itself an optional, so an absent value moves over as empty.
    a.verification_uri_complete = std::move(*complete);
    a.user_code = std::move(*code);
    a.expires_in = *expires;
    return AgentEvent(std::move(a));
  }
  if (type == "ProviderAuthStatus") {
    VESSARIN_EV_TRY(provider, d.field<std::string>("provider"));
    VESSARIN_EV_TRY(connected, d.field<bool>("connected"));
    return AgentEvent(ev::ProviderAuthStatus{std::move(*provider), *connected});
  }
  if (type == "DeviceAuthorizationComplete") {
    VESSARIN_EV_TRY(provider, d.field<std::string>("provider"));
    VESSARIN_EV_TRY(ok, d.field<bool>("ok"));
    VESSARIN_EV_TRY(message, d.field<std::string>("message"));
    return AgentEvent(ev::DeviceAuthorizationComplete{std::move(*provider), *ok, std::move(*message)});
  }
  // An unknown name gets this far only with an object as its data; with a string, for instance,
  // the object check has already returned its own error.
  return vessarin::Error(ErrorKind::InvalidData, "agent event: unknown type \"" + std::string(type) + "\"");
}

#undef VESSARIN_EV_TRY

}  // namespace

// The view refers to a string literal, so it stays valid after the event is gone.
std::string_view event_type_name(const AgentEvent& event) { return kEventNames[event.index()]; }

Json event_to_json(const AgentEvent& event) {
  Json out = Json::object();
  out["type"] = std::string(event_type_name(event));
  out["data"] = event_data(event);
  return out;
}

Result<AgentEvent> event_from_json(const Json& value) {
  auto record = json::Record::of(value, "agent event");
  if (!record) return std::move(record).error();
  auto type = record->required<std::string>("type");
  if (!type) return std::move(type).error();
  auto data = value.find("data");
  // Stands in for a missing "data": Image accepts the null, while Text answers that it must be a
  // string. Because it is a named object, the conditional below can refer to the parsed value
  // instead of copying it.
  static const Json kNull;
  return read_event(*type, data != value.end() ? *data : kNull);
}

// -- EventSink ----------------------------------------------------------------

struct EventSink::State {
  // Recursive, so a handler that reports into its own sink (for example a
  // relay that emits a follow-up notice) does not deadlock.
  std::recursive_mutex mu;
  // Set during construction and only called afterwards; empty means that events are discarded.
  Handler handler;
};

// Delegates so that state_ is allocated here too, which lets emit use it without a null check.
EventSink::EventSink() : EventSink(Handler{}) {}

EventSink::EventSink(Handler handler) : state_(std::make_shared<State>()) { state_->handler = std::move(handler); }

// The lock is held for the whole handler call. That keeps events from different threads apart, but
// it also makes other emitters wait for a slow handler. A nested emit from the same thread is
// delivered at once, before the outer call returns.
void EventSink::emit(AgentEvent event) const noexcept {
  std::lock_guard lock(state_->mu);
  // Calling an empty std::function would throw, so a discarding sink returns first.
  if (!state_->handler) return;
  try {
    state_->handler(std::move(event));
  } catch (...) {
    // Reporting must never fail a run; a consumer that throws loses the event.
  }
}

// The handler keeps its ChannelPtr for as long as a copy of the sink remains.
EventSink channel_sink(ChannelPtr<AgentEvent> channel) {
  return EventSink([channel = std::move(channel)](AgentEvent event) { channel->send(std::move(event)); });
}

std::string combine_status_line(std::string_view title, std::string_view detail) {
  const std::string_view t = text::trim(title);
  const std::string_view d = text::trim(detail);
  if (d.empty()) return std::string(t);
  if (t.empty() || t == d) return std::string(d);
  // The size test keeps d[t.size()] in range. The blank makes the match end at a word: "Read" with
  // "Read a.txt" gives "Read a.txt", but "Read" with "Reads a.txt" gives "Read Reads a.txt".
  if (d.size() > t.size() && d.starts_with(t) && d[t.size()] == ' ') return std::string(d);
  std::string out(t);
  out += ' ';
  out += d;
  return out;
}

namespace {

// With call_id "c1", a ToolStart named "Read" with summary "a.txt" reaches the lead as SubProgress
// "c1", "Read a.txt"; the sub-run's own call id is not passed on. Events matching neither branch
// are dropped, Notice and Error among them. Parallel sub-runs each have their own adapter, and the
// lead sink's lock puts their lines in sequence.
EventSink sub_run_adapter(std::string call_id, EventSink lead, bool pass_questions) {
  return EventSink([call_id = std::move(call_id), lead = std::move(lead), pass_questions](AgentEvent event) {
    if (const auto* start = std::get_if<ev::ToolStart>(&event)) {
      lead(ev::SubProgress{call_id, combine_status_line(start->name, start->summary)});
    } else if (pass_questions &&
               (std::holds_alternative<ev::AskUser>(event) || std::holds_alternative<ev::AskResolved>(event))) {
      lead(std::move(event));
    }
  });
}

}  // namespace

// Passing true lets questions through with their own ids, so an AskResolved still matches its
// AskUser.
EventSink forward_status_and_passthrough(std::string delegate_call_id, EventSink lead_sink) {
  return sub_run_adapter(std::move(delegate_call_id), std::move(lead_sink), true);
}

EventSink forward_status_as_subprogress(std::string delegate_call_id, EventSink lead_sink) {
  return sub_run_adapter(std::move(delegate_call_id), std::move(lead_sink), false);
}

}  // namespace vessarin::agent
