/*
 * Moves the older entries of a chat out of its transcript in three stages: a plan copied from the
 * chat, a pool job that writes it, and a drain that applies the job's report. The job works only
 * on values handed to it, and the report's channel id and save epoch let the drain find the chat
 * again or drop the result. `fold_in_flight` is set when a job is posted and cleared when its
 * report is taken. An automatic fold erases entries by count from the front, so it relies on
 * entries being added only at the end meanwhile.
 */
#include "agent_panel/runs/season_fold.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "agent_panel/run_start/panel_run.hpp"
#include "memory/ops.hpp"
#include "sessions/conversation_rewind.hpp"
#include "sessions/session_store.hpp"
#include "util/blocking_pool.hpp"
#include "util/text.hpp"

namespace vessarin::agent_panel {

namespace {

using sessions::EntryRole;
using sessions::TranscriptEntry;

// The run folder override wins over the project folder. A path that is not valid UTF-8 is passed
// over for the next one, and with neither usable `write_fold` writes nothing.
std::optional<std::filesystem::path> fold_folder(const ChatChannel& chat) {
  for (const std::optional<std::filesystem::path>* p : {&chat.record.run_folder_override, &chat.project_folder}) {
    if (*p && text::is_valid_utf8(p->value().string())) return **p;
  }
  return std::nullopt;
}

// Blank prompts and replies count as turns but not as prompts or replies. The collected prompts
// are views into `folded`, which must stay unchanged until the text is built. With 10 prompts the
// first 8 are listed, followed by "…and 2 more."
std::string fold_summary(const std::vector<TranscriptEntry>& folded) {
  std::vector<std::string_view> prompts;
  std::size_t replies = 0;
  std::size_t tools = 0;
  for (const TranscriptEntry& e : folded) {
    if (e.role == EntryRole::User && !text::is_blank(e.text)) prompts.push_back(text::trim(e.text));
    if (e.role == EntryRole::Assistant && !text::is_blank(e.text)) ++replies;
    if (e.role == EntryRole::Tool) ++tools;
  }
  std::string s = "Episode: chat season \u2014 " + std::to_string(folded.size()) + " turn(s), " +
                  std::to_string(prompts.size()) + " prompt(s), " + std::to_string(replies) + " replies, " +
                  std::to_string(tools) + " tool calls.";
  if (!prompts.empty()) {
    s += "\nOperator prompts this season:";
    const std::size_t listed = std::min(prompts.size(), kFoldListedPrompts);
    for (std::size_t i = 0; i < listed; ++i) s += "\n" + std::to_string(i + 1) + ". " + prompt_preview(prompts[i]);
    if (prompts.size() > listed) s += "\n\u2026and " + std::to_string(prompts.size() - listed) + " more.";
  }
  return s;
}

// Visits every chat and keeps the first match; null means that the chat is gone.
ChatChannel* chat_by_id(PanelSessions chats, std::uint64_t channel_id) {
  ChatChannel* found = nullptr;
  chats.for_each_chat([&](ChatChannel& c) {
    if (!found && c.channel_id == channel_id) found = &c;
  });
  return found;
}

TranscriptEntry fold_note_entry(const FoldResult& result) {
  return new_transcript_entry(EntryRole::Note, fold_note_text(result));
}

// Runs the writes off the UI thread; a pool that cannot take the job runs
// nothing and the chat keeps its entries.
bool post_fold_job(PanelServices& panel, FoldPlan plan, SeasonFoldReport report) {
  // The job shares ownership of the maintenance services, so they live until it has run, while the
  // clock is only borrowed.
  auto out = panel.jobs.season_fold;
  // Read here because the report is moved into the job below.
  const bool automatic = !report.fresh_chat;
  const PanelRunServices* svc = panel.run_services.get();
  std::shared_ptr<const brain::MaintenanceServices> maintenance = svc ? svc->maintenance : nullptr;
  const Clock* clock = svc ? svc->clock : nullptr;
  auto job = [plan = std::move(plan), report = std::move(report), out, ctx = panel.ctx, automatic,
              maintenance = std::move(maintenance), clock]() mutable {
    memory::MemoryOpsEnv env;
    env.clock = clock;
    env.maintenance = maintenance.get();
    // The plan must be written before its entries are moved out in the next step. Only an
    // automatic fold sends them back, for the chat's recent archive; a fresh chat has already been
    // reset.
    report.result = write_fold(plan, automatic, env);
    if (automatic) report.folded = std::move(plan.folded);
    // The repaint makes a frame come round to drain the report, so it is asked for only when the
    // report was accepted.
    if (out->send(std::move(report))) ctx.request_repaint("season_fold");
  };
  try {
    BlockingPool* pool = panel.run_services ? panel.run_services->start.pool : nullptr;
    (pool ? *pool : BlockingPool::global()).post(std::move(job));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

// The rewind picker's one-line preview is the same line.
std::string prompt_preview(std::string_view text) { return sessions::rewind_preview(text); }

std::string fold_note_text(const FoldResult& result) {
  std::string s = "Folded " + std::to_string(result.folded) + " older turns into Memory \u2014 same chat, lighter rail.";
  // The promise of recoverable words holds only when the log took them.
  s += result.log_error ? " Raw words could not be saved: " + *result.log_error + "."
                        : std::string(" Raw words stay recoverable.");
  if (result.season) s += " Season: " + *result.season + ".";
  if (result.started_with) s += " Started with \"" + *result.started_with + "\".";
  return s;
}

// With 161 entries and `keep` at 80, the first 81 are copied and the newest 80 stay. The size
// check also keeps the iterator arithmetic below inside the transcript; a `keep` of 0 takes
// everything.
std::optional<FoldPlan> plan_fold(const ChatChannel& chat, std::size_t keep) {
  if (chat.transcript.entries.size() <= keep) return std::nullopt;
  FoldPlan plan;
  const auto end = chat.transcript.entries.end() - static_cast<std::ptrdiff_t>(keep);
  plan.folded.assign(chat.transcript.entries.begin(), end);
  const Json saved = sessions::transcript_to_json(plan.folded);
  plan.saved.reserve(saved.size());
  for (std::size_t i = 0; i < saved.size(); ++i) plan.saved.push_back(saved[i]);
  plan.summary = fold_summary(plan.folded);
  // The first prompt with any words names the season. Without one `started_with` stays unset and
  // the note leaves that sentence out.
  for (const TranscriptEntry& e : plan.folded) {
    if (e.role == EntryRole::User && !text::is_blank(e.text)) {
      plan.started_with = prompt_preview(e.text);
      break;
    }
  }
  // An empty session id counts as none and gives way to the session key. If that is empty too,
  // `write_fold` skips the log.
  plan.log_key = chat.record.session_id && !chat.record.session_id->empty() ? *chat.record.session_id : chat.session_key;
  plan.folder = fold_folder(chat);
  return plan;
}

FoldResult write_fold(const FoldPlan& plan, bool require_log, const memory::MemoryOpsEnv& env) {
  FoldResult r;
  r.started_with = plan.started_with;
  r.folded = plan.folded.size();
  // The count and the first prompt are filled in already, so a note can be built even when nothing
  // is written.
  if (!plan.folder) return r;
  if (!plan.log_key.empty()) {
    const Status logged = sessions::append_evicted_messages(*plan.folder, plan.log_key, plan.saved);
    if (!logged) {
      r.log_error = logged.error().message;
      // The entries stay in the chat and are folded again later, so a memory stored now would
      // describe the same turns twice. A fresh chat goes on, because its summary is then what can
      // still be kept.
      if (require_log) return r;
    }
  }
  const std::vector<std::string> tags{"episode", "season", "chat"};
  // A memory that could not be stored is no error: the season id stays unset and the fold is still
  // applied.
  if (auto stored = memory::remember_memory(*plan.folder, memory::MemoryKind::Event, plan.summary, tags, env)) {
    r.season = stored->id;
  }
  return r;
}

// With 600 turns archived and 81 added, the 681 are cut by the first 41 to leave 640.
void keep_folded_turns(ChatChannel& chat, std::vector<TranscriptEntry> entries) {
  for (TranscriptEntry& e : entries) chat.transcript.folded_turns.push_back(std::move(e));
  if (chat.transcript.folded_turns.size() > kFoldedTurnsCap) {
    chat.transcript.folded_turns.erase(chat.transcript.folded_turns.begin(),
                            chat.transcript.folded_turns.end() - static_cast<std::ptrdiff_t>(kFoldedTurnsCap));
  }
}

void auto_fold_chat(PanelServices& panel, ChatChannel& chat) {
  if (chat.transcript.entries.size() <= kFoldAboveEntries || chat.transcript.fold_in_flight) return;
  std::optional<FoldPlan> plan = plan_fold(chat, kFoldKeepEntries);
  if (!plan) return;
  SeasonFoldReport report;
  report.channel_id = chat.channel_id;
  report.epoch = chat.record.save_epoch;
  // The flag takes the result of the post, so a refused job leaves it clear and a later call can
  // try again.
  chat.transcript.fold_in_flight = post_fold_job(panel, std::move(*plan), std::move(report));
}

void fold_fresh_chat(PanelServices& panel, ChatChannel& chat, const FoldPlan& plan) {
  chat.record.save_requested = true;
  SeasonFoldReport report;
  report.channel_id = chat.channel_id;
  report.epoch = chat.record.save_epoch;
  report.fresh_chat = true;
  // The plan is copied into the job, since the fallback below still reads it when the post fails.
  if (post_fold_job(panel, plan, report)) {
    chat.transcript.fold_in_flight = true;
    return;
  }
  // No worker to write with: the note says the words were not kept.
  FoldResult r;
  r.folded = plan.folded.size();
  r.started_with = plan.started_with;
  r.log_error = "no worker was free to write them";
  chat.transcript.entries.insert(chat.transcript.entries.begin(), fold_note_entry(r));
}

bool drain_season_folds(PanelServices& panel, PanelSessions chats) {
  if (!panel.jobs.season_fold) return false;
  bool took = false;
  while (std::optional<SeasonFoldReport> report = panel.jobs.season_fold->try_recv()) {
    took = true;
    ChatChannel* chat = chat_by_id(chats, report->channel_id);
    // A closed chat, or one reset or reopened since, drops the result.
    if (!chat || chat->record.save_epoch != report->epoch) continue;
    // Cleared before the outcome is looked at, so that a failed fold also lets the next one start.
    chat->transcript.fold_in_flight = false;
    if (report->fresh_chat) {
      // The note goes to the top because new entries may have joined the chat while the job ran.
      chat->transcript.entries.insert(chat->transcript.entries.begin(), fold_note_entry(report->result));
      chat->record.save_requested = true;
      continue;
    }
    // A failed log write keeps the entries; the next run end tries again.
    if (report->result.log_error) continue;
    const std::size_t n = report->result.folded;
    // A transcript shorter than the fold no longer matches the plan, and erasing would run past
    // its end.
    if (chat->transcript.entries.size() < n) continue;
    // If 161 entries were planned with 81 to fold and 5 more arrived, 166 become 85, and the note
    // makes 86.
    chat->transcript.entries.erase(chat->transcript.entries.begin(), chat->transcript.entries.begin() + static_cast<std::ptrdiff_t>(n));
    keep_folded_turns(*chat, std::move(report->folded));
    chat->transcript.entries.insert(chat->transcript.entries.begin(), fold_note_entry(report->result));
    chat->record.save_requested = true;
    drop_view_state(*chat);
  }
  return took;
}

}  // namespace vessarin::agent_panel
