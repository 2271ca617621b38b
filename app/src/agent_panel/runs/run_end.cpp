#include "agent_panel/runs/run_end.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "agent_panel/runs/apply_events.hpp"
#include "mission_views/campaigns/plan_capture.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "agent_panel/runs/season_fold.hpp"
#include "brain/telemetry/run_perf_fill.hpp"
#include "brain/telemetry/run_perf_log.hpp"
#include "chat_text/notice_records.hpp"
#include "chat_text/run_footer.hpp"
#include "files/checkpoints.hpp"
#include "git/base/git_runner.hpp"
#include "memory/ops.hpp"
#include "perf/perf_recorder.hpp"
#include "relaunch/mission_board.hpp"
#include "relaunch/mission_card.hpp"
#include "sessions/run_telemetry.hpp"
#include "sessions/session_store.hpp"
#include "util/blocking_pool.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::agent_panel {

namespace {

using sessions::EntryRole;
using sessions::TranscriptEntry;

constexpr std::string_view kCompactedPrefix = "Context compacted";
constexpr std::size_t kLearnedFallbackChars = 140;

bool is_reason(std::string_view r, std::initializer_list<std::string_view> any) {
  return std::find(any.begin(), any.end(), r) != any.end();
}

std::uint64_t run_duration_ms(double started, double now) {
  const double ms = std::round(std::max(0.0, now - started) * 1000.0);  // whole ms, free of binary fractions
  if (!(ms < 18446744073709549568.0)) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(ms);
}

std::string first_chars(std::string_view s, std::size_t n) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (chars == n) return std::string(s.substr(0, i));
      ++chars;
    }
  }
  return std::string(s);
}

// The memories the run left: active, not events, not known at its start.
// Read on the project's brain lane after the run's end.
std::vector<agent::LearnedEntry> learned_memories(const std::filesystem::path& folder,
                                                  const std::set<std::string, std::less<>>& before) {
  std::vector<agent::LearnedEntry> learned;
  for (const memory::MemoryRecord& r : memory::load_project_memories(folder)) {
    if (before.contains(r.id) || r.status != memory::MemoryStatus::Active || r.kind == memory::MemoryKind::Event) {
      continue;
    }
    std::string summary(text::trim(r.summary));
    if (summary.empty()) summary = first_chars(text::trim(r.text), kLearnedFallbackChars);
    learned.push_back({std::string(memory::to_text(r.kind)), std::move(summary)});
  }
  return learned;
}

// The mission as the End's lookup read it (ask_run_end_mission); a run end
// that did not ask knows no more than the mission's id.
agent::VerifySnapshot verify_snapshot(ChatChannel& chat) {
  std::optional<agent::VerifySnapshot> read = std::exchange(chat.report.run_end_verify, std::nullopt);
  if (!chat.mission_focus || chat.mission_focus->mission_id.empty()) return {};
  const std::string& id = chat.mission_focus->mission_id;
  if (read && read->mission_id == id) return std::move(*read);
  return relaunch::verify_snapshot_of(id, nullptr);
}

bool first_edit_review_on(const PanelServices& panel) {
  return panel.run_services && panel.run_services->settings && panel.run_services->settings->review_first_edit;
}

perf::PerfRecorder& run_recorder(const PanelServices& panel) {
  const PanelRunServices* s = panel.run_services.get();
  return s && s->start.perf ? *s->start.perf : perf::PerfRecorder::global();
}

// The run's performance record: built here from the run's own window and
// written off the UI thread. A run parked on a background job, handed off
// or idle goes on, so it keeps its window; without sampling, a folder or a
// window of its own there is nothing to file.
void file_run_perf_record(const PanelServices& panel, ChatChannel& chat,
                          const std::optional<std::filesystem::path>& project_folder, const std::string& stop_reason) {
  if (!brain::telemetry::run_end_leaves_perf_record(stop_reason)) return;
  const std::optional<std::uint64_t> key = std::exchange(chat.run.run_perf_key, std::nullopt);
  if (!key) return;
  perf::PerfRecorder& recorder = run_recorder(panel);
  std::optional<std::filesystem::path> folder = chat.record.run_folder_override;
  if (!folder) folder = project_folder ? project_folder : chat.project_folder;
  const PanelRunServices* s = panel.run_services.get();
  if (!folder || !s || !s->perf_log || !recorder.sampling_on()) return;
  const std::optional<perf::RunWindow> window = recorder.take_run_window(*key);
  if (!window) return;  // a later run's start replaced it
  const Clock& clock = s->clock ? *s->clock : system_clock();
  std::optional<brain::telemetry::RunPerfRecord> record =
      brain::telemetry::build_run_perf_record(*window, stop_reason, clock.now_ms(), recorder.now());
  if (record) s->perf_log->write(*folder, std::move(*record));
}

agent::RunRecord run_record(const PanelServices& panel, ChatChannel& chat, const std::string& model,
                            const std::string& stop_reason, std::uint64_t duration_ms, std::uint32_t tools) {
  agent::RunRecord r;
  r.model = model;
  r.stop_reason = stop_reason;
  r.duration_ms = duration_ms;
  if (chat.report.last_usage) {
    const agent::TokenUsage& u = chat.report.last_usage->usage;
    r.tokens_in = ::vessarin::chat_text::usage_input_tokens(u);
    r.tokens_out = u.completion_tokens;
    r.tokens_total = u.total_tokens;
    r.cache_read = u.cache_read_tokens;
  }
  r.tool_calls = tools;
  if (chat.report.run_cost_usd > 0) r.cost_usd = chat.report.run_cost_usd;
  r.approvals = ::vessarin::chat_text::approval_tally(chat.transcript.entries);
  r.verify = verify_snapshot(chat);
  // The checkpoint to restore is read from the index on the pool
  // (post_run_end_records); the drain fills it in.
  r.review_first_edit = first_edit_review_on(panel);
  for (const TranscriptEntry& e : chat.transcript.entries) {
    if (e.role == EntryRole::Note && e.text.starts_with(kCompactedPrefix)) {
      if (r.compact_events < std::numeric_limits<std::uint32_t>::max()) ++r.compact_events;
      r.compact_note = e.text;
    }
  }
  return r;
}

// The mission section of the run's progression record: the closed
// mission's id and title and the memories it linked, in link order, each
// with its counts and strength. Without a debrief only the card's title is
// known, and the section names no mission to open.
::vessarin::chat_text::MissionXp mission_xp_of(const std::string& card_title,
                                               const std::optional<MissionDebrief>& debrief) {
  ::vessarin::chat_text::MissionXp xp;
  if (!debrief) {
    xp.title = card_title;
    return xp;
  }
  xp.id = debrief->mission_id;
  xp.title = debrief->title;
  xp.credited.reserve(debrief->items.size());
  for (const MissionDebriefItem& item : debrief->items) {
    // A score that is not a number reads as no strength at all.
    const float strength = std::isfinite(item.strength) ? item.strength : 0.0f;
    xp.credited.push_back({item.id, item.kind, item.title, item.recall_count, item.outcome_count, strength});
  }
  return xp;
}

// The run's progression card into its summary entry (and to paired
// phones), with the debrief it was built for, whether or not one is still
// pending. `now` is the toolkit's clock (ui::Context::time), the one the
// progression row's XP animation counts from.
void take_progression_card(const PanelServices& panel, ChatChannel& chat, TranscriptEntry& entry, double now) {
  const std::optional<MissionDebrief> debrief = std::exchange(chat.report.pending_debrief, std::nullopt);
  if (std::optional<agent::ev::Progression> prog = std::exchange(chat.report.pending_progression, std::nullopt)) {
    prog->learned = std::exchange(chat.report.learned, {});
    // Paired phones draw the same card, sent the way the campaign card goes.
    if (const PanelRunServices* svc = panel.run_services.get();
        svc != nullptr && svc->phone.link && svc->phone_active && svc->phone_active->load()) {
      svc->phone.link->publish(agent::AgentEvent{*prog});
    }
    // The summary carries the run's progression for the Timeline's
    // progression row. The row animates the XP bar from the moment recorded
    // here.
    ::vessarin::chat_text::ProgressionRecord record;
    record.name = prog->agent;
    record.level = prog->level;
    record.xp_after = prog->bar;
    record.xp_before = prog->bar_before;
    record.runs = prog->runs;
    record.leveled_up = prog->leveled_up;
    if (prog->mission) record.mission = mission_xp_of(*prog->mission, debrief);
    for (const agent::LearnedEntry& l : prog->learned) record.learned.push_back({l.kind, l.summary});
    auto records = std::make_shared<::vessarin::chat_text::NoticeRecords>();
    records->progression = std::move(record);
    records->progression_time = now;
    if (chat.agent) records->progression_agent_id = chat.agent->id;
    entry.notice = std::move(records);
  }
}

// The summary entry closing the run, and the telemetry line before it.
// `now` is the toolkit's clock (ui::Context::time), the one the progression
// row's XP animation counts from.
// The memories the run left are read on the project's brain lane (its own
// writes went there first); the card waits for them.
void ask_learned_memories(PanelServices& panel, ChatChannel& chat) {
  AgentRunRecorded asked;
  asked.channel_id = chat.channel_id;
  asked.ask = ++panel.progression_asks;
  chat.report.learned_ask = asked.ask;
  std::set<std::string, std::less<>> before;
  if (chat.report.run_start_memory_ids) {
    before.insert(chat.report.run_start_memory_ids->begin(), chat.report.run_start_memory_ids->end());
  }
  const std::filesystem::path folder = *chat.worktree_folder;
  panel.jobs.brain_lanes->post(folder, [folder, before = std::move(before), results = panel.jobs.agent_run_recorded,
                                        ctx = panel.ctx, asked]() mutable {
    asked.of_learned = true;
    asked.learned = learned_memories(folder, before);
    results->send(std::move(asked));
    ctx.request_repaint("run's memories read");
  });
}

void append_summary(PanelServices& panel, ChatChannel& chat, const std::string& stop_reason, double now) {
  const std::uint64_t duration = run_duration_ms(chat.report.run_started_at, panel_clock_s(panel));
  const std::string model = ::vessarin::chat_text::run_model_label(chat.report.run_model_label, chat.report.selected_model);
  const std::uint32_t tools = ::vessarin::chat_text::run_tool_count(chat.transcript.entries);
  ::vessarin::chat_text::RunFooter footer;
  footer.stop_reason = stop_reason;
  footer.duration_ms = duration;
  footer.time = ::vessarin::chat_text::footer_clock_time(panel_wall_ms(panel));
  footer.model_label = model;
  if (chat.report.last_usage) footer.usage = chat.report.last_usage->usage;
  footer.cost_usd = chat.report.run_cost_usd;
  footer.tool_count = tools;
  footer.all_refused = ::vessarin::chat_text::run_work_all_refused(chat.transcript.entries);

  TranscriptEntry entry;
  entry.role = EntryRole::Summary;
  entry.text = ::vessarin::chat_text::run_footer_text(footer);
  // The card waits for the roster's count of the run when it has not
  // answered yet: the summary's text finds the entry then.
  chat.report.learned.clear();
  chat.report.learned_ask = 0;
  if (chat.report.pending_progression && chat.worktree_folder) ask_learned_memories(panel, chat);
  if (chat.report.pending_progression && (chat.report.progression_ask != 0 || chat.report.learned_ask != 0)) {
    chat.report.progression_summary = entry.text;
  } else {
    take_progression_card(panel, chat, entry, now);
  }
  if (chat.worktree_folder) {
    entry.run_record = run_record(panel, chat, model, stop_reason, duration, tools);
    sessions::RunTelemetryInput in;
    in.stop_reason = stop_reason;
    in.model = model;
    in.duration_ms = duration;
    in.tool_calls = tools;
    if (chat.report.last_usage) in.usage = chat.report.last_usage->usage;
    in.context = chat.report.context_breakdown;
    const std::filesystem::path folder = *chat.worktree_folder;
    const bool checkpoints = chat.record.session_id.has_value();
    entry.context_breakdown = chat.report.context_breakdown;
    // The telemetry line and the checkpoint index are files of the run's
    // folder: written and read on the folder's brain lane, in run-end order.
    RunEndRecordResult asked;
    asked.channel_id = chat.channel_id;
    asked.epoch = chat.record.save_epoch;
    asked.summary_text = entry.text;
    panel.jobs.brain_lanes->post(
        folder, [folder, checkpoints, key = chat.session_key, telemetry = sessions::build_run_telemetry(in, chat.transcript.entries),
                 results = panel.jobs.run_end_records, ctx = panel.ctx, asked = std::move(asked)]() mutable {
          (void)sessions::append_run_telemetry(folder, std::move(telemetry));
          // Checkpoints are recorded under the chat's session key (what the
          // user entry's watermark reads too).
          if (!checkpoints) return;
          asked.restore_seq = files::latest_checkpoint_seq(folder, key);
          if (asked.restore_seq == 0) return;
          results->send(std::move(asked));
          ctx.request_repaint("run end records");
        });
    chat.transcript.entries.push_back(std::move(entry));
    return;
  }
  entry.context_breakdown = chat.report.context_breakdown;
  chat.transcript.entries.push_back(std::move(entry));
}

void archive_old_messages(PanelServices& panel, ChatChannel& chat,
                          const std::optional<std::filesystem::path>& project_folder) {
  const std::optional<std::filesystem::path> folder = chat.project_folder ? chat.project_folder : project_folder;
  if (chat.transcript.api_messages.size() < kArchiveAtMessages || !folder || !chat.record.session_id) return;
  if (chat.transcript.archive_in_flight) return;
  const std::size_t archived = chat.transcript.api_messages.size() - kArchiveKeepMessages;
  std::vector<Json> stored;
  stored.reserve(archived);
  for (std::size_t i = 0; i < archived; ++i) stored.push_back(agent::message_to_stored(chat.transcript.api_messages[i]));
  // The evicted log is appended on the pool; the drain drops the messages
  // from the chat once it is written.
  RunEndRecordResult asked;
  asked.channel_id = chat.channel_id;
  asked.epoch = chat.record.save_epoch;
  asked.archived = archived;
  asked.archived_first = stored.front().dump();
  asked.archived_last = stored.back().dump();
  chat.transcript.archive_in_flight = true;
  panel.jobs.brain_lanes->post(*folder, [folder = *folder, id = *chat.record.session_id, stored = std::move(stored),
                                         results = panel.jobs.run_end_records, ctx = panel.ctx,
                                         asked = std::move(asked)]() mutable {
    asked.archive_written = static_cast<bool>(sessions::append_evicted_messages(folder, id, stored));
    results->send(std::move(asked));
    ctx.request_repaint("run end records");
  });
}

ChatChannel* chat_with_id(PanelSessions chats, std::uint64_t channel_id) {
  ChatChannel* found = nullptr;
  chats.for_each_chat([&](ChatChannel& c) {
    if (c.channel_id == channel_id) found = &c;
  });
  return found;
}

void apply_run_end_record(ChatChannel& chat, const RunEndRecordResult& r) {
  if (r.archived > 0) {
    chat.transcript.archive_in_flight = false;
    if (!r.archive_written || chat.record.save_epoch != r.epoch) return;
    agent::Conversation& messages = chat.transcript.api_messages;
    // Only while the chat still holds what was archived (no reset or
    // compaction replaced it meanwhile).
    if (messages.size() < r.archived || agent::message_to_stored(messages.front()).dump() != r.archived_first ||
        agent::message_to_stored(messages[r.archived - 1]).dump() != r.archived_last) {
      return;
    }
    messages.erase(messages.begin(), messages.begin() + static_cast<std::ptrdiff_t>(r.archived));
    chat.transcript.entries.push_back(new_transcript_entry(
        EntryRole::Note, "Consolidated " + std::to_string(r.archived) +
                             " older turns - durable knowledge is in memory + the mission; the raw words are archived "
                             "and recoverable."));
    chat.record.save_requested = true;
    return;
  }
  if (chat.record.save_epoch != r.epoch) return;
  for (auto it = chat.transcript.entries.rbegin(); it != chat.transcript.entries.rend(); ++it) {
    if (it->role != EntryRole::Summary || !it->run_record || it->text != r.summary_text) continue;
    if (it->run_record->restore_seq) return;
    it->run_record->restore_seq = r.restore_seq;
    it->run_record->restore_label = "checkpoint #" + std::to_string(r.restore_seq);
    chat.record.save_requested = true;
    return;
  }
}

void return_worktree(PanelServices& panel, ChatChannel& chat) {
  if (!chat.worktree_return_repo) return;
  const std::filesystem::path repo = *std::exchange(chat.worktree_return_repo, std::nullopt);
  const std::optional<std::filesystem::path> worktree = std::exchange(chat.isolation_worktree, std::nullopt);
  if (!worktree) return;
  if (chat.mission_focus && !chat.mission_focus->mission_id.empty()) {
    // The mission no longer runs: it waits for its merge-back instead.
    panel.conductor.missions_in_flight.erase(chat.mission_focus->mission_id);
    panel.conductor.ship_requests.push_back({chat.mission_focus->mission_id, chat.mission_focus->title, *worktree, repo,
                                   chat.isolation_branch.value_or(std::string()),
                                   chat.project_folder.value_or(std::filesystem::path())});
    return;
  }
  // git can wait on another git's index lock (eight tries with sleeps): the
  // prune runs on the pool and nothing waits for it.
  const PanelRunServices* svc = panel.run_services.get();
  BlockingPool& pool = svc != nullptr && svc->start.pool != nullptr ? *svc->start.pool : BlockingPool::global();
  pool.post([repo] { (void)git::run_git_retrying_on_index_lock(repo, {"worktree", "prune"}); });
}

sessions::ProviderKind provider_kind_of(settings::ActiveProvider p) {
  switch (p) {
    case settings::ActiveProvider::Codex: return sessions::ProviderKind::Codex;
    case settings::ActiveProvider::Copilot: return sessions::ProviderKind::Copilot;
    case settings::ActiveProvider::Grok: break;
  }
  return sessions::ProviderKind::Grok;
}

// The outcome goes to the chat that handed over the run's work once the
// panel settles the reports (settle_cross_project_reports): chat code
// reaches no other chat.
void report_to_origin(PanelServices& panel, const std::optional<CrossProjectOrigin>& origin, std::string status) {
  if (origin) panel.cross_project_reports.push_back({*origin, std::move(status)});
}

}  // namespace

void release_hand_off_holds(PanelSessions chats) {
  bool any_holding = false;
  chats.for_each_chat([&](const ChatChannel& c) { any_holding = any_holding || c.prompts.holding; });
  if (!any_holding) return;
  std::set<std::string, std::less<>> waiting;
  auto wait_for = [&](const std::optional<CrossProjectOrigin>& origin) {
    if (origin) waiting.insert(origin->origin_session_key);
  };
  chats.for_each_chat([&](const ChatChannel& c) {
    for (const PendingAppAction& a : c.pending_app_actions) wait_for(a.origin);
    for (const OperatorQueueEntry& e : c.prompts.operator_queue) wait_for(e.cross_project_origin);
    // A chat that took the work carries its origin until its run ends and
    // the outcome is reported (or until it is reset).
    wait_for(c.run.cross_project_origin);
  });
  chats.for_each_chat([&](ChatChannel& c) {
    if (c.prompts.holding && c.prompts.hand_offs_opening == 0 && !waiting.contains(c.session_key)) {
      c.prompts.holding = false;
    }
  });
}

void end_run(PanelServices& panel, ChatChannel& chat, ui::Context& ctx,
             const std::optional<std::filesystem::path>& project_folder, const std::string& stop_reason) {
  // The run-end cue, once a run: not for a run handed to another agent or
  // parked on a background job (it goes on), nor for the End that follows
  // the Error which already closed the run.
  const bool goes_on = is_reason(stop_reason, {"handed-off", "parked-on-bg"});
  if (chat.run.running && !goes_on) panel.run_end_chime_pending = true;
  // 1. Desktop control ends with the run, whether or not it was taken.
  if (panel.release_desktop_control) panel.release_desktop_control();
  // 2.
  if (auto findings = ::vessarin::chat_text::read_review_findings(chat.transcript.entries)) chat.report.review_findings = std::move(*findings);
  // 3. A second End while the summary is still the last entry adds none.
  const bool parked = stop_reason == "parked-on-bg";
  if (!parked) {
    if (chat.transcript.entries.empty() || chat.transcript.entries.back().role != EntryRole::Summary) {
      append_summary(panel, chat, stop_reason, ctx.time());
    }
    // The campaign the run created: its report, its ship or review, its card.
    campaigns::settle_created_campaign(panel, chat, chat.worktree_folder ? chat.worktree_folder : project_folder);
  }
  // 4.
  file_run_perf_record(panel, chat, project_folder, stop_reason);
  // 5.
  archive_old_messages(panel, chat, project_folder);
  // 6.
  auto_fold_chat(panel, chat);
  // The run is over: the chat holds a fresh run from here (what goes on of
  // a run handed off or parked is kept by ChatRun::ended), and `ended` is
  // what the rest of the run end reads of it.
  ChatRun ended = std::move(chat.run);
  chat.run = ChatRun::ended(ended, goes_on);
  if (parked) chat.prompts.parked_on_background = true;
  // 7. A plan still awaited did not come.
  if (!goes_on) campaigns::finish_plan_on_run_end(chat);
  // 8. Agent retention.
  const bool keeps_agent = goes_on || chat.prompts.holding;
  chat.run.edits_approved = keeps_agent && !first_edit_review_on(panel);
  if (!keeps_agent) chat.record.assigned_agent.reset();
  // 9. The chat that queued the work hears how it ended.
  if (ended.cross_project_origin) {
    report_to_origin(panel, ended.cross_project_origin, ::vessarin::chat_text::cross_project_end_word(stop_reason));
  }
  // 10.
  chat.record.save_requested = true;
  if (ended.plan_run && stop_reason != "cancelled") chat.report.plan_ready = true;
  // 11.
  return_worktree(panel, chat);
}

bool drain_agent_runs_recorded(PanelSessions chats, PanelServices& panel) {
  bool took = false;
  while (std::optional<AgentRunRecorded> r = panel.jobs.agent_run_recorded->try_recv()) {
    took = true;
    ChatChannel* chat = chat_with_id(chats, r->channel_id);
    if (!chat) continue;  // the chat closed: dropped
    if (r->of_learned) {
      // The memories the run left; a later run's end asked again: dropped.
      if (chat->report.learned_ask != r->ask) continue;
      chat->report.learned_ask = 0;
      chat->report.learned = std::move(r->learned);
    } else {
      // A later run of the chat asked again: dropped.
      if (chat->report.progression_ask != r->ask) continue;
      chat->report.progression_ask = 0;
      if (agent::ev::Progression* prog = chat->report.pending_progression ? &*chat->report.pending_progression : nullptr) {
        prog->level = r->progress.level;
        prog->leveled_up = r->progress.leveled_up;
        prog->bar = r->progress.bar_after;
        prog->bar_before = r->progress.bar_before;
        prog->runs = r->progress.runs;
      }
    }
    // The card goes into the summary once both answers are in.
    if (chat->report.progression_ask != 0 || chat->report.learned_ask != 0) continue;
    const std::optional<std::string> summary = std::exchange(chat->report.progression_summary, std::nullopt);
    if (!summary) continue;
    for (auto it = chat->transcript.entries.rbegin(); it != chat->transcript.entries.rend(); ++it) {
      if (it->role != EntryRole::Summary || it->text != *summary || it->notice) continue;
      take_progression_card(panel, *chat, *it, panel.ctx.time());
      chat->record.save_requested = true;
      break;
    }
  }
  return took;
}

bool drain_run_end_records(PanelSessions chats, PanelServices& panel) {
  bool took = false;
  while (std::optional<RunEndRecordResult> r = panel.jobs.run_end_records->try_recv()) {
    took = true;
    // A chat closed meanwhile, or its project, drops it.
    if (ChatChannel* chat = chat_with_id(chats, r->channel_id)) {
      apply_run_end_record(*chat, *r);
      chat->record.save_requested = true;
    }
  }
  return took;
}

void fail_run(PanelServices& panel, ChatChannel& chat, ui::Context& /*ctx*/,
              const std::optional<std::filesystem::path>& project_folder, const std::string& message) {
  // The run is over: the chat holds a fresh run, `failed` is what is read
  // of the one that failed.
  ChatRun failed = std::move(chat.run);
  chat.run = ChatRun::ended(failed, false);
  // 1. The chat that queued the work hears that it failed.
  report_to_origin(panel, std::move(failed.cross_project_origin), "failed: " + message);
  // The run-end cue (the End that follows adds none: the run is closed).
  if (failed.running) panel.run_end_chime_pending = true;
  // 2-3. A failed run leaves no performance record: its window is dropped
  // here, and the End that follows finds none.
  if (const auto key = std::exchange(chat.run.run_perf_key, std::nullopt)) (void)run_recorder(panel).take_run_window(*key);
  chat.report.last_error = message;
  // The conductor's next pass reads how its run failed.
  if (failed.conductor_run) panel.conductor.last_run_error = message;
  TranscriptEntry entry = new_transcript_entry(EntryRole::Error, message);
  entry.auth_recovery = ::vessarin::chat_text::classify_sign_in_failure(message, provider_kind_of(panel.provider_family));
  chat.transcript.entries.push_back(std::move(entry));
  // 4. A campaign the run created is settled as at its end.
  campaigns::settle_created_campaign(panel, chat, project_folder);
  // 5. A Plan-mode run that failed still offers what it planned so far.
  if (failed.plan_run) chat.report.plan_ready = true;
  chat.record.assigned_agent.reset();
  chat.record.save_requested = true;
}

}  // namespace vessarin::agent_panel
