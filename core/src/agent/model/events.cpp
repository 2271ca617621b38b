/*
 * Serialises agent events as {"type", "data"} objects, reads them back, and carries them between
 * runs through sinks. Each record has one field list that both the writer and the reader walk, so
 * a key is spelled once for both directions. The event's variant index picks its type name on
 * writing, and the name picks the alternative on reading. Reading is strict and reports the path
 * of the value that failed, while the two helpers that take loose records fall back to defaults.
 * Sinks call their handler under a lock, and the adapters at the end turn a delegated run's events
 * into progress for the lead run.
 */
#include "agent/model/events.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <utility>

#include "util/text.hpp"

namespace vessarin::agent {
namespace {

constexpr std::array<std::string_view, std::variant_size_v<AgentEvent>> kEventNames = {
    "RunStart",      "Text",          "Reasoning",   "ToolStart",     "ToolDone",
    "SubProgress",   "AskUser",       "AskResolved", "Notice",        "Image",
    "OpenWorkspace", "Dispatch",      "AppControl",  "DispatchCard",  "CampaignCard",
    "Hook",          "ModelSelected", "Mode",        "Models",        "Roster",
    "SlashCatalog",  "FileIndex",     "ReasoningEffort", "DeviceAuthorization", "DeviceAuthorizationComplete",
    "ProviderAuthStatus", "Board",    "Traffic",     "BgJobs",        "Projects",
    "Sessions",      "Queue",         "SourceControl", "FileDiff",    "Progress",
    "Draft",         "McpHub",        "Attention",   "Usage",         "ContextBreakdown",
    "MemoryStrength", "History",      "RemoteHistory", "Mission",     "Todos",
    "Recalled",      "Handoff",       "Progression", "End",           "Error"};

// Follows the order of the AppAction alternatives. write uses the entry as the tag and read_tagged
// searches it to find the alternative, so a swapped pair would change the meaning in both
// directions.
constexpr std::array<std::string_view, std::variant_size_v<AppAction>> kAppActionNames = {
    "OpenPanel", "OpenProject", "SetSetting", "ShowCoachMark", "StartGuide", "StartTour", "DismissGuide", "Quit"};

constexpr std::array<std::string_view, std::variant_size_v<RemoteItem>> kRemoteItemNames = {"User", "Assistant",
                                                                                             "Notice", "Action"};

// -- Field lists ---------------------------------------------------------------
// One list per record gives the serialised keys in order; the writer and the
// reader both walk it. A single field under the empty key stands for the whole
// "data" value (the text and list variants).
//
// A field may name how it is written where that is not the default (an
// optional as null when absent, a bool as itself, a list as its elements).
// The phone's page reads a few keys differently from the window and the
// driver, so those marks say what changes in the phone form; everything
// unmarked is written the same in both forms.
enum class Shape : std::uint8_t {
  // Used when a field names no shape: the key is written whatever the value is.
  Plain,
  OmittedWhenFalse,       // both forms: the key is written only when true
  PhoneOmitted,           // phone form: an absent optional leaves the key out
  PhoneOmittedWhenFalse,  // phone form: the key is written only when true
  PhoneCount,             // phone form: a list is written as its number of elements
};
constexpr Shape kOmittedWhenFalse = Shape::OmittedWhenFalse;
constexpr Shape kPhoneOmitted = Shape::PhoneOmitted;
constexpr Shape kPhoneOmittedWhenFalse = Shape::PhoneOmittedWhenFalse;
constexpr Shape kPhoneCount = Shape::PhoneCount;

// Makes two overloads from one list: the const one serves the writer, the mutable one the reader.
// A marked field calls the callback with three arguments and an unmarked one with two, which is
// why the callbacks below give the shape a default. The lists must stand before the templates that
// call `fields`, since argument-dependent lookup does not search this namespace for types of a
// nested one such as ev.
#define VESSARIN_FIELDS(Type, ...)             \
  template <typename F>                        \
  void fields(const Type& s, F&& f) {          \
    __VA_ARGS__                                \
  }                                            \
  template <typename F>                        \
  void fields(Type& s, F&& f) {                \
    __VA_ARGS__                                \
  }

// The string is the key in the JSON and need not follow the member name: class_name is written as
// "class". Key styles differ between records, so a renamed member must keep its string. A field
// added here is also required on reading, unless it is an optional or a bool marked
// kOmittedWhenFalse.
VESSARIN_FIELDS(RosterEntry, f("id", s.id); f("displayName", s.display_name); f("class", s.class_name);
                f("color", s.color); f("level", s.level); f("bar", s.bar); f("avatarUrl", s.avatar_url);
                f("idleAvatarUrl", s.idle_avatar_url); f("executeAvatarUrl", s.execute_avatar_url);
                f("errorAvatarUrl", s.error_avatar_url);)
VESSARIN_FIELDS(ModelEntry, f("key", s.key); f("group", s.group); f("model", s.model); f("current", s.current);)
VESSARIN_FIELDS(SlashCommandEntry, f("trigger", s.trigger); f("kind", s.kind); f("desc", s.desc);)
VESSARIN_FIELDS(BoardItem, f("id", s.id); f("title", s.title); f("status", s.status); f("deps", s.deps);
                f("agent", s.agent); f("campaign", s.campaign); f("campaign_title", s.campaign_title);)
VESSARIN_FIELDS(BgJobEntry, f("id", s.id); f("command", s.command); f("elapsed_secs", s.elapsed_secs);
                f("started_unix_ms", s.started_unix_ms); f("running", s.running); f("exit", s.exit, kPhoneOmitted);
                f("readiness", s.readiness, kPhoneOmitted);
                f("awaits_active_session", s.awaits_active_session, kPhoneOmittedWhenFalse);)
VESSARIN_FIELDS(ProjectEntry, f("name", s.name); f("root", s.root); f("active", s.active); f("running", s.running);)
VESSARIN_FIELDS(SessionEntry, f("seq", s.seq); f("label", s.label); f("running", s.running);
                f("needs_you", s.needs_you); f("active", s.active); f("console", s.console);)
VESSARIN_FIELDS(QueueEntry, f("id", s.id); f("text", s.text); f("images", s.images, kPhoneCount);)
VESSARIN_FIELDS(ProgressStats, f("changesTotal", s.changes_total); f("features", s.features); f("fixes", s.fixes);
                f("refactors", s.refactors); f("docs", s.docs); f("missionsCompleted", s.missions_completed);
                f("levelUps", s.level_ups); f("memories", s.memories); f("skills", s.skills);
                f("brainLevel", s.brain_level); f("topSkillLevel", s.top_skill_level);
                f("peakReliability", s.peak_reliability); f("dayStreak", s.day_streak);
                f("onboardingDone", s.onboarding_done); f("activeDays", s.active_days);)
VESSARIN_FIELDS(AchievementEntry, f("id", s.id); f("title", s.title); f("desc", s.desc); f("iconKey", s.icon_key);
                f("value", s.value); f("tiersReached", s.tiers_reached); f("totalTiers", s.total_tiers);
                f("tierLabel", s.tier_label); f("nextThreshold", s.next_threshold); f("earnedAt", s.earned_at);)
VESSARIN_FIELDS(McpServerEntry, f("name", s.name); f("enabled", s.enabled); f("transport", s.transport);
                f("detail", s.detail); f("secret_refs", s.secret_refs); f("missing", s.missing); f("tools", s.tools);)
VESSARIN_FIELDS(McpSecretEntry, f("name", s.name); f("set", s.set);)
VESSARIN_FIELDS(AttentionTarget, f("kind", s.kind); f("id", s.id);)
VESSARIN_FIELDS(AttentionEntry, f("id", s.id); f("kind", s.kind); f("title", s.title); f("source", s.source);
                f("action", s.action); f("target", s.target);)
VESSARIN_FIELDS(RecalledEntry, f("id", s.id); f("kind", s.kind); f("origin", s.origin); f("text", s.text);
                f("flags", s.flags); f("via", s.via); f("aliases", s.aliases);)
VESSARIN_FIELDS(TodoEntry, f("text", s.text); f("status", s.status);)
VESSARIN_FIELDS(LearnedEntry, f("kind", s.kind); f("summary", s.summary);)
VESSARIN_FIELDS(remote::User, f("", s.text);)
VESSARIN_FIELDS(remote::Assistant, f("", s.text);)
VESSARIN_FIELDS(remote::Notice, f("", s.text);)
VESSARIN_FIELDS(remote::Action, f("name", s.name); f("summary", s.summary); f("result", s.result); f("ok", s.ok);)
VESSARIN_FIELDS(app_action::OpenPanel, f("", s.panel);)
VESSARIN_FIELDS(app_action::OpenProject, f("path", s.path); f("prompt", s.prompt); f("agent", s.agent);
                f("focus", s.focus);)
VESSARIN_FIELDS(app_action::SetSetting, f("key", s.key); f("value", s.value);)
VESSARIN_FIELDS(app_action::ShowCoachMark, f("title", s.title); f("body", s.body); f("target", s.target);
                f("advance", s.advance); f("open_panel", s.open_panel);)
VESSARIN_FIELDS(app_action::GuideStep, f("title", s.title); f("body", s.body); f("target", s.target);
                f("advance", s.advance); f("open_panel", s.open_panel);)
VESSARIN_FIELDS(app_action::StartGuide, f("title", s.title); f("steps", s.steps);)
VESSARIN_FIELDS(app_action::StartTour, f("id", s.id);)
VESSARIN_FIELDS(TokenUsage, f("prompt_tokens", s.prompt_tokens); f("completion_tokens", s.completion_tokens);
                f("total_tokens", s.total_tokens); f("reasoning_tokens", s.reasoning_tokens);
                f("cache_read_tokens", s.cache_read_tokens); f("cache_creation_tokens", s.cache_creation_tokens);)
VESSARIN_FIELDS(ContextSection, f("label", s.label); f("tokens", s.tokens); f("detail", s.detail);)
VESSARIN_FIELDS(agent::ContextBreakdown, f("sections", s.sections); f("total_tokens", s.total_tokens);)

VESSARIN_FIELDS(ev::RunStart, f("prompt", s.prompt); f("agent", s.agent);
                f("established", s.established, kOmittedWhenFalse);)
VESSARIN_FIELDS(ev::Text, f("", s.text);)
VESSARIN_FIELDS(ev::Reasoning, f("", s.text);)
VESSARIN_FIELDS(ev::ToolStart, f("id", s.id); f("name", s.name); f("summary", s.summary);)
VESSARIN_FIELDS(ev::ToolDone, f("id", s.id); f("ok", s.ok); f("result", s.result);)
VESSARIN_FIELDS(ev::SubProgress, f("id", s.id); f("label", s.label);)
VESSARIN_FIELDS(ev::AskUser, f("id", s.id); f("question", s.question); f("options", s.options); f("multi", s.multi);
                f("recommended", s.recommended);)
VESSARIN_FIELDS(ev::AskResolved, f("id", s.id);)
VESSARIN_FIELDS(ev::Notice, f("", s.text);)
VESSARIN_FIELDS(ev::Image, f("data_url", s.data_url); f("caption", s.caption);)
VESSARIN_FIELDS(ev::OpenWorkspace, f("path", s.path);)
VESSARIN_FIELDS(ev::Dispatch, f("specialist", s.specialist); f("task", s.task);)
VESSARIN_FIELDS(ev::AppControl, f("action", s.action);)
VESSARIN_FIELDS(ev::DispatchCard, f("id", s.id); f("specialist", s.specialist); f("title", s.title);
                f("accent", s.accent); f("queued", s.queued); f("running", s.running); f("activity", s.activity);
                f("synthesis", s.synthesis); f("files", s.files); f("insertions", s.insertions);
                f("deletions", s.deletions); f("commits", s.commits); f("needs_you", s.needs_you);)
VESSARIN_FIELDS(ev::CampaignCard, f("id", s.id); f("title", s.title); f("goal", s.goal);
                f("mission_count", s.mission_count); f("kind", s.kind); f("status", s.status, kPhoneOmitted);
                f("placement", s.placement, kPhoneOmitted);
                f("promote_is_merge", s.promote_is_merge, kPhoneOmitted);)
VESSARIN_FIELDS(ev::Hook, f("event", s.event); f("status", s.status); f("detail", s.detail);)
VESSARIN_FIELDS(ev::ModelSelected, f("", s.model);)
VESSARIN_FIELDS(ev::Mode, f("", s.name);)
VESSARIN_FIELDS(ev::Models, f("", s.models);)
VESSARIN_FIELDS(ev::Roster, f("", s.agents);)
VESSARIN_FIELDS(ev::SlashCatalog, f("", s.commands);)
VESSARIN_FIELDS(ev::FileIndex, f("paths", s.paths); f("loading", s.loading);)
VESSARIN_FIELDS(ev::ReasoningEffort, f("effort", s.effort); f("label", s.label); f("supported", s.supported);
                f("options", s.options);)
VESSARIN_FIELDS(ev::DeviceAuthorization, f("provider", s.provider); f("verification_uri", s.verification_uri);
                f("verification_uri_complete", s.verification_uri_complete, kPhoneOmitted); f("user_code", s.user_code);
                f("expires_in", s.expires_in);)
VESSARIN_FIELDS(ev::DeviceAuthorizationComplete, f("provider", s.provider); f("ok", s.ok); f("message", s.message);)
VESSARIN_FIELDS(ev::ProviderAuthStatus, f("provider", s.provider); f("connected", s.connected);)
VESSARIN_FIELDS(ev::Board, f("", s.items);)
VESSARIN_FIELDS(ev::Traffic, f("writers", s.writers); f("writer_limit", s.writer_limit); f("worktrees", s.worktrees);
                f("worktree_limit", s.worktree_limit); f("pending_merges", s.pending_merges);
                f("queued_prompts", s.queued_prompts); f("pending_kickoffs", s.pending_kickoffs);
                f("pending_dispatches", s.pending_dispatches); f("pending_asks", s.pending_asks);
                f("background_wakeups", s.background_wakeups); f("conductor_active", s.conductor_active);
                f("inflight_missions", s.inflight_missions); f("retrying_missions", s.retrying_missions);
                f("deferrals", s.deferrals);)
VESSARIN_FIELDS(ev::BgJobs, f("", s.jobs);)
VESSARIN_FIELDS(ev::Projects, f("", s.projects);)
VESSARIN_FIELDS(ev::Sessions, f("", s.sessions);)
VESSARIN_FIELDS(ev::Queue, f("paused", s.paused); f("running", s.running); f("drafts", s.drafts);)
VESSARIN_FIELDS(ev::SourceControl, f("is_repo", s.is_repo); f("branch", s.branch); f("upstream", s.upstream);
                f("ahead", s.ahead); f("behind", s.behind); f("staged", s.staged); f("unstaged", s.unstaged);
                f("untracked", s.untracked); f("conflicted", s.conflicted); f("error", s.error);)
VESSARIN_FIELDS(ev::FileDiff, f("path", s.path); f("kind", s.kind); f("text", s.text); f("truncated", s.truncated);)
VESSARIN_FIELDS(ev::Progress, f("stats", s.stats); f("achievements", s.achievements);)
VESSARIN_FIELDS(ev::Draft, f("id", s.id); f("text", s.text); f("images", s.images); f("truncated", s.truncated);
                f("image_positions", s.image_positions);)
VESSARIN_FIELDS(ev::McpHub, f("servers", s.servers); f("secrets", s.secrets); f("error", s.error);)
VESSARIN_FIELDS(ev::Attention, f("", s.items);)
VESSARIN_FIELDS(ev::Usage, f("", s.usage);)
VESSARIN_FIELDS(ev::ContextBreakdown, f("", s.breakdown);)
VESSARIN_FIELDS(ev::MemoryStrength, f("strength", s.strength);)
VESSARIN_FIELDS(ev::History, f("", s.messages);)
VESSARIN_FIELDS(ev::RemoteHistory, f("root", s.root); f("items", s.items);)
VESSARIN_FIELDS(ev::Mission, f("id", s.id); f("title", s.title); f("status", s.status);)
VESSARIN_FIELDS(ev::Todos, f("", s.items);)
VESSARIN_FIELDS(ev::Recalled, f("", s.items);)
VESSARIN_FIELDS(ev::Handoff, f("agent_id", s.agent_id); f("agent_name", s.agent_name);)
VESSARIN_FIELDS(ev::Progression, f("agent", s.agent); f("level", s.level); f("leveled_up", s.leveled_up);
                f("bar", s.bar); f("bar_before", s.bar_before); f("runs", s.runs); f("mission", s.mission);
                f("learned", s.learned);)
VESSARIN_FIELDS(ev::End, f("stop_reason", s.stop_reason);)
VESSARIN_FIELDS(ev::Error, f("", s.message);)

#undef VESSARIN_FIELDS

template <typename T>
concept Described = requires(const T& t) { fields(t, [](std::string_view, const auto&, auto...) {}); };

// These traits let write and read choose a branch at compile time, where is_same cannot match
// because the element type varies.
template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};

// -- Writer --------------------------------------------------------------------

// A float is written as the shortest decimal that reads back as the same
// float ("0.3", not "0.30000001192092896"); a value that is not finite as null.
Json float_json(float v) {
  // JSON has no infinity or NaN. The reader turns null into NaN, so an infinity comes back as NaN.
  if (!std::isfinite(v)) return nullptr;
  char buf[64];
  // Formatting the float itself gives "0.3" for 0.3f, and parsing that gives the double nearest to
  // 0.3, which prints short again. Widening the float directly would keep its rounding error and
  // print the long form.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  if (ec != std::errc()) return static_cast<double>(v);
  // to_chars writes no terminating zero, and strtod needs one, hence the string.
  return std::strtod(std::string(buf, end).c_str(), nullptr);
}

template <typename T>
Json write(const T& v, EventForm form);

// Tool calls without a caller lose the key in the phone form and carry null in the other.
Json write_message(const ChatMessage& m, EventForm form) {
  return message_to_event_json(m, form == EventForm::Phone ? AbsentCaller::Omitted : AbsentCaller::Null);
}

// Picks the JSON shape from the static type and recurses with the same form, so a phone mark deep
// inside a list still takes effect. Types with a shape of their own come before the last branch,
// which needs a field list.
template <typename T>
Json write(const T& v, EventForm form) {
  if constexpr (std::is_same_v<T, std::string>) {
    return v;
  } else if constexpr (std::is_same_v<T, bool>) {
    return v;
  } else if constexpr (std::is_same_v<T, float>) {
    return float_json(v);
  } else if constexpr (std::is_integral_v<T>) {
    return v;
  } else if constexpr (IsOptional<T>::value) {
    return v ? write(*v, form) : Json(nullptr);
  } else if constexpr (std::is_same_v<T, ChatMessage>) {
    return write_message(v, form);
  } else if constexpr (IsVector<T>::value) {
    Json out = Json::array();
    // Json has no reserve of its own, so the space is reserved on the array inside it.
    out.get_ref<Json::array_t&>().reserve(v.size());
    for (const auto& e : v) out.push_back(write(e, form));
    return out;
  } else if constexpr (std::is_same_v<T, RecalledAlias>) {
    // Written by position as [origin, text]; the reader takes element 0 as origin and element 1 as
    // text.
    return Json::array({v.origin, v.text});
  } else if constexpr (std::is_same_v<T, AppAction>) {
    return std::visit(
        [&](const auto& a) -> Json {
          using A = std::decay_t<decltype(a)>;
          const std::string name(kAppActionNames[v.index()]);
          // The two actions without fields are written as the bare name, so Quit gives "Quit",
          // while StartTour gives {"StartTour": {"id": ...}}. read_tagged makes the same
          // distinction.
          if constexpr (std::is_same_v<A, app_action::DismissGuide> || std::is_same_v<A, app_action::Quit>) {
            return name;
          } else {
            Json out = Json::object();
            out[name] = write(a, form);
            return out;
          }
        },
        v);
  } else if constexpr (std::is_same_v<T, RemoteItem>) {
    return std::visit(
        [&](const auto& item) -> Json {
          // Each remote item is wrapped in an object under its name. An Assistant item with the
          // text "hi" becomes {"Assistant": "hi"}, because its one field has the empty key.
          Json out = Json::object();
          out[std::string(kRemoteItemNames[v.index()])] = write(item, form);
          return out;
        },
        v);
  } else {
    // A type without a field list stops the build here with a plain message.
    static_assert(Described<T>);
    Json out = Json::object();
    // Set when the list has a field under the empty key; that value then replaces the object as
    // the result.
    std::optional<Json> whole;
    const bool phone = form == EventForm::Phone;
    fields(v, [&](std::string_view key, const auto& member, Shape shape = Shape::Plain) {
      using M = std::decay_t<decltype(member)>;
      if (key.empty()) {
        whole = write(member, form);
        return;
      }
      // A mark acts only on its matching kind of member: the omit-when-false marks on a bool,
      // kPhoneOmitted on an optional, kPhoneCount on a list. On another kind it has no effect and
      // the field is written as usual.
      if constexpr (std::is_same_v<M, bool>) {
        if (!member && (shape == kOmittedWhenFalse || (phone && shape == kPhoneOmittedWhenFalse))) return;
      } else if constexpr (IsOptional<M>::value) {
        // Outside the phone form an absent optional goes on to the general write below and becomes
        // null.
        if (!member && phone && shape == kPhoneOmitted) return;
      } else if constexpr (IsVector<M>::value) {
        if (phone && shape == kPhoneCount) {
          // Three images are sent to the phone as the number 3. Reader has no phone mode and
          // rejects a number where it expects a list, so this form is for sending only.
          out[std::string(key)] = member.size();
          return;
        }
      }
      out[std::string(key)] = write(member, form);
    });
    if (whole) return std::move(*whole);
    return out;
  }
}

// -- Reader --------------------------------------------------------------------

class Reader {
 public:
  explicit Reader(std::string_view type) : type_(type) {}

  // Mirrors write, choosing by the type of `out`. `where` is the path so far and goes into the
  // error text. On failure `out` may be partly filled, for example with the list elements before
  // the bad one, so a caller must drop it, as read_event does.
  template <typename T>
  Status read(const Json& value, T& out, const std::string& where) {
    if constexpr (std::is_same_v<T, std::string>) {
      if (!value.is_string()) return bad(where, "is not a text");
      // No conversion takes place between JSON types: the number 5 is refused for a text field.
      out = value.get<std::string>();
    } else if constexpr (std::is_same_v<T, bool>) {
      // bool has to be tested before the integer branch, because std::is_integral is true for it
      // too.
      if (!value.is_boolean()) return bad(where, "is not true or false");
      out = value.get<bool>();
    } else if constexpr (std::is_same_v<T, float>) {
      if (value.is_null()) {
        // Counterpart of float_json, which writes null for a value that is not finite.
        out = std::numeric_limits<float>::quiet_NaN();
      } else if (value.is_number()) {
        out = static_cast<float>(value.get<double>());
      } else {
        return bad(where, "is not a number");
      }
    } else if constexpr (std::is_integral_v<T>) {
      // The unsigned test comes first because nlohmann's is_number_integer is also true for
      // unsigned values, and reading a large one as int64 would change it. For a 32-bit unsigned
      // field, 4294967295 is accepted and 4294967296 is out of range.
      if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return bad(where, "is out of range");
        out = static_cast<T>(u);
      } else if (value.is_number_integer()) {
        // Parsed text gets here with negative numbers, but a Json built in code from a plain int
        // is signed even when it is 5. Unsigned fields therefore accept non-negative values here
        // as well.
        const auto i = value.get<std::int64_t>();
        if constexpr (std::is_unsigned_v<T>) {
          if (i < 0) return bad(where, "is out of range");
          // The value is known not to be negative here, so comparing both sides as 64-bit unsigned
          // is exact.
          if (static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            return bad(where, "is out of range");
        } else {
          if (i < std::numeric_limits<T>::min() || i > std::numeric_limits<T>::max())
            return bad(where, "is out of range");
        }
        out = static_cast<T>(i);
      } else {
        // A number such as 3.0 ends up here, since JSON keeps it as a floating-point value.
        return bad(where, "is not an integer");
      }
    } else if constexpr (IsOptional<T>::value) {
      if (value.is_null()) {
        out.reset();
      } else {
        // Read into a temporary first, so a failure leaves the old optional as it was.
        typename T::value_type inner{};
        if (auto s = read(value, inner, where); !s) return s;
        out = std::move(inner);
      }
    } else if constexpr (std::is_same_v<T, ChatMessage>) {
      // The message reader has its own error text; wrapping it adds the event type and the
      // position, such as the list index in a history.
      auto m = message_from_event_json(value);
      if (!m) return bad(where, m.error().message);
      out = std::move(*m);
    } else if constexpr (IsVector<T>::value) {
      if (!value.is_array()) return bad(where, "is not a list");
      // The list is replaced, not extended, so an element left over from a default value cannot
      // remain.
      out.clear();
      for (std::size_t i = 0; i < value.size(); ++i) {
        typename T::value_type e{};
        // The index goes into the path: a bad second image of a draft is reported at "images"[1].
        if (auto s = read(value[i], e, where + "[" + std::to_string(i) + "]"); !s) return s;
        out.push_back(std::move(e));
      }
    } else if constexpr (std::is_same_v<T, RecalledAlias>) {
      if (!value.is_array() || value.size() != 2) return bad(where, "is not a pair of texts");
      if (auto s = read(value[0], out.origin, where); !s) return s;
      if (auto s = read(value[1], out.text, where); !s) return s;
    } else if constexpr (std::is_same_v<T, AppAction>) {
      return read_tagged(value, out, kAppActionNames, where);
    } else if constexpr (std::is_same_v<T, RemoteItem>) {
      return read_tagged(value, out, kRemoteItemNames, where);
    } else {
      static_assert(Described<T>);
      Status status;
      bool whole = false;
      // This first walk only looks for a field under the empty key. It has to come before the
      // object check, because such a record may be a text or a list. For other records it does
      // nothing.
      fields(out, [&](std::string_view key, auto& member, Shape = Shape::Plain) {
        // A walk over the fields cannot be left early, so after a failure the remaining callbacks
        // return at once and the first error is the one reported.
        if (!status) return;
        if (key.empty()) {
          whole = true;
          status = read(value, member, where);
        }
      });
      if (whole) return status;
      if (!value.is_object()) return bad(where, "is not an object");
      // The walk follows the field list and not the JSON, so keys that the list does not name are
      // ignored.
      fields(out, [&](std::string_view key, auto& member, Shape shape = Shape::Plain) {
        using M = std::decay_t<decltype(member)>;
        if (!status) return;
        // Only the top-level key is quoted; deeper ones are joined with dots. A bad id in the
        // first achievement is reported at "achievements"[0].id.
        const std::string at = where.empty() ? "\"" + std::string(key) + "\"" : where + "." + std::string(key);
        auto it = value.find(std::string(key));
        // A missing key is accepted for an optional, which becomes empty, and for a bool marked
        // kOmittedWhenFalse, which becomes false. The phone marks excuse nothing for a bool: one
        // left out by the phone form is reported as missing.
        if (it == value.end()) {
          if constexpr (IsOptional<M>::value) {
            member.reset();
            return;
          } else if constexpr (std::is_same_v<M, bool>) {
            if (shape == kOmittedWhenFalse) {
              member = false;
              return;
            }
          }
          status = bad(at, "is missing");
          return;
        }
        status = read(*it, member, at);
      });
      return status;
    }
    return {};
  }

 private:
  template <typename V, std::size_t N>
  Status read_tagged(const Json& value, V& out, const std::array<std::string_view, N>& names,
                     const std::string& where) {
    std::string tag;
    const Json* body = nullptr;
    // A bare string leaves `body` null, which below means that no fields were given; that differs
    // from a body that is JSON null.
    if (value.is_string()) {
      tag = value.get<std::string>();
    } else if (value.is_object() && value.size() == 1) {
      tag = value.begin().key();
      body = &value.begin().value();
    } else {
      return bad(where, "is not a tagged value");
    }
    // Starts as a failure, so a tag that matches no name needs no further check after the loop.
    Status status = bad(where, "has an unknown kind");
    bool matched = false;
    // The comma fold runs the inner lambda once for each index, in order, which gives every step
    // its own compile-time type A. `matched` turns the steps after a hit into no-ops.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (
          [&] {
            if (matched || names[I] != tag) return;
            matched = true;
            using A = std::variant_alternative_t<I, V>;
            A alt{};
            // The two actions without fields need the bare name, so {"Quit": {}} is refused, and a
            // bare "StartTour" is refused for the opposite reason.
            if constexpr (std::is_same_v<A, app_action::DismissGuide> || std::is_same_v<A, app_action::Quit>) {
              status = body == nullptr ? Status{} : bad(where, "takes no fields");
            } else if (body == nullptr) {
              status = bad(where, "has no fields");
            } else {
              status = read(*body, alt, where + "." + tag);
            }
            // `out` changes only after a complete read. The assignment picks the alternative by
            // type, so the types in V must be distinct.
            if (status) out = std::move(alt);
          }(),
          ...);
    }(std::make_index_sequence<N>{});
    return status;
  }

  // Builds texts such as: agent event ToolStart: "id" is missing. An empty path means the value as
  // a whole and is shown as "data".
  vessarin::Error bad(const std::string& where, std::string_view what) const {
    std::string text = "agent event " + std::string(type_) + ": ";
    text += where.empty() ? "\"data\"" : where;
    text += ' ';
    text += what;
    return vessarin::Error(ErrorKind::InvalidData, std::move(text));
  }

  // A view and not a copy, so the text given to the constructor must outlive the reader.
  std::string_view type_;
};

// Tries the event names one index at a time through compile-time recursion, so that a name known
// at run time leads to a concrete event type. Running past the last index means the name is
// unknown.
template <std::size_t I = 0>
Result<AgentEvent> read_event(std::string_view type, const Json& data) {
  if constexpr (I == std::variant_size_v<AgentEvent>) {
    return vessarin::Error(ErrorKind::InvalidData, "agent event: unknown type \"" + std::string(type) + "\"");
  } else {
    // The recursion sits inside the constexpr else, which stops the template from being
    // instantiated beyond the end of the variant.
    if (kEventNames[I] != type) return read_event<I + 1>(type, data);
    std::variant_alternative_t<I, AgentEvent> event{};
    Reader reader(type);
    if (auto s = reader.read(data, event, ""); !s) return s.error();
    // Constructed by index, so the result is the alternative whose name matched and no overload
    // resolution is involved.
    return AgentEvent(std::in_place_index<I>, std::move(event));
  }
}

}  // namespace

std::string_view event_type_name(const AgentEvent& event) { return kEventNames[event.index()]; }

// std::visit hands write the concrete event type, which selects its field list. The form affects
// the data only; "type" is the same in both.
Json event_to_json(const AgentEvent& event, EventForm form) {
  Json out = Json::object();
  out["type"] = std::string(event_type_name(event));
  out["data"] = std::visit([form](const auto& e) { return write(e, form); }, event);
  return out;
}

// Uses the default form of event_to_json. No line end is added here, so that is left to the
// caller.
std::string event_to_line(const AgentEvent& event) { return json::dump_compact(event_to_json(event)); }

Result<AgentEvent> event_from_json(const Json& value) {
  auto record = json::Record::of(value, "agent event");
  if (!record) return std::move(record).error();
  auto type = record->required<std::string>("type");
  if (!type) return std::move(type).error();
  auto data = value.find("data");
  // Missing data is treated like null, and the record's reader then decides: an event with named
  // fields reports that "data" is not an object. The constant is static so that both sides of the
  // choice below are existing objects and the data is not copied.
  static const Json kNull;
  return read_event(*type, data != value.end() ? *data : kNull);
}

// Lenient, unlike event_from_json: a member that is missing or not a text becomes the empty text
// and no error is reported.
ev::Image image_event_from_record(const Json& record) {
  return ev::Image{json::string_or(record, "data_url"), json::string_or(record, "caption")};
}

// Builds an entry from a loose record and cannot report an error. Members it cannot use leave the
// text empty or the number at its default.
RosterEntry roster_entry_from_record(const Json& record) {
  RosterEntry out;
  out.id = json::string_or(record, "id");
  out.display_name = json::string_or(record, "displayName");
  // An empty "displayName" counts as missing, so "name" is used in both cases.
  if (out.display_name.empty()) out.display_name = json::string_or(record, "name");
  out.class_name = json::string_or(record, "class");
  out.color = json::string_or(record, "color");
  // A negative, fractional or text level is passed over and the default stays.
  if (const Json* level = json::find_member(record, "level"); level != nullptr && level->is_number_unsigned()) {
    const auto v = level->get<std::uint64_t>();
    // Too large a level is clamped where Reader would refuse it: 5000000000 becomes 4294967295.
    out.level = v > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                               : static_cast<std::uint32_t>(v);
  }
  // Whole and fractional numbers are both taken and narrowed to float.
  if (const Json* bar = json::find_member(record, "bar"); bar != nullptr && bar->is_number()) {
    out.bar = static_cast<float>(bar->get<double>());
  }
  out.avatar_url = json::string_or(record, "avatarUrl");
  out.idle_avatar_url = json::string_or(record, "idleAvatarUrl");
  out.execute_avatar_url = json::string_or(record, "executeAvatarUrl");
  out.error_avatar_url = json::string_or(record, "errorAvatarUrl");
  return out;
}

// -- EventSink ----------------------------------------------------------------

struct EventSink::State {
  // Recursive, so a handler that reports into its own sink (for example a
  // relay that emits a follow-up notice) does not deadlock.
  std::recursive_mutex mu;
  // Set by the constructor and not replaced afterwards; empty means that events are discarded.
  Handler handler;
};

// A sink without a handler is valid: emit returns early, so code that reports events needs no
// check for a missing consumer.
EventSink::EventSink() : EventSink(Handler{}) {}

// The state is held by shared_ptr, so sinks that share it also share one lock and one handler.
EventSink::EventSink(Handler handler) : state_(std::make_shared<State>()) { state_->handler = std::move(handler); }

// The lock is held while the handler runs, so events emitted from several threads reach it one at
// a time. A slow handler therefore holds up every other emitter on the same state.
void EventSink::emit(AgentEvent event) const noexcept {
  std::lock_guard lock(state_->mu);
  if (!state_->handler) return;
  // emit is noexcept, so an exception that got past this point would end the process through
  // std::terminate.
  try {
    state_->handler(std::move(event));
  } catch (...) {
    // Reporting must never fail a run; a consumer that throws loses the event.
  }
}

// The handler keeps the channel pointer it is given and dereferences it for each event without a
// check, so it must not be null.
EventSink channel_sink(ChannelPtr<AgentEvent> channel) {
  return EventSink([channel = std::move(channel)](AgentEvent event) { channel->send(std::move(event)); });
}

// Adapts code that reports plain text to the event stream; each text becomes one Notice event.
NoticeSink run_notice_sink(EventSink sink) {
  return NoticeSink([sink = std::move(sink)](const std::string& text) { sink(ev::Notice{text}); });
}

// Joins a title and a detail without saying the same thing twice. "git" with "main" gives "git
// main", and "git" with "git status" gives just "git status". If both are blank the result is
// empty.
std::string combine_status_line(std::string_view title, std::string_view detail) {
  const std::string_view t = text::trim(title);
  const std::string_view d = text::trim(detail);
  if (d.empty()) return std::string(t);
  // Covers a blank title and a detail that equals the title after trimming.
  if (t.empty() || t == d) return std::string(d);
  // The space test makes sure that the title is a whole word of the detail: "git" with "github
  // sync" stays "git github sync". The size test comes first so that the index is in range.
  if (d.size() > t.size() && d.starts_with(t) && d[t.size()] == ' ') return std::string(d);
  std::string out(t);
  out += ' ';
  out += d;
  return out;
}

namespace {

// Makes the sink for a delegated run. A tool start becomes a SubProgress under the delegating
// call's id, and questions pass when asked for. Everything else is dropped, including the
// delegated run's text and its End, so the lead's stream does not take that for its own end.
EventSink sub_run_adapter(std::string call_id, EventSink lead, bool pass_questions) {
  return EventSink([call_id = std::move(call_id), lead = std::move(lead), pass_questions](AgentEvent event) {
    if (const auto* start = std::get_if<ev::ToolStart>(&event)) {
      // The id is copied, since one handler serves many events. A start named "grep" with the
      // summary "grep foo" gives the label "grep foo". This runs under the delegated sink's lock
      // and then takes the lead's, so the lead's handler must not wait for another thread that is
      // emitting into the delegated sink.
      lead(ev::SubProgress{call_id, combine_status_line(start->name, start->summary)});
    } else if (pass_questions &&
               (std::holds_alternative<ev::AskUser>(event) || std::holds_alternative<ev::AskResolved>(event))) {
      // Forwarded unchanged, with the question's own id and not the delegating call's. AskResolved
      // goes along with AskUser so that the lead also learns when a question is closed.
      lead(std::move(event));
    }
  });
}

}  // namespace

EventSink forward_status_and_passthrough(std::string delegate_call_id, EventSink lead_sink) {
  return sub_run_adapter(std::move(delegate_call_id), std::move(lead_sink), true);
}

// Questions are dropped here, so a question asked in the delegated run does not reach the lead
// through this sink; use forward_status_and_passthrough where it has to.
EventSink forward_status_as_subprogress(std::string delegate_call_id, EventSink lead_sink) {
  return sub_run_adapter(std::move(delegate_call_id), std::move(lead_sink), false);
}

}  // namespace vessarin::agent
