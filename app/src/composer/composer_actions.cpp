/*
 * Turns the composer's content and the frame's button requests into steered text, queued prompts
 * or agent runs. apply_composer_requests steers first, then finishes a prompt whose files have
 * been read, then queues or sends. A prompt with files to read is parked on the chat by
 * read_then_send, and take_mention_send picks it up in a later frame, so the frame does not wait
 * for the reads. start_pending_prompt starts a waiting kickoff by a path of its own. What the user
 * should know of all this goes into the chat's transcript as entries.
 */
#include "composer/composer_actions.hpp"
#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "mission_views/campaigns/plan_dialog_host.hpp"
#include "window_api/app_command.hpp"


#include <algorithm>
#include <array>
#include <utility>

#include "agent/run_start/run_admission.hpp"
#include "chat_parts/run_services.hpp"
#include "composer/composer_host.hpp"
#include "chat_text/formats.hpp"
#include "chat_text/text_helpers.hpp"
#include "chat_view/composer/prompt_mentions.hpp"
#include "tools/base/tool_table.hpp"
#include "util/blocking_pool.hpp"
#include "util/slug.hpp"
#include "util/text.hpp"

namespace vessarin::agent_panel {

namespace rs = agent::run_start;
using sessions::EntryRole;

namespace {

void note(ChatChannel& chat, EntryRole role, std::string text) {
  chat.transcript.entries.push_back(new_transcript_entry(role, std::move(text)));
}

// Joins at most three items and counts the rest: five items a to e with "; " for both separators
// give "a; b; c; +2 more", while exactly three get no suffix.
std::string first_three(const std::vector<std::string>& items, std::string_view sep, std::string_view more_sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size() && i < 3; ++i) {
    if (i > 0) out += sep;
    out += items[i];
  }
  if (items.size() > 3) out += std::string(more_sep) + "+" + std::to_string(items.size() - 3) + " more";
  return out;
}

// The notices of a resolution, each only when its list is not empty.
void resolution_notices(ChatChannel& chat, const FileContextResolution& res) {
  if (!res.resolved.empty()) {
    std::vector<std::string> parts;
    for (const sessions::FileContext& c : res.resolved) {
      parts.push_back(c.truncated ? c.path + " (truncated to " + std::to_string(kMaxFileContextChars) + " chars)"
                                  : c.path);
    }
    note(chat, EntryRole::Note, "Attached file context: " + text::join(parts, ", "));
  }
  if (!res.errors.empty()) {
    std::vector<std::string> parts;
    for (const FileContextError& e : res.errors) parts.push_back(e.mention + " (" + e.message + ")");
    note(chat, EntryRole::Note,
         "Some @ file context could not be attached: " + first_three(parts, "; ", "; ") +
             ". Fix the path or pick a completion from the @ menu, then send again.");
  }
  if (!res.omitted.empty()) {
    note(chat, EntryRole::Note,
         "Only the first " + std::to_string(kMaxFileContexts) + " @ file mentions were attached; omitted: " +
             first_three(res.omitted, ", ", ", ") + ". Split extra files into a follow-up message if needed.");
  }
}

// Moves the data URLs out and empties the list, so anything that counts the attached images, such
// as attachment_label, has to run before this.
std::vector<std::string> image_urls(std::vector<ImageAttachment>& images) {
  std::vector<std::string> out;
  for (ImageAttachment& i : images) out.push_back(std::move(i.data_url));
  images.clear();
  return out;
}

}  // namespace

// Attachments still being prepared count as content, so an idle chat offers Send while they load;
// apply_composer_requests then holds the request.
bool composer_has_content(const ChatChannel& chat) {
  return !text::is_blank(chat.prompts.composer_text) || chat.prompts.selected_skill.has_value() ||
         !chat.prompts.composer_images.empty() || !chat.prompts.composer_documents.empty() ||
         chat.prompts.attachments_pending();
}

ComposerMode composer_mode(const ChatChannel& chat, settings::BusySendMode busy_send_mode) {
  if (!chat.run.running) return composer_has_content(chat) ? ComposerMode::Send : ComposerMode::Empty;
  // While a run works, text alone decides: a composer with only a picture or a skill gives Stop,
  // not Queue.
  if (text::is_blank(chat.prompts.composer_text)) return ComposerMode::Stop;
  return busy_send_mode == settings::BusySendMode::Steer ? ComposerMode::Steer : ComposerMode::Queue;
}

// Names a prompt that has no text. Images win over documents: two images and one document give "2
// image attachments". The result is empty when there are neither.
std::string attachment_label(std::size_t images, const std::vector<sessions::AttachedDocument>& documents) {
  if (images == 1) return "Image attachment";
  if (images > 1) return std::to_string(images) + " image attachments";
  if (documents.size() == 1) return documents.front().name.empty() ? "Document attachment" : documents.front().name;
  if (documents.size() > 1) return std::to_string(documents.size()) + " document attachments";
  return {};
}

// Steers with the text only; attachments and a chosen skill stay in the composer. The text is
// cleared only once it has been pushed, so a false return leaves the composer as it was.
bool steer_composer_text(ChatChannel& chat) {
  if (!chat.run.running) return false;
  const std::string text(text::trim(chat.prompts.composer_text));
  if (text.empty()) return false;
  chat.steering->push(text);
  note(chat, EntryRole::Note, "\u2192 steered: " + text);
  chat.prompts.composer_text.clear();
  return true;
}

namespace {

// Added to the text meant for the agent, not to the text the queue displays.
constexpr std::string_view kQueuedTaskNote =
    "\n\n[queued task] You set this aside while finishing a previous mission, so it may be unrelated to that work. "
    "If it's in your wheelhouse, do it; if a teammate is a clearly better fit, hand it off to them (Handoff) rather "
    "than forcing it.";

// The prompt as the last entry of the chat's operator queue, with its note.
void push_queued_prompt(PanelServices& panel, ChatChannel& chat, OperatorPrompt prompt) {
  OperatorQueueEntry entry;
  entry.display = std::move(prompt.display);
  entry.prompt = std::move(prompt.prompt);
  entry.file_contexts = std::move(prompt.file_contexts);
  entry.image_data_urls = std::move(prompt.image_data_urls);
  entry.documents = std::move(prompt.documents);
  add_mention_documents(entry.documents, entry.file_contexts);
  entry.sequence_id = panel.next_queue_sequence();
  const std::string label = entry.display;
  chat.prompts.operator_queue.push_back(std::move(entry));
  chat.record.save_requested = true;
  // The number is the queue's size after the push, so an entry added behind two others is called
  // #3.
  note(chat, EntryRole::Note,
       "\uE19A queued item #" + std::to_string(chat.prompts.operator_queue.size()) + " (runs after the current mission): " +
           label);
}

// The reads of a Send or a Queue go to the pool; the prompt waits on the chat
// until they are in.
void read_then_send(ComposerHost& host, ChatChannel& chat, const ui::Context& ctx, OperatorPrompt prompt,
                    const std::filesystem::path& workspace, const std::string& text, bool queue) {
  PanelServices& panel = host.services();
  auto pending = std::make_shared<PendingMentionSend>();
  // Workspace, model and mode are fixed at the time of the click, so switching any of them while
  // the files are read does not change this prompt.
  pending->workspace = workspace;
  pending->model_id = current_model_id(panel);
  pending->mode = panel.agent_mode;
  pending->queue = queue;
  // A copy, taken before the prompt is moved away: the reads get their own documents while the
  // prompt keeps its list.
  std::vector<sessions::AttachedDocument> documents = prompt.documents;
  pending->prompt = std::move(prompt);
  // The callback holds its own copy of ctx, since it may run after this call has ended. It only
  // asks for a frame; the result is fetched by take_mention_send.
  pending->reads = MentionReads::start(std::move(documents), workspace, text, BlockingPool::global(),
                                       [wake = ctx] { wake.request_repaint("mentions read"); });
  chat.prompts.mention_send = std::move(pending);
}

}  // namespace

bool queue_composer_prompt(ComposerHost& host, const ui::Context& ctx, const std::optional<std::filesystem::path>& workspace) {
  ChatChannel& chat = host.visible();
  if (!chat.run.running) return false;
  const std::string text(text::trim(chat.prompts.composer_text));
  // A selected skill is neither enough to queue nor taken along; it stays in the composer for a
  // later Send.
  if (text.empty() && chat.prompts.composer_images.empty() && chat.prompts.composer_documents.empty()) return false;
  OperatorPrompt prompt;
  prompt.display = text.empty() ? attachment_label(chat.prompts.composer_images.size(), chat.prompts.composer_documents) : text;
  prompt.prompt = text + std::string(kQueuedTaskNote);
  prompt.image_data_urls = image_urls(chat.prompts.composer_images);
  prompt.documents = std::move(chat.prompts.composer_documents);
  chat.prompts.composer_text.clear();
  chat.prompts.composer_images.clear();
  chat.prompts.composer_documents.clear();
  // The reads get the typed text without the added note, so only what the user wrote is searched
  // for mentions. With no workspace the prompt is queued at once and its mentions are not read.
  if (workspace && attachments_need_reads(prompt.documents, text)) {
    read_then_send(host, chat, ctx, std::move(prompt), *workspace, text, true);
  } else {
    push_queued_prompt(host.services(), chat, std::move(prompt));
  }
  return true;
}

bool send_composer_prompt(ComposerHost& host, const ui::Context& ctx, const std::optional<std::filesystem::path>& workspace) {
  PanelServices& panel = host.services();
  ProjectSession& project = host.shown();
  ChatChannel& chat = project.visible;
  if (chat.run.running || !composer_has_content(chat)) return false;
  // Slash commands never reach here: the composer runs them first.
  panel.github.connection_cache.reset();
  // Checked before the text or attachments are taken out of the composer, so they are still there
  // to send again once a model is connected.
  if (!has_model_connection(panel)) {
    host.commands().push(app::cmd::OpenAccountManager{});
    note(chat, EntryRole::Note,
         "Connect a model first \u2014 bring your own API key or subscription in the Account Manager (opening now), "
         "then send your message again.");
    return false;
  }
  const std::string text(text::trim(chat.prompts.composer_text));
  chat.prompts.composer_text.clear();
  // The attached skill goes with this prompt only.
  const std::optional<SelectedSkill> skill = std::exchange(chat.prompts.selected_skill, std::nullopt);
  // Stands for the prompt where it is displayed: the text if there is any, else the skill's name
  // after a slash, else the attachment label. It must be made before the attachments are moved
  // out.
  const std::string label =
      !text.empty() ? text
      : skill       ? "/" + skill->name
                    : attachment_label(chat.prompts.composer_images.size(), chat.prompts.composer_documents);
  if (!workspace) {
    // Shows the message with copies of its attachments, followed by the error. The text and the
    // skill have already been taken by now; the attachments stay in the composer.
    sessions::TranscriptEntry user = new_transcript_entry(EntryRole::User, label);
    for (ImageAttachment& i : chat.prompts.composer_images) user.images.push_back(sessions::EntryImage{i.data_url, {}});
    user.documents = chat.prompts.composer_documents;
    chat.transcript.entries.push_back(std::move(user));
    note(chat, EntryRole::Error, "No workspace open.");
    return false;
  }
  const std::vector<std::string> mentions = extract_at_mentions(text);
  // Only a hint: an @ was typed but no mention came out of it. Sending goes on.
  if (mentions.empty() && chat.prompts.composer_documents.empty() && text.find('@') != std::string::npos) {
    note(chat, EntryRole::Note,
         "Tip: type @ followed by a workspace path (for example @src/main.rs) to attach file contents as read-only "
         "context. Up to " +
             std::to_string(kMaxFileContexts) + " files are attached per message.");
  }
  // Settled here because the document list is moved into the prompt further down and can no longer
  // be asked then.
  const bool resolving = !mentions.empty() || !chat.prompts.composer_documents.empty();
  if (resolving) {
    std::vector<std::string> what;
    if (!mentions.empty()) what.push_back(std::to_string(mentions.size()) + " @ file mention(s)");
    if (!chat.prompts.composer_documents.empty()) {
      what.push_back(std::to_string(chat.prompts.composer_documents.size()) + " document attachment(s)");
    }
    note(chat, EntryRole::Note, "Resolving " + text::join(what, " + ") + " as run context...");
  }
  // The attached skill's use counts toward its statistics.
  // The statistics file is written on the pool.
  if (skill && panel.run_services && panel.run_services->roster && panel.run_services->roster->progression.stats) {
    // Everything is captured by value, so the job does not depend on the chat or on this call's
    // locals.
    BlockingPool::global().post([stats = panel.run_services->roster->progression.stats, ws = *workspace,
                                 slug = text::slugify(skill->name)] { stats->record_skill_use(ws, slug); });
  }
  OperatorPrompt prompt;
  prompt.display = label;
  // The skill's instructions go in front of the request in the prompt alone; display carries only
  // the short label.
  prompt.prompt = skill ? "You are applying the \"" + skill->name +
                             "\" skill. Follow its instructions for this request.\n\n" + skill->instructions +
                             "\n\n---\n\nRequest:\n" + text
                       : text;
  prompt.image_data_urls = image_urls(chat.prompts.composer_images);
  prompt.documents = std::move(chat.prompts.composer_documents);
  chat.prompts.composer_documents.clear();
  if (!resolving) {
    host.send_prompt(project.visible, *workspace, ctx, std::move(prompt), current_model_id(panel), panel.agent_mode);
    return true;
  }
  // The files are read on the pool; the prompt goes from a later frame.
  read_then_send(host, chat, ctx, std::move(prompt), *workspace, text, false);
  return true;
}

bool take_mention_send(ComposerHost& host, const ui::Context& ctx) {
  ChatChannel& chat = host.visible();
  // Holding a second reference keeps the parked prompt alive after mention_send is reset below.
  const std::shared_ptr<PendingMentionSend> pending = chat.prompts.mention_send;
  if (!pending) return false;
  std::optional<FileContextResolution> found = pending->reads->take();
  if (!found) return false;
  chat.prompts.mention_send.reset();
  OperatorPrompt prompt = std::move(pending->prompt);
  if (pending->queue) {
    prompt.file_contexts = std::move(found->resolved);
    // A queued prompt gets no resolution notices, so mentions that failed or were left out are not
    // reported on this path.
    push_queued_prompt(host.services(), chat, std::move(prompt));
    return true;
  }
  resolution_notices(chat, *found);
  add_mention_documents(prompt.documents, found->resolved);
  // Moved last, because the notices and the documents above still read the list.
  prompt.file_contexts = std::move(found->resolved);
  host.send_prompt(chat, pending->workspace, ctx, std::move(prompt), pending->model_id, pending->mode);
  return true;
}

bool apply_composer_requests(ComposerHost& host, const ui::Context& ctx, const ComposerRequests& requests,
                             const std::optional<std::filesystem::path>& workspace) {
  ProjectSession& project = host.shown();
  if (requests.steer && project.visible.run.running) (void)steer_composer_text(project.visible);
  ChatChannel& chat = project.visible;
  // A Send whose files were read meanwhile goes first.
  (void)take_mention_send(host, ctx);
  if ((requests.send || requests.queue) && chat.prompts.attachments_pending()) {
    // The pictures still decode or the documents are still read: the
    // prompt waits for them.
    chat.prompts.send_held_for_images = true;
    return false;
  }
  // Running is looked up again for both requests, because take_mention_send may just have sent a
  // prompt; if that set the chat running, a Send in the same frame is passed over.
  if (requests.queue && project.visible.run.running) (void)queue_composer_prompt(host, ctx, workspace);
  // The return value speaks for Send alone; steering and queueing give false.
  if (requests.send && !project.visible.run.running) return send_composer_prompt(host, ctx, workspace);
  return false;
}

void stop_running_agent(PanelServices& panel, ProjectSession& project) {
  auto stop = [](ChatChannel& chat) {
    chat.cancel_flag->store(true);
    // A run waiting on a held stream sees no event soon: its stop signal is
    // set at once rather than at its next event.
    chat.run.run_cancel.cancel();
  };
  stop(project.visible);
  // Chats of the shown project with a run of their own (dispatch chats) stop
  // with it; campaign missions in flight join this list with the campaigns.
  for (ChatChannel& chat : project.channels) {
    // Takes only chats with a live run and a thread of their own, whereas the shown chat above is
    // stopped without asking whether it runs.
    if (chat.run.running && chat.run.run_thread) stop(chat);
  }
  if (panel.release_desktop_control) panel.release_desktop_control();
}

void queue_memory_cleanup(ChatChannel& chat) {
  if (chat.run.running) return;
  chat.run.memory_cleanup_run = true;
  // Only sets the kickoff down: the run begins when start_pending_prompt takes it up. The first
  // string is what the chat shows, the second what the agent is given. A kickoff already waiting
  // is replaced.
  chat.prompts.pending_kickoff = PendingKickoff{
      "Review my memory",
      "Let's clean up my project memory. Pull the maintenance candidates (duplicates, anything superseded, and stale "
      "entries), give me a brief summary of what you found, then ask me \u2014 as a multiple-choice question \u2014 how "
      "I want to proceed. Don't change anything until I choose."};
}

bool start_pending_prompt(ComposerHost& host, const ui::Context& ctx, const std::optional<std::filesystem::path>& workspace) {
  PanelServices& panel = host.services();
  ProjectSession& project = host.shown();
  ChatChannel& chat = project.visible;
  if (chat.run.running || !chat.prompts.pending_kickoff) return false;
  const rs::Admission admission =
      rs::check_run_admission(admission_snapshot(panel, project, project.visible), rs::RunAdmissionKind::PendingKickoff, false);
  // The kickoff is left in place, so a later call can try again once the reason has passed.
  if (admission.blocked) {
    push_deferred_notice(panel, "pending kickoff", admission.reason);
    return false;
  }
  // The files the prompt names are read on the pool first; the kickoff
  // waits for them.
  std::vector<sessions::FileContext> contexts;
  if (workspace) {
    std::optional<std::vector<sessions::FileContext>> read =
        kickoff_file_contexts(chat.prompts, *workspace, chat.prompts.pending_kickoff->prompt, BlockingPool::global(),
                              [wake = ctx] { wake.request_repaint("kickoff files read"); });
    if (!read) return false;
    contexts = std::move(*read);
  }
  // From here on the kickoff is used up: a missing workspace now drops it, whereas a blocked start
  // or unfinished reads above leave it waiting.
  PendingKickoff kickoff = std::move(*chat.prompts.pending_kickoff);
  chat.prompts.pending_kickoff.reset();
  chat.prompts.kickoff_requested = false;
  const bool conductor = std::exchange(chat.prompts.conductor_kickoff, false);
  if (!workspace) return false;
  if (conductor) {
    chat.run.conductor_run = true;
    panel.conductor.last_run_error.reset();
  }
  const bool wakeup = chat.prompts.wakeup_pending;
  if (wakeup) chat.prompts.parked_on_background = false;
  chat.prompts.wakeup_pending = false;
  std::vector<std::string> images = std::move(chat.prompts.pending_images);
  chat.prompts.pending_images.clear();
  // A wake-up whose note its chat already shows (work handed to another
  // project reported back with it) starts without a second copy; other notes
  // may have landed after it (the window's own "Could not open ..." beside a
  // refused hand-off), so the chat's trailing notes are all looked at.
  bool noted = false;
  // With images the search is skipped, since a new note is needed to show them. Otherwise it walks
  // back until an entry that is not a Note: for User, Note A, Note B and display text A, it passes
  // B and finds A.
  if (images.empty()) {
    for (auto it = chat.transcript.entries.rbegin(); it != chat.transcript.entries.rend() && it->role == EntryRole::Note;
         ++it) {
      if (it->text == kickoff.display) {
        noted = true;
        break;
      }
    }
  }
  // A wake-up appears as a Note, any other kickoff as a request built by compose_run_request. Both
  // read the images, so this must come before they are moved into args.
  if (wakeup) {
    if (!noted) {
      sessions::TranscriptEntry e = new_transcript_entry(EntryRole::Note, kickoff.display);
      for (const std::string& url : images) e.images.push_back(sessions::EntryImage{url, {}});
      chat.transcript.entries.push_back(std::move(e));
    }
  } else {
    chat.transcript.entries.push_back(compose_run_request(project.visible, *workspace, kickoff.display, images, {}));
  }
  RunStartArgs args;
  args.project_folder = *workspace;
  args.run_folder = *workspace;
  args.prompt = std::move(kickoff.prompt);
  args.model = current_model_id(panel);
  args.mode = kickoff.mode.value_or(panel.agent_mode);
  add_mention_documents(args.documents, contexts);
  args.image_data_urls = std::move(images);
  args.agent = chat.agent;
  host.start_run(project.visible, ctx, std::move(args));
  chat.record.save_requested = true;
  return true;
}

std::string activity_line(std::string_view word, double elapsed_s) {
  std::string line = std::string(word) + "...";
  // Below one second the time and the hint are left out: "reading" at 0.4 s gives "reading...",
  // and at 12.5 s it goes on with 12500 ms formatted as a duration. A negative time counts as 0.
  const double e = std::max(0.0, elapsed_s);
  if (e >= 1.0) {
    line += " " + ::vessarin::chat_text::format_duration_ms(static_cast<std::uint64_t>(e * 1000.0)) +
            " \u00b7 Steer, Queue, or Stop anytime";
  }
  return line;
}

std::string_view activity_word(const ChatChannel& chat) {
  // Looks from the newest entry back, and the first one that carries a tool decides; older ones
  // are not consulted.
  for (auto it = chat.transcript.entries.rbegin(); it != chat.transcript.entries.rend(); ++it) {
    if (!it->tool) continue;
    const tools::ToolDescriptor* tool = tools::find_tool(it->tool->name);
    if (tool == nullptr) return "working";
    // Reading files (not items of code), by the card their result shows in.
    if (tool->group == tools::ToolGroup::Files && tool->card == tools::ResultCard::Read) return "reading";
    if (tool->icon == tools::TimelineIcon::Search) return "searching";
    // The first match wins, so the order of these tests is part of the result: a file-editing tool
    // with the Command icon gives "editing", not "running".
    if (tool->has(tools::kFileEdit)) return "editing";
    if (tool->icon == tools::TimelineIcon::Brain) return "consulting";
    if (tool->icon == tools::TimelineIcon::Command) return "running";
    return "working";
  }
  return "working";
}

void apply_add_menu_requests(app::CommandList& commands, bool& rewind_open, CampaignPlanDialog& plan,
                             const AddMenuRequests& requests) {
  // The rewind and plan dialogs are drawn by the window after the panel's
  // pass, so they show from this frame on; their hosts read the shown chat.
  if (requests.rewind) rewind_open = true;
  if (requests.plan_campaign) campaigns::open_plan_dialog(plan);
  // These two go through the command list and are carried out by whatever handles them; the two
  // above change dialog state at once.
  if (requests.remember) commands.push(app::cmd::OpenRememberForm{});
  if (requests.review_changes) commands.push(app::cmd::ShowChangeReview{});
}

}  // namespace vessarin::agent_panel
