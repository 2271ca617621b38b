/*
 * Moves a run's events from a chat's channel into the chat's state: transcript entries, lamps,
 * usage totals, questions, prompts and mission record. take_events drains a bounded batch and
 * merges neighbouring text, apply_event applies one event by its type, and apply_events runs both
 * for a chat. An End may have to wait for a mission lookup; from then on the events after it
 * collect in mission_lookup.held_events and are applied, in order, before anything new is read
 * from the channel. The bool returned by apply_event says whether the chat should be saved.
 */
#include "agent_panel/runs/apply_events.hpp"

#include "dispatch/dispatches.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "agent/roster/roster.hpp"
#include "agent_panel/parts/cross_project_result.hpp"
#include "agent_panel/runs/run_end.hpp"
#include "agent_panel/run_start/operator_queue.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "campaign_scheduler/campaign_conductor.hpp"
#include "chat_text/notice_records.hpp"
#include "chat_text/run_footer.hpp"
#include "codec/codec_link.hpp"
#include "mission_views/campaigns/plan_capture.hpp"
#include "mission_views/mission_tracking.hpp"
#include "perf/perf_recorder.hpp"
#include "tools/base/tool_table.hpp"
#include "util/text.hpp"
#include "util/time.hpp"
#include "workspace/local_state.hpp"

namespace vessarin::agent_panel {

namespace {

using sessions::EntryRole;
using sessions::TranscriptEntry;
namespace ev = agent::ev;

// Cap on the progress lines kept per tool entry; beyond it the oldest ones go.
constexpr std::size_t kProgressLines = 8;
// Added to the panel clock when a specialist tool finishes, so it is in that clock's seconds.
constexpr double kDelegatePulseSeconds = 3.0;

// Seconds to a whole number of ms, never negative, saturating.
std::uint64_t seconds_to_ms(double seconds) {
  // Negative input, and NaN through the argument order of std::max, becomes 0. For example 1.2346
  // s gives 1235 ms and -0.5 s gives 0.
  const double ms = std::round(std::max(0.0, seconds) * 1000.0);  // whole ms, free of binary fractions
  // The bound is the largest double below 2^64. Converting a larger double to uint64 is undefined,
  // so the bound itself and infinity take the maximum instead.
  if (!(ms < 18446744073709549568.0)) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(ms);
}

// Tool and reasoning entries keep their start as a time point of the run clock.
std::chrono::steady_clock::time_point as_time_point(double seconds) {
  // The result only has meaning next to other values made here: the run clock may be one handed in
  // by the services, so comparing it with steady_clock::now() would mix two clocks. The cast cuts
  // to the clock's tick.
  return std::chrono::steady_clock::time_point(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds)));
}
// Inverse of as_time_point, back to seconds of the run clock.
double as_seconds(std::chrono::steady_clock::time_point tp) {
  return std::chrono::duration<double>(tp.time_since_epoch()).count();
}

// All other fields keep their defaults; callers add the tool, image or notice parts afterwards.
TranscriptEntry entry_of(EntryRole role, std::string text) {
  TranscriptEntry e;
  e.role = role;
  e.text = std::move(text);
  return e;
}

// The last entry whose tool record has this call id (recent calls are at the end).
TranscriptEntry* find_tool_entry(std::vector<TranscriptEntry>& transcript, std::string_view id) {
  // Searching from the end also means that the newest entry wins if an id occurs twice. The
  // returned pointer goes into the vector, so it must not be used after an entry is added.
  for (auto it = transcript.rbegin(); it != transcript.rend(); ++it) {
    if (it->tool && it->tool->id == id) return &*it;
  }
  return nullptr;
}

// The sum is formed in 64 bits and compared before narrowing, so a counter stays at its top
// instead of wrapping: 4294967290 + 10 gives 4294967295.
std::uint32_t sat_add_u32(std::uint32_t a, std::uint64_t b) {
  const std::uint64_t s = static_cast<std::uint64_t>(a) + b;
  return s > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(s);
}

// Headless panels (the driver, tests) have no GL textures: images then get
// a placeholder texture of their size, so the entry still holds them.
ChatImageTextures& applier_textures(PanelServices& panel, const ui::Context& ctx) {
  // Built on the first call and then kept on the panel. The loader captures that call's textures,
  // so a different context passed later does not change where images are loaded.
  if (!panel.chat_images) {
    panel.chat_images = std::make_shared<ChatImageTextures>(
        [textures = ctx.textures()](std::string_view name, const ui::RgbaImage& image) -> std::optional<ui::Texture> {
          if (textures) return textures->load(name, image);
          return ui::Texture(ui::TextureHandle{nullptr, static_cast<int>(image.width), static_cast<int>(image.height),
                                               std::string(name)});
        });
  }
  return *panel.chat_images;
}

// Shared by text and reasoning. The index is taken after the push, so it names the new entry, and
// the output heartbeat starts again from zero at this moment.
void open_stream_entry(ChatChannel& chat, TranscriptEntry entry, double now) {
  chat.transcript.entries.push_back(std::move(entry));
  chat.view.last_stream_entry = chat.transcript.entries.size() - 1;
  chat.view.lights.output_heartbeat = 0;
  chat.view.lights.output_heartbeat_at = now;
}

// Text joins the last entry only if that is an assistant entry; anything in between starts a new
// one. "Hel", "lo", a tool call and "Done" thus give "Hello", the tool entry and a separate
// "Done".
void apply_text(ChatChannel& chat, std::string text, double now) {
  if (!chat.transcript.entries.empty() && chat.transcript.entries.back().role == EntryRole::Assistant) {
    TranscriptEntry& last = chat.transcript.entries.back();
    // Run start leaves an empty assistant entry for the reply: the reply
    // starts streaming when its first text lands there.
    if (last.text.empty() && !text.empty()) {
      chat.view.last_stream_entry = chat.transcript.entries.size() - 1;
      chat.view.lights.output_heartbeat = 0;
      chat.view.lights.output_heartbeat_at = now;
    }
    last.text += text;
    return;
  }
  open_stream_entry(chat, entry_of(EntryRole::Assistant, std::move(text)), now);
}

// Works like apply_text for reasoning entries, but also keeps the thinking time. It is recomputed
// from the start at each piece, so it stands still after the last one: started at 10.0 s with a
// piece at 12.5 s gives 2500 ms.
void apply_reasoning(ChatChannel& chat, std::string text, double now) {
  if (!chat.transcript.entries.empty() && chat.transcript.entries.back().role == EntryRole::Reasoning) {
    TranscriptEntry& e = chat.transcript.entries.back();
    // A missing start, or one at or below zero, counts as not set and begins now; otherwise the
    // subtraction below would yield a meaningless duration.
    if (!e.reasoning_started || as_seconds(*e.reasoning_started) <= 0) e.reasoning_started = as_time_point(now);
    e.text += text;
    e.thinking_ms = seconds_to_ms(now - as_seconds(*e.reasoning_started));
    return;
  }
  TranscriptEntry e = entry_of(EntryRole::Reasoning, std::move(text));
  e.reasoning_started = as_time_point(now);
  e.thinking_ms = 0;
  open_stream_entry(chat, std::move(e), now);
}

// Adds one usage report to the session's totals. The cost part needs a run price; without one the
// tokens still count and both cost sums stay as they are.
void apply_usage(ChatChannel& chat, const agent::TokenUsage& u) {
  chat.usage.session_tokens = sat_add_u32(chat.usage.session_tokens, u.total_tokens);
  chat.usage.session_cache_read = sat_add_u32(chat.usage.session_cache_read, u.cache_read_tokens);
  if (chat.report.run_price) {
    const auto [pin, pout] = *chat.report.run_price;
    // Prices are per million tokens; cache writes cost 1.25 times the input price and cache reads
    // a tenth of it. With prices 3 and 15, 10000 prompt, 2000 completion, 4000 cache write and
    // 100000 cache read tokens cost 0.03 + 0.03 + 0.015 + 0.03 = 0.105.
    const double cost = pin * u.prompt_tokens / 1e6 + u.completion_tokens / 1e6 * pout +
                        pin * u.cache_creation_tokens / 1e6 * 1.25 + pin * u.cache_read_tokens / 1e6 * 0.1;
    chat.report.run_cost_usd += cost;
    chat.usage.session_cost_usd += cost;
  }
  // Replaced, not added up: this is the latest report alone.
  chat.report.last_usage = ev::Usage{u};
}

// Queues the action on the chat instead of carrying it out here. Opening a project with a prompt
// that is not blank also records where the request came from, provided the run has a folder.
void apply_app_control(ChatChannel& chat, agent::AppAction action) {
  PendingAppAction pending{std::move(action), std::nullopt};
  // Reads from pending.action because the parameter has been moved from. The pointer goes into
  // pending, so it must not be used after the push at the end.
  if (const auto* open = std::get_if<agent::app_action::OpenProject>(&pending.action)) {
    const bool has_prompt = open->prompt && !text::trim(*open->prompt).empty();
    if (has_prompt) {
      if (const auto folder = run_folder(chat)) {
        pending.origin = CrossProjectOrigin{*folder, chat.session_key, std::filesystem::path(open->path)};
        chat.prompts.holding = true;
        // Requested directly, since apply_event returns false for this event and would not cause a
        // save of the origin chat.
        chat.record.save_requested = true;
      }
    }
  }
  chat.pending_app_actions.push_back(std::move(pending));
}

// Makes the named agent the chat's agent, leaves a note and sets a kickoff so that the new agent
// continues the mission.
void apply_handoff(const PanelServices& panel, ChatChannel& chat, const std::optional<std::filesystem::path>& project_folder,
                   const ev::Handoff& handoff) {
  auto find_in = [&](const std::vector<agent::roster::Agent>& agents) -> const agent::roster::Agent* {
    for (const agent::roster::Agent& a : agents) {
      if (a.id == handoff.agent_id) return &a;
    }
    return nullptr;
  };
  // The chat's own project goes before the one passed in, as the chat may belong to a project that
  // is not shown.
  const std::optional<std::filesystem::path> folder = chat.project_folder ? chat.project_folder : project_folder;
  // The cached roster is the shown project's; a parked project's chat takes
  // the agent from its own project, since agent ids repeat across projects.
  const bool cache_is_this_project =
      !folder || !panel.roster_workspace || workspace::paths_equal(*panel.roster_workspace, *folder);
  const agent::roster::Agent* found = cache_is_this_project ? find_in(panel.roster) : nullptr;
  // Declared outside the block below because found may point into it until the agent is copied to
  // the chat.
  std::vector<agent::roster::Agent> loaded;
  if (!found && folder) {
    loaded = agent::roster::load_agents(*folder);
    found = find_in(loaded);
  }
  // An id found in neither list leaves the assigned agent unchanged.
  if (found) chat.record.assigned_agent = *found;
  chat.transcript.entries.push_back(entry_of(EntryRole::Note, "\u2192 Handed off to " + handoff.agent_name +
                                                          " \u2014 you're now working with them."));
  // Replaces a kickoff that is still waiting; there is room for one.
  chat.prompts.pending_kickoff = PendingKickoff{
      handoff.agent_name + " taking over",
      "You've been handed this mission. Review its current state (goal, next action, checklist) and continue it to "
      "completion; if it's already done, verify and close it."};
}

}  // namespace

// Monotonic time in seconds with fractions, for durations and pulses. It uses the services' clock
// if there is one, so tests can set the time.
double panel_clock_s(const PanelServices& panel) {
  const Clock& clock = panel.run_services && panel.run_services->clock ? *panel.run_services->clock : system_clock();
  return static_cast<double>(clock.monotonic_ms()) / 1000.0;
}

// Wall-clock milliseconds from the same choice of clock. Do not mix it with panel_clock_s: unit
// and zero point differ.
std::int64_t panel_wall_ms(const PanelServices& panel) {
  const Clock& clock = panel.run_services && panel.run_services->clock ? *panel.run_services->clock : system_clock();
  return clock.now_ms();
}

// Takes events until the channel is empty, the count is reached or the time is used up. What
// remains stays in the channel for a later call. A max_events of 0 takes nothing, while a zero
// budget still takes one event.
EventIntake take_events(Channel<agent::AgentEvent>& channel, std::size_t max_events,
                        std::chrono::nanoseconds budget) {
  EventIntake intake;
  const auto start = std::chrono::steady_clock::now();
  // The first event is always taken, so a frame that starts late still
  // makes progress.
  while (intake.received < max_events &&
         (intake.received == 0 || std::chrono::steady_clock::now() - start < budget)) {
    std::optional<agent::AgentEvent> event = channel.try_recv();
    if (!event) break;
    // Counted before merging, so max_events limits what is read, not what is kept.
    ++intake.received;
    if (!intake.kept.empty()) {
      agent::AgentEvent& last = intake.kept.back();
      // Only direct neighbours of the same type merge, which keeps the order of the output. Text
      // "a", Text "b", Reasoning "c", Text "d" gives received 4, coalesced 1 and three kept
      // events, the first with "ab".
      if (auto* text = std::get_if<ev::Text>(&*event); text && std::holds_alternative<ev::Text>(last)) {
        std::get<ev::Text>(last).text += text->text;
        ++intake.coalesced;
        continue;
      }
      if (auto* r = std::get_if<ev::Reasoning>(&*event); r && std::holds_alternative<ev::Reasoning>(last)) {
        std::get<ev::Reasoning>(last).text += r->text;
        ++intake.coalesced;
        continue;
      }
    }
    intake.kept.push_back(std::move(*event));
  }
  return intake;
}

// Applies one event and returns true if the transcript changed in a way worth saving. Besides the
// chat it can touch panel-wide state such as the chime flag. An End that has to wait returns false
// and is applied on a later pass.
bool apply_event(PanelServices& panel, ChatChannel& chat, ui::Context& ctx,
                 const std::optional<std::filesystem::path>& project_folder, agent::AgentEvent event) {
  const double now = panel_clock_s(panel);
  const bool first_output = std::holds_alternative<ev::Text>(event) || std::holds_alternative<ev::Reasoning>(event) ||
                            std::holds_alternative<ev::ToolStart>(event);
  // Set by the first text, reasoning or tool start while the time is empty, so later output
  // neither moves it nor rings again.
  if (first_output && !chat.report.first_output_at) {
    chat.report.first_output_at = now;
    panel.reply_chime_pending = true;
  }
  // The run end reads its mission on the pool first: the End waits for the
  // answer with the events after it, and is applied as it came then.
  if (const ev::End* end = std::get_if<ev::End>(&event); end && ask_run_end_mission(panel, chat, end->stop_reason)) {
    // The End passes this check again when it is replayed, and reaches end_run only if
    // ask_run_end_mission then returns false.
    chat.mission_lookup.held_events.push_back(std::move(event));
    return false;
  }
  // The event is visited as an rvalue, so branches move fields out of it; within a branch, each
  // field must be read before it is moved. A type without its own branch ends in the last else and
  // changes nothing, without a compile error.
  return std::visit(
      [&](auto&& e) -> bool {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, ev::Text>) {
          apply_text(chat, std::move(e.text), now);
          return true;
        } else if constexpr (std::is_same_v<T, ev::Reasoning>) {
          apply_reasoning(chat, std::move(e.text), now);
          return true;
        } else if constexpr (std::is_same_v<T, ev::ToolStart>) {
          (codec::lights_memory_lamp(e.name) ? chat.view.lights.memory_pulse_at : chat.view.lights.tool_pulse_at) = now;
          TranscriptEntry entry = entry_of(EntryRole::Tool, {});
          sessions::TranscriptTool tool;
          tool.id = std::move(e.id);
          // Moved only now, because the choice of lamp above still reads the name.
          tool.name = std::move(e.name);
          tool.summary = std::move(e.summary);
          tool.status = sessions::ToolStatus::Running;
          tool.started = as_time_point(now);
          entry.tool = std::move(tool);
          chat.transcript.entries.push_back(std::move(entry));
          return true;
        } else if constexpr (std::is_same_v<T, ev::ToolDone>) {
          // A result whose call is not in the transcript is dropped.
          if (TranscriptEntry* entry = find_tool_entry(chat.transcript.entries, e.id)) {
            sessions::TranscriptTool& tool = *entry->tool;
            tool.status = e.ok ? sessions::ToolStatus::Done : sessions::ToolStatus::Failed;
            // Stored before the plan capture below, which reads the result from the entry and not
            // from the event.
            tool.result = std::move(e.result);
            // Without a start the elapsed time becomes 0. Started at 20.0 s and done at 21.25 s
            // gives 1250 ms.
            const double started = tool.started ? as_seconds(*tool.started) : now;
            tool.elapsed_ms = seconds_to_ms(now - started);
            if (tools::is_specialist_tool(tool.name)) chat.view.lights.delegate_pulse_until = now + kDelegatePulseSeconds;
            // A drafted plan for the plan dialog, or the campaign the run created.
            if (campaigns::capture_plan_tool_result(chat, tool.name, tool.result, e.ok)) {
              ctx.request_repaint("campaign plan");
            }
          }
          return true;
        } else if constexpr (std::is_same_v<T, ev::SubProgress>) {
          if (TranscriptEntry* entry = find_tool_entry(chat.transcript.entries, e.id)) {
            std::vector<std::string>& lines = entry->tool->progress;
            lines.push_back(std::move(e.label));
            // Keeps the newest lines: a ninth line removes the first one.
            if (lines.size() > kProgressLines) lines.erase(lines.begin(), lines.end() - kProgressLines);
          }
          return false;
        } else if constexpr (std::is_same_v<T, ev::AskUser>) {
          (void)chat.approval_slot->take();
          std::optional<std::size_t> recommended;
          if (e.recommended) recommended = static_cast<std::size_t>(*e.recommended);
          // The approval slot was emptied just before, so nothing left from earlier is in it when
          // this question opens. A question still pending is replaced.
          chat.run.pending_question =
              make_pending_question(std::move(e.id), std::move(e.question), std::move(e.options), e.multi, recommended);
          return false;
        } else if constexpr (std::is_same_v<T, ev::AskResolved>) {
          // The id must match, so a late answer to an older question does not close the one shown
          // now.
          if (chat.run.pending_question && chat.run.pending_question->id == e.id) chat.run.pending_question.reset();
          return false;
        } else if constexpr (std::is_same_v<T, ev::Notice>) {
          chat.transcript.entries.push_back(entry_of(EntryRole::Note, ::vessarin::chat_text::normalize_notice_text(e.text)));
          return true;
        } else if constexpr (std::is_same_v<T, ev::Image>) {
          std::string caption(text::trim(e.caption));
          if (caption.empty()) caption = "Screenshot";
          // Gets the index the new entry will have, so it must run before the push. It also reads
          // the data URL, which is moved into the entry afterwards.
          auto image = applier_textures(panel, ctx).image_from_data_url(e.data_url, "screenshot", chat.transcript.entries.size());
          if (image) {
            TranscriptEntry entry = entry_of(EntryRole::Note, caption);
            entry.images.push_back(sessions::EntryImage{std::move(e.data_url), "screenshot"});
            chat.transcript.entries.push_back(std::move(entry));
          } else {
            chat.transcript.entries.push_back(entry_of(EntryRole::Note, caption + " (image)"));
          }
          return true;
        } else if constexpr (std::is_same_v<T, ev::OpenWorkspace>) {
          chat.transcript.entries.push_back(entry_of(EntryRole::Note, "Opening " + e.path + " in Vessarin."));
          // Moved after the note above has copied the path.
          chat.open_workspace_request = std::move(e.path);
          return true;
        } else if constexpr (std::is_same_v<T, ev::Dispatch>) {
          // The card goes to the chat whose run dispatched, where its result
          // folds back; without a project the dispatch has nowhere to run.
          const std::optional<std::filesystem::path> ws = chat.project_folder ? chat.project_folder : project_folder;
          if (!ws) {
            chat.transcript.entries.push_back(
                entry_of(EntryRole::Error, "Dispatch needs an open project; nothing was started."));
            return true;
          }
          (void)open_dispatch(panel, chat, *ws, e.specialist, e.task, e.task);
          return true;
        } else if constexpr (std::is_same_v<T, ev::AppControl>) {
          apply_app_control(chat, std::move(e.action));
          return false;
        } else if constexpr (std::is_same_v<T, ev::Hook>) {
          // The note carries the hook's record, so the Timeline draws it as
          // a hook row; an unknown outcome word stays a plain note.
          TranscriptEntry note = entry_of(EntryRole::Note, e.detail);
          // The note already holds a copy of the detail, so the record may move the event's
          // strings.
          if (auto outcome = ::vessarin::chat_text::parse_hook_outcome(e.status)) {
            auto records = std::make_shared<::vessarin::chat_text::NoticeRecords>();
            records->hook = ::vessarin::chat_text::HookRecord{std::move(e.event), std::move(e.detail), *outcome};
            note.notice = std::move(records);
          }
          chat.transcript.entries.push_back(std::move(note));
          return true;
        } else if constexpr (std::is_same_v<T, ev::ModelSelected>) {
          chat.report.selected_model = std::move(e.model);
          return false;
        } else if constexpr (std::is_same_v<T, ev::Usage>) {
          apply_usage(chat, e.usage);
          return false;
        } else if constexpr (std::is_same_v<T, ev::ContextBreakdown>) {
          chat.report.context_breakdown = std::move(e.breakdown);
          return false;
        } else if constexpr (std::is_same_v<T, ev::History>) {
          // The whole message list is replaced, not extended.
          chat.transcript.api_messages = std::move(e.messages);
          return true;
        } else if constexpr (std::is_same_v<T, ev::Mission>) {
          // The chat's mission record follows the event; a campaign
          // mission's change may also leave its campaign with every mission
          // settled, and the conductor is armed on it then.
          track_mission_event(panel, chat, e.id, e.title, e.status, project_folder);
          // Comes after the tracking call, so this event's status has been passed on before the
          // campaign is checked. Without a project folder the check is skipped.
          if (project_folder) check_campaign_settlement(panel, *project_folder, e.id);
          return false;
        } else if constexpr (std::is_same_v<T, ev::Todos>) {
          track_todos_event(panel, chat, std::move(e.items), project_folder);
          return false;
        } else if constexpr (std::is_same_v<T, ev::Recalled>) {
          chat.report.recalled = std::move(e.items);
          return false;
        } else if constexpr (std::is_same_v<T, ev::Handoff>) {
          apply_handoff(panel, chat, project_folder, e);
          return true;
        } else if constexpr (std::is_same_v<T, ev::End>) {
          end_run(panel, chat, ctx, project_folder, e.stop_reason);
          return false;
        } else if constexpr (std::is_same_v<T, ev::Error>) {
          fail_run(panel, chat, ctx, project_folder, e.message);
          return true;
        } else if constexpr (std::is_same_v<T, ev::RunStart>) {
          // The run's thread sends it with the agent's level and portrait
          // read there: it replaces the one the start kept.
          if (chat.run.running) chat.run.live_run_start = agent::AgentEvent(std::move(e));
          // A start that arrives while no run is marked as running is ignored by the check above.
          return false;
        } else {
          // The cards and the phone's snapshots change nothing here.
          return false;
        }
      },
      std::move(event));
}

// One pass over a chat's events: held ones first, then a batch from the channel. Save wishes are
// gathered and raised as one request. Does nothing for a chat without a channel.
void apply_events(PanelServices& panel, ChatChannel& chat, ui::Context& ctx,
                  const std::optional<std::filesystem::path>& project_folder, bool foreground) {
  if (!chat.events) return;
  // A mission lookup of the chat runs: its later events wait for the answer
  // (drain_mission_lookups), held ones first once it came.
  if (chat.mission_lookup.pending) return;
  bool save = false;
  // The list is emptied before replay, so an End that is held again lands at the front of a fresh
  // list.
  std::vector<agent::AgentEvent> held = std::exchange(chat.mission_lookup.held_events, {});
  std::size_t next = 0;
  for (; next < held.size() && !chat.mission_lookup.pending; ++next) {
    save |= apply_event(panel, chat, ctx, project_folder, std::move(held[next]));
  }
  if (chat.mission_lookup.pending) {
    // After an End that put itself back to wait for its own lookup.
    std::vector<agent::AgentEvent>& waiting = chat.mission_lookup.held_events;
    // Restores the order. If held was End, A, B and the End went back to waiting, the list has End
    // and next is 1, so A and B follow it.
    waiting.insert(waiting.end(), std::make_move_iterator(held.begin() + static_cast<std::ptrdiff_t>(next)),
                   std::make_move_iterator(held.end()));
    // Needed before this early return, or changes from events already replayed would miss their
    // save request.
    if (save) chat.record.save_requested = true;
    return;
  }
  const std::chrono::nanoseconds budget = panel.run_services ? panel.run_services->intake_budget : kIntakeBudget;
  EventIntake intake = take_events(*chat.events, kMaxEventsPerFrame, budget);
  if (intake.coalesced) perf::PerfRecorder::global().record_count("agent_coalesced", intake.coalesced);
  // Counts after merging, so five neighbouring text pieces add 1 to a background chat's unread
  // count.
  if (!foreground) chat.unread = sat_add_u32(chat.unread, intake.kept.size());
  for (agent::AgentEvent& event : intake.kept) {
    // An End earlier in this batch can start a lookup. The rest is already off the channel, so it
    // must be held here or it would be lost.
    if (chat.mission_lookup.pending) {
      chat.mission_lookup.held_events.push_back(std::move(event));
      continue;
    }
    save |= apply_event(panel, chat, ctx, project_folder, std::move(event));
  }
  if (save) chat.record.save_requested = true;
  // The repaint shows the changes and brings another frame, which can read what the limits left in
  // the channel.
  if (intake.received > 0) {
    perf::PerfRecorder::global().record_count("agent_drain");
    ctx.request_repaint("agent_drain");
  }
}

// Pass for the shown chat. Cross-project reports are settled after its events, so that they see
// the state those events left.
void apply_events(PanelServices& svc, app::CommandList& commands, PanelSessions chats, ui::Context& ctx,
                  const std::optional<std::filesystem::path>& project_folder, bool foreground) {
  apply_events(svc, chats.shown().visible, ctx, project_folder, foreground);
  settle_cross_project_reports(svc, commands, chats, ctx);
}

bool apply_event(PanelServices& svc, app::CommandList& commands, PanelSessions chats, ui::Context& ctx,
                 const std::optional<std::filesystem::path>& project_folder, agent::AgentEvent event) {
  // The save wish is only handed back here; unlike apply_events, this does not set save_requested
  // for it, so the caller must act on the result.
  const bool save = apply_event(svc, chats.shown().visible, ctx, project_folder, std::move(event));
  settle_cross_project_reports(svc, commands, chats, ctx);
  return save;
}

}  // namespace vessarin::agent_panel
