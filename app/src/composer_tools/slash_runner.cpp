/*
 * Carries out parsed slash commands on the visible chat, whether they come from the popup or from
 * waiting phone prompts. Most act at once and leave an entry in the transcript. Compaction takes
 * two stages: `compact_context_now` copies the conversation and posts a job, the job sends a
 * report through the compaction channel, and `drain_compactions` adopts the result only if the
 * chat still holds the conversation that was copied. The save epoch, the copied messages and the
 * in-flight flag tie the two stages together.
 */
#include "composer_tools/slash_runner.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

#include "agent/context/compaction.hpp"
#include "agent/context/size_estimate.hpp"
#include "brain/base/maintenance_services.hpp"
#include "chat_parts/run_services.hpp"
#include "chat_text/formats.hpp"
#include "composer_tools/composer_tools_host.hpp"
#include "dispatch/dispatches.hpp"
#include "mission_views/campaigns/campaign_launch.hpp"
#include "mission_views/mission_tracking.hpp"
#include "util/blocking_pool.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::agent_panel {

namespace {

namespace ctxc = agent::context;
using sessions::EntryRole;

// Shorter conversations are compacted too, but no archive is written for them.
constexpr std::size_t kCompactArchiveMinMessages = 11;

// Adds to the shown transcript only, not to the messages kept for the model. It doesn't ask for a
// save; callers that want the entry kept set `save_requested` themselves.
void slash_entry(ChatChannel& chat, EntryRole role, std::string text) {
  chat.transcript.entries.push_back(new_transcript_entry(role, std::move(text)));
}

// A rough measure of four characters per token, rounded down: 4,003 characters count as 1,000. It
// serves to compare a conversation before and after with the same yardstick.
std::uint64_t slash_token_estimate(const agent::Conversation& messages) {
  return ctxc::estimate_message_chars(messages) / 4;
}

// Null when no open chat has the id, so a report that comes back late must check the result.
ChatChannel* slash_chat_by_id(PanelSessions chats, std::uint64_t channel_id) {
  ChatChannel* found = nullptr;
  chats.for_each_chat([&](ChatChannel& c) {
    if (!found && c.channel_id == channel_id) found = &c;
  });
  return found;
}

// The pointer is borrowed from the services: whoever calls this must hold the shared pointer for
// as long as the model is used.
brain::MaintenanceModel* configured_maintenance_model(const std::shared_ptr<const brain::MaintenanceServices>& m) {
  if (!m || !m->model) return nullptr;
  return m->model->configured() ? m->model.get() : nullptr;
}

BlockingPool& slash_pool(const PanelServices& svc) {
  BlockingPool* pool = svc.run_services ? svc.run_services->start.pool : nullptr;
  return pool ? *pool : BlockingPool::global();
}

// The memory consolidation a compaction that freed context earns, without
// recent context; nobody waits for it and its result is not shown.
void post_compaction_consolidation(const PanelServices& svc, const std::filesystem::path& folder) {
  const PanelRunServices* rs = svc.run_services.get();
  if (rs == nullptr || !rs->maintenance || !rs->maintenance->sleep_time || brain::sleep_memory_disabled_by_env()) return;
  // A shared copy goes into the job, so the services stay alive even if the panel lets go of them
  // before the job runs.
  std::shared_ptr<const brain::MaintenanceServices> maintenance = rs->maintenance;
  try {
    // Whether a maintenance model is configured is read off the frame too:
    // it is a file the operator may put in place at any time.
    slash_pool(svc).post([maintenance, folder] {
      try {
        if (configured_maintenance_model(maintenance) == nullptr) return;
        (void)maintenance->sleep_time->consolidate_memories(folder, std::nullopt);
      } catch (const std::exception&) {
        // A failed pass leaves the brain as it was; nothing to tell.
      }
    });
  } catch (const std::exception&) {
    // No worker: the consolidation waits for the next compaction.
  }
}

void run_campaign_command(ComposerToolsHost& host, const SlashRunCampaign& cmd, const std::optional<std::filesystem::path>& workspace) {
  if (!workspace) return;
  ChatChannel& chat = host.visible();
  // The argument is a wish, not a demand: an id that isn't runnable falls back to the newest
  // runnable campaign. The entry below therefore shows the title found, not the text typed.
  const std::optional<RunnableCampaign> found = find_runnable_campaign(panel_missions(host.services()), *workspace, cmd.campaign);
  if (!found) {
    slash_entry(chat, EntryRole::Assistant, std::string(kNoRunnableCampaign));
    return;
  }
  slash_entry(chat, EntryRole::User, "Run campaign: " + found->title);
  chat.record.save_requested = true;
  (void)campaigns::launch_campaign_mission(host.services(), host.shown(), *workspace, found->id, true, "campaign start");
}

void dispatch_command(ComposerToolsHost& host, const SlashDispatch& cmd, const std::optional<std::filesystem::path>& workspace) {
  ChatChannel& chat = host.visible();
  // Tested before the workspace, so a bare "/dispatch" explains itself even when no project is
  // open.
  if (cmd.task.empty()) {
    slash_entry(chat, EntryRole::Assistant, std::string(kDispatchUsage));
    return;
  }
  // A dispatch works in a checkout; without one there is nothing to run it in.
  if (!workspace) {
    slash_entry(chat, EntryRole::Error, "No workspace open.");
    return;
  }
  const std::string title(text::take_chars(cmd.task, kDispatchTitleFromTask));
  (void)open_dispatch(host.services(), chat, *workspace, cmd.specialist, title, cmd.task);
  chat.record.save_requested = true;
}

void cancel_command(ComposerToolsHost& host) {
  ChatChannel& chat = host.visible();
  auto& queue = host.services().dispatches.dispatch_requests;
  if (queue.empty()) {
    slash_entry(chat, EntryRole::Note, std::string(kNothingToCancel));
    return;
  }
  // Takes the newest request still in the queue: with 4, 5 and 6 waiting, 6 goes and the others
  // stay. The number is read before the pop because the card is found by it, and that card may be
  // in a chat other than the visible one.
  const std::uint64_t n = queue.back().dispatch_no;
  queue.pop_back();
  (void)remove_dispatch_card(host.open_sessions(), n);
  slash_entry(chat, EntryRole::Note, std::string(kCancelledDispatch));
  chat.record.save_requested = true;
}

}  // namespace

void run_slash_command(ComposerToolsHost& host, const SlashCommand& command,
                       const std::optional<std::filesystem::path>& workspace) {
  std::visit(
      [&](const auto& cmd) {
        using T = std::decay_t<decltype(cmd)>;
        if constexpr (std::is_same_v<T, SlashClear>) {
          host.start_fresh_chat();
        } else if constexpr (std::is_same_v<T, SlashCompact>) {
          (void)compact_context_now(host, host.visible());
        } else if constexpr (std::is_same_v<T, SlashTidy>) {
          queue_tidy_prompt(host.services(), host.visible());
        } else if constexpr (std::is_same_v<T, SlashRunCampaign>) {
          run_campaign_command(host, cmd, workspace);
        } else if constexpr (std::is_same_v<T, SlashDispatch>) {
          dispatch_command(host, cmd, workspace);
        } else {
          // The last branch stands for `SlashCancel`. A new command type without its own branch
          // would compile and end up here, cancelling a dispatch.
          cancel_command(host);
        }
      },
      command);
}

bool run_phone_slash_commands(ComposerToolsHost& host, const std::optional<std::filesystem::path>& workspace) {
  bool ran = false;
  // Both conditions are tested anew for each prompt, since a command can start a run, and the
  // prompts behind it must then wait. Given "/compact", "hello", "/clear", the first is run and
  // the loop stops at "hello", so the order is kept.
  while (host.next_phone_prompt() != nullptr && !host.visible().run.running) {
    const std::optional<SlashCommand> command = parse_slash_command(*host.next_phone_prompt());
    if (!command) break;
    // Dropped before it is run; the parsed command owns its strings, so nothing in it points into
    // the removed prompt.
    host.drop_phone_prompt();
    run_slash_command(host, *command, workspace);
    ran = true;
  }
  return ran;
}

void queue_tidy_prompt(PanelServices& svc, ChatChannel& chat) {
  // The size is taken before the kickoff is queued, so entries the kickoff may add are not
  // counted.
  queue_kickoff(svc, chat, std::string(kTidyTitle), tidy_prompt_text(chat.transcript.entries.size()));
  chat.record.save_requested = true;
}

// Removes at most one entry, the first that carries the number either itself or in its notice. The
// visitor can't be stopped early, hence the `removed` test for the remaining chats.
bool remove_dispatch_card(PanelSessions chats, std::uint64_t dispatch_no) {
  bool removed = false;
  chats.for_each_chat([&](ChatChannel& c) {
    if (removed) return;
    auto& entries = c.transcript.entries;
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const sessions::TranscriptEntry& e) {
      return e.dispatch_no == dispatch_no || (e.notice && e.notice->dispatch && e.notice->dispatch->id == dispatch_no);
    });
    if (it == entries.end()) return;
    entries.erase(it);
    c.record.save_requested = true;
    removed = true;
  });
  return removed;
}

// Works on its own copy of the messages, so the caller's conversation is untouched whatever
// happens here, including an exception.
CompactNowResult compact_conversation_now(agent::Conversation messages, const std::filesystem::path& folder,
                                          brain::MaintenanceModel* model, const Clock& clock) {
  CompactNowResult out;
  out.before_tokens = slash_token_estimate(messages);
  // The archive has to come first: the steps below change the messages in place, and it would
  // otherwise record the shortened text.
  if (messages.size() >= kCompactArchiveMinMessages) {
    out.archive = ctxc::write_compaction_history(folder, messages, clock);
  }
  (void)ctxc::clear_old_tool_results(messages);
  if (!ctxc::summarise_middle_turns(messages, model)) {
    // Without a summary, the messages between the first two and the last eight are shrunk one by
    // one. Of 20 messages, indexes 2 to 11 are shrunk; with ten or fewer none are. The size test
    // keeps the unsigned subtraction from wrapping.
    const std::size_t upto = messages.size() >= 8 ? messages.size() - 8 : 0;
    for (std::size_t i = 2; i < upto; ++i) (void)ctxc::shrink_message(messages[i]);
  }
  if (slash_token_estimate(messages) < out.before_tokens) ctxc::add_compaction_note(messages, out.archive);
  // Measured after the note was added, so the note's own size counts against the saving.
  out.after_tokens = slash_token_estimate(messages);
  out.messages = std::move(messages);
  return out;
}

std::string compaction_note_text(std::uint64_t before, std::uint64_t after) {
  // Also guards the unsigned subtraction below. From 12,000 to 5,000 tokens the text reports 7,000
  // freed.
  if (after >= before) return std::string(kNothingToCompact);
  return "Compacted \u2014 freed ~" + chat_text::format_token_count(before - after) +
         " tokens of older context. Your transcript is unchanged; the lighter context takes effect on your next "
         "message.";
}

// True means that the job was posted, not that anything was freed; the outcome appears later
// through `drain_compactions`.
bool compact_context_now(ComposerToolsHost& host, ChatChannel& chat) {
  if (chat.transcript.compaction_in_flight) {
    slash_entry(chat, EntryRole::Note, std::string(kCompactionBusy));
    return false;
  }
  const std::filesystem::path folder = host.run_folder(chat).value_or(std::filesystem::path("."));
  PanelServices& svc = host.services();
  const PanelRunServices* rs = svc.run_services.get();
  std::shared_ptr<const brain::MaintenanceServices> maintenance = rs ? rs->maintenance : nullptr;
  const Clock* clock = rs && rs->clock ? rs->clock : &system_clock();
  CompactionReport report;
  report.channel_id = chat.channel_id;
  report.epoch = chat.record.save_epoch;
  report.folder = folder;
  // Kept whole in the report, both as the job's input and for the later check that the chat hasn't
  // moved on.
  report.original = chat.transcript.api_messages;
  auto out = svc.jobs.compaction;
  auto job = [report = std::move(report), out, ctx = svc.ctx, maintenance = std::move(maintenance), clock]() mutable {
    CompactNowResult r;
    try {
      r = compact_conversation_now(report.original, report.folder, configured_maintenance_model(maintenance), *clock);
    } catch (const std::exception&) {
      // Nothing adopted: the report says nothing shrank.
      r.before_tokens = r.after_tokens = slash_token_estimate(report.original);
    }
    // After an exception these messages are empty, but the two token counts are equal, so the
    // drain doesn't adopt them.
    report.compacted = std::move(r.messages);
    report.before_tokens = r.before_tokens;
    report.after_tokens = r.after_tokens;
    report.archive = std::move(r.archive);
    if (out->send(std::move(report))) ctx.request_repaint("compaction");
  };
  try {
    slash_pool(svc).post(std::move(job));
  } catch (const std::exception&) {
    slash_entry(chat, EntryRole::Note, std::string(kNothingToCompact));
    return false;
  }
  // Raised only once the post has succeeded: a job that never started sends no report, and nothing
  // would lower the flag again.
  chat.transcript.compaction_in_flight = true;
  return true;
}

bool drain_compactions(PanelServices& svc, PanelSessions chats) {
  if (!svc.jobs.compaction) return false;
  bool took = false;
  while (std::optional<CompactionReport> report = svc.jobs.compaction->try_recv()) {
    took = true;
    ChatChannel* chat = slash_chat_by_id(chats, report->channel_id);
    // A closed chat, or one emptied or reopened since, has another conversation.
    if (chat == nullptr || chat->record.save_epoch != report->epoch) continue;
    chat->transcript.compaction_in_flight = false;
    const bool freed = report->after_tokens < report->before_tokens;
    // Adopting the result replaces the whole list, so a message added since the copy would be
    // lost, and a running turn may still be using the list. When nothing was freed there is
    // nothing to replace, and the check isn't needed.
    if (freed && (chat->run.running || chat->transcript.api_messages != report->original)) {
      slash_entry(*chat, EntryRole::Note, std::string(kCompactionSkipped));
      chat->record.save_requested = true;
      continue;
    }
    if (freed) {
      chat->transcript.api_messages = std::move(report->compacted);
      post_compaction_consolidation(svc, report->folder);
    }
    slash_entry(*chat, EntryRole::Note, compaction_note_text(report->before_tokens, report->after_tokens));
    chat->record.save_requested = true;
  }
  return took;
}

}  // namespace vessarin::agent_panel
