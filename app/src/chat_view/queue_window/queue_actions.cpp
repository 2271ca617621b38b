/*
 * Applies the queue window's actions to a chat's operator queue and its project's prompt drafts,
 * with file reading moved onto a pool. A sent draft leaves the list at once and waits in the chat
 * as a PendingDraftSend; a pool job fills in its documents, and take_draft_sends later moves the
 * finished entry into the queue. Picked files travel a similar way: start_draft_attach hands a
 * copy of the draft to the pool, and take_draft_attachments merges the answer from a channel. The
 * pool jobs work on copies, a mutex-guarded send or the channel, not on the project or chat. Queue
 * changes set the chat's save_requested, while draft changes are reported through return values.
 */
#include "chat_view/queue_window/queue_actions.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "chat_parts/run_services.hpp"
#include "chat_view/composer/attachments.hpp"
#include "chat_view/composer/prompt_mentions.hpp"
#include "chat_view/queue_window/queue_steer.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"
#include "workspace/local_state.hpp"

namespace vessarin::agent_panel {

namespace stdfs = std::filesystem;

namespace {

// A staged copy is read up to this size; the copies were made from text
// documents the operator attached.
constexpr std::size_t kStagedDocumentMax = 64u * 1024 * 1024;

// The text a draft set aside during a run goes with; its three gaps are 22
// spaces each, as the queue has always sent it.
std::string set_aside_prompt(const std::string& text) {
  const std::string gap(22, ' ');
  return text + "\n\n[queued task] You set this aside while finishing a previous mission," + gap +
         "so it may be unrelated to that work. If it's in your wheelhouse, do it; if a" + gap +
         "teammate is a clearly better fit, hand it off to them (Handoff) rather than" + gap + "forcing it.";
}

// The pointer goes into the project's vector, so it holds only until a draft is added, erased or
// moved; null when the id is gone.
files::PromptDraft* queue_find_draft(ProjectSession& project, std::uint64_t id) {
  for (files::PromptDraft& d : project.prompt_drafts) {
    if (d.id == id) return &d;
  }
  return nullptr;
}

// Looked up by sequence id for each action, because earlier actions of the same batch may have
// shifted the positions.
std::optional<std::size_t> queue_entry_at(const OperatorQueue& queue, std::uint64_t sequence) {
  for (std::size_t i = 0; i < queue.size(); ++i) {
    if (queue[i].sequence_id == sequence) return i;
  }
  return std::nullopt;
}

// Gives an index rather than a pointer, since the callers erase or swap at that position.
std::optional<std::size_t> draft_at(const std::vector<files::PromptDraft>& drafts, std::uint64_t id) {
  for (std::size_t i = 0; i < drafts.size(); ++i) {
    if (drafts[i].id == id) return i;
  }
  return std::nullopt;
}

// A draft's staged copies go in its project's writer turn; a later draft
// never takes the same id, so nothing waits for it.
void remove_staging_later(ProjectSession& project, BlockingPool& pool, const stdfs::path& workspace,
                          std::uint64_t id) {
  // The folder and id are captured by value, as the chore may run after the caller's variables are
  // gone.
  project.drafts_store.post_chore([workspace, id] { files::remove_draft_staging(workspace, id); }, pool);
}

// Returns false and leaves the draft in the list when the id is unknown or when there is neither
// text, picture nor document to send. Text of blanks alone counts as none, because the test is
// made on the trimmed text.
bool send_draft(PanelServices& services, ProjectSession& project, ChatChannel& chat, const stdfs::path& workspace,
                const ui::Context& ctx, std::uint64_t id) {
  const std::optional<std::size_t> at = draft_at(project.prompt_drafts, id);
  if (!at) return false;
  files::PromptDraft draft = project.prompt_drafts[*at];
  const std::string text(text::trim(draft.text));
  if (text.empty() && draft.images.empty() && draft.documents.empty()) return false;
  auto send = std::make_shared<PendingDraftSend>();
  OperatorQueueEntry& entry = send->entry;
  // Pictures are turned into attachments here, before the job is posted; only the documents are
  // left for the pool.
  entry.images = draft_images_to_attachments(services, ctx, draft.images);
  entry.image_data_urls = draft.images;
  entry.sequence_id = services.next_queue_sequence();
  // The place in the queue is settled now: the run may start or end while the documents are still
  // being read, and take_draft_sends follows this flag, not the run's state at that later time.
  send->to_back = chat.run.running;
  // Kept apart from entry.prompt, which may gain the set-aside wording: workspace files and the
  // title are worked out from the operator's own words.
  send->text = text;
  if (send->to_back) {
    entry.prompt = text.empty() ? "[queued task from draft] Attachments only \u2014 handle the attached files/images."
                                : set_aside_prompt(text);
  } else {
    entry.prompt = text;
  }
  // The draft was copied above, so erasing it here loses nothing. Its staged copies must stay on
  // disk for now, because the pool job has yet to read them.
  project.prompt_drafts.erase(project.prompt_drafts.begin() + static_cast<std::ptrdiff_t>(*at));
  read_sent_draft(chat, std::move(send), workspace, std::move(draft), drafts_pool(services), ctx);
  return true;
}

}  // namespace

void read_sent_draft(ChatChannel& chat, std::shared_ptr<PendingDraftSend> send, const stdfs::path& workspace,
                     files::PromptDraft draft, BlockingPool& pool, ui::Context ctx) {
  // Joins the chat's list before the job is posted, so the list order is the order of sending
  // however long each read takes. The chat and the job share ownership, so the job's writes stay
  // valid even if the chat drops its pointer first.
  chat.prompts.pending_draft_sends.push_back(send);
  const std::string text = send->text;
  // The staged copies are read first, then their folder goes.
  pool.post([send, workspace, draft = std::move(draft), text, ui = ctx] {
    // Workspace documents come back from this step without text. The next step resolves them,
    // together with the prompt's text, into file contexts, and attach_queued_documents then copies
    // the contents over by path.
    std::vector<sessions::AttachedDocument> documents = read_draft_documents(workspace, draft);
    std::vector<sessions::FileContext> contexts = resolve_workspace_attachments(documents, workspace, text).resolved;
    documents = attach_queued_documents(std::move(documents), contexts);
    files::remove_draft_staging(workspace, draft.id);
    {
      // The lock covers just the handover, not the file reads, so take_draft_sends does not wait
      // on the disk. `done` is set under the same lock as the data, so whoever sees it true also
      // sees the documents and contexts.
      std::lock_guard lock(send->mu);
      send->documents = std::move(documents);
      send->file_contexts = std::move(contexts);
      send->done = true;
    }
    // Asked for after the lock is released, so the frame it brings finds the send finished.
    ui.request_repaint("draft sent");
  });
}

namespace {

// Shared by drafts and queue entries. With three items, index 1 moved up swaps with 0, while index
// 0 moved up or index 2 moved down (2 + 1 >= 3) does nothing and returns false, so no save is
// asked for.
template <typename List>
bool swap_with_neighbour(List& list, std::optional<std::size_t> at, bool up) {
  if (!at) return false;
  if (up ? *at == 0 : *at + 1 >= list.size()) return false;
  std::swap(list[*at], list[up ? *at - 1 : *at + 1]);
  return true;
}

}  // namespace

// Prefers the pool of the run services and falls back to the global one when there are no services
// or they carry no pool.
BlockingPool& drafts_pool(const PanelServices& services) {
  return services.run_services && services.run_services->start.pool != nullptr ? *services.run_services->start.pool
                                                                                : BlockingPool::global();
}

// Meant to be called repeatedly: while the store is not ready, a call asks for the load and polls
// for its answer without waiting for it.
bool ensure_prompt_drafts(ProjectSession& project, const stdfs::path& workspace, const Clock& clock,
                          BlockingPool& pool, std::function<void()> wake) {
  DraftStore& store = project.drafts_store;
  if (store.ready()) return true;
  store.start_load(workspace, clock, pool, std::move(wake));
  std::optional<files::PromptDraftsLoad> load = store.take_load();
  if (!load) return false;
  // The loaded list replaces what the project holds in memory, so drafts must not be added before
  // this function has returned true.
  project.prompt_drafts = std::move(load->drafts);
  project.next_draft_id = load->next_id;
  if (load->moved_to) {
    std::string note(kDraftsKeptAsideNote);
    // The constant must keep its "{}": without it find gives npos and replace throws
    // std::out_of_range. The note shows the file name alone, not the whole path.
    note.replace(note.find("{}"), 2, load->moved_to->filename().string());
    project.visible.transcript.entries.push_back(new_transcript_entry(sessions::EntryRole::Note, std::move(note)));
  }
  return true;
}

// Uses the steady clock, as save_due_prompt_drafts does; the two times are compared for the pause,
// and a change of the system time must not stretch or cut it.
void prompt_drafts_changed(ProjectSession& project) {
  project.drafts_store.changed(std::chrono::steady_clock::now());
}

bool save_due_prompt_drafts(ProjectSession& project, const stdfs::path& workspace, BlockingPool& pool) {
  return project.drafts_store.save_if_due(workspace, project.prompt_drafts, std::chrono::steady_clock::now(), pool);
}

// Blocks the calling thread until the writer is through, unlike save_due_prompt_drafts.
void flush_prompt_drafts(ProjectSession& project, const stdfs::path& workspace, BlockingPool& pool) {
  project.drafts_store.flush(workspace, project.prompt_drafts, pool);
  project.drafts_store.wait_written();
}

// Takes finished sends from the front of the list and stops at the first unfinished one. With A
// done, B still reading and C done, only A joins now; C waits behind B so that it cannot overtake
// it.
bool take_draft_sends(ChatChannel& chat) {
  auto& pending = chat.prompts.pending_draft_sends;
  bool took = false;
  while (!pending.empty()) {
    // A copy of the pointer, not a reference: the erase below drops the list's own, and the mutex
    // must outlive the lock held on it.
    std::shared_ptr<PendingDraftSend> send = pending.front();
    std::unique_lock lock(send->mu);
    if (!send->done) break;
    OperatorQueueEntry entry = std::move(send->entry);
    entry.file_contexts = std::move(send->file_contexts);
    entry.documents = std::move(send->documents);
    // A phone's send named its entry already.
    if (entry.display.empty()) entry.display = draft_display_title(send->text, entry.images.size(), entry.documents);
    if (send->to_back) {
      chat.prompts.operator_queue.push_back(std::move(entry));
    } else {
      chat.prompts.operator_queue.insert(chat.prompts.operator_queue.begin(), std::move(entry));
    }
    lock.unlock();
    pending.erase(pending.begin());
    chat.record.save_requested = true;
    took = true;
  }
  return took;
}

// A document that cannot be used is skipped without an error, so the result may be shorter than
// the draft's list and positions need not match.
std::vector<sessions::AttachedDocument> read_draft_documents(const stdfs::path& workspace,
                                                             const files::PromptDraft& draft) {
  std::vector<sessions::AttachedDocument> out;
  for (const files::PromptDraftDoc& doc : draft.documents) {
    sessions::AttachedDocument d;
    d.name = doc.name;
    d.context_path = doc.context_path;
    d.serial = sessions::next_document_serial();
    if (doc.staged_rel.empty()) {
      // Without a staged copy only a workspace document can still be found, by its path. Its text
      // stays null here, which is the mark attach_queued_documents looks for.
      if (doc.source != "workspace") continue;
      d.source = sessions::DocumentSource::Workspace;
    } else {
      // Only a copy inside the draft's own staging folder is read: the file
      // comes from the workspace, and a repository could ship any path.
      const std::optional<stdfs::path> staged = files::resolve_staged_document(workspace, draft.id, doc.staged_rel);
      if (!staged) continue;
      // Files over the limit, unreadable ones and those that are not valid UTF-8 are left out.
      auto text = fs::read_regular_file(*staged, kStagedDocumentMax);
      if (!text || !text::is_valid_utf8(*text)) continue;
      d.source = doc.source == "paste" ? sessions::DocumentSource::Paste : sessions::DocumentSource::External;
      d.char_count = text::char_count(*text);
      // Counts newlines plus one: "a\nb" gives 2, and so does "a\n", as the empty end after the
      // last newline counts.
      d.line_count = static_cast<std::uint64_t>(std::count(text->begin(), text->end(), '\n')) + 1;
      d.text = std::make_shared<const std::string>(std::move(*text));
    }
    out.push_back(std::move(d));
  }
  return out;
}

// Documents that already have text, such as staged copies, are left as they are. Paths must match
// exactly, the first matching context wins, and a document without a match stays without text.
std::vector<sessions::AttachedDocument> attach_queued_documents(std::vector<sessions::AttachedDocument> documents,
                                                                const std::vector<sessions::FileContext>& contexts) {
  for (sessions::AttachedDocument& d : documents) {
    if (d.text) continue;
    for (const sessions::FileContext& c : contexts) {
      if (c.path != d.context_path) continue;
      d.char_count = text::char_count(c.contents);
      // Empty contents count as 0 lines; otherwise it is newlines plus one.
      d.line_count = c.contents.empty() ? 0 : static_cast<std::uint64_t>(std::count(c.contents.begin(), c.contents.end(), '\n')) + 1;
      d.text = std::make_shared<const std::string>(c.contents);
      break;
    }
  }
  return documents;
}

std::vector<ImageAttachment> draft_images_to_attachments(PanelServices& services, const ui::Context& ctx,
                                                         const std::vector<std::string>& data_urls) {
  std::vector<ImageAttachment> out;
  ChatImageTextures& textures = composer_image_textures(services, ctx);
  for (std::size_t i = 0; i < data_urls.size(); ++i) {
    if (auto image = textures.image_from_data_url(data_urls[i], "image-" + std::to_string(i + 1), i)) {
      out.push_back(std::move(*image));
    }
  }
  return out;
}

// The first kind present decides: text, then pictures, then documents. Two pictures and one
// document give "2 image attachments", and the document is not mentioned; a single document alone
// gives its name.
std::string draft_display_title(std::string_view text, std::size_t images,
                                const std::vector<sessions::AttachedDocument>& documents) {
  if (!text.empty()) return std::string(text);
  if (images == 1) return "Image attachment";
  if (images > 1) return std::to_string(images) + " image attachments";
  if (documents.empty()) return "Draft prompt";
  if (documents.size() == 1) return documents.front().name;
  return std::to_string(documents.size()) + " document attachments";
}

std::function<void()> repaint_on(ui::Context ctx) {
  return [ctx] { ctx.request_repaint("prompt drafts"); };
}

// Does nothing when the draft is already gone. Otherwise the pool works on a copy, so the operator
// can go on editing the draft while the files are read.
void start_draft_attach(const ProjectSession& project, const stdfs::path& workspace, const DraftFileRequest& request,
                        std::vector<stdfs::path> paths, const ChannelPtr<DraftAttachResult>& results,
                        BlockingPool& pool, ui::Context ctx) {
  const files::PromptDraft* draft = nullptr;
  for (const files::PromptDraft& d : project.prompt_drafts) {
    if (d.id == request.draft_id) draft = &d;
  }
  if (!draft) return;
  DraftAttachResult asked;
  asked.workspace = workspace;
  asked.draft_id = draft->id;
  // The counts mark where the new items will begin in the returned copy; take_draft_attachments
  // merges from there on.
  asked.images_before = draft->images.size();
  asked.documents_before = draft->documents.size();
  asked.attached = *draft;
  pool.post([asked = std::move(asked), paths = std::move(paths), images_only = request.images_only, results,
             ctx]() mutable {
    // attach_files_to_draft works on a list of drafts and finds its target by id, so the copy is
    // wrapped in a list of one.
    std::vector<files::PromptDraft> one{std::move(asked.attached)};
    files::attach_files_to_draft(one, asked.workspace, asked.draft_id, paths, images_only);
    asked.attached = std::move(one.front());
    results->send(std::move(asked));
    ctx.request_repaint("draft attachments");
  });
}

// Drains the channel without waiting and finds each answer's draft anew by folder and id, since
// projects and drafts may have changed in the meantime.
bool take_draft_attachments(PanelSessions chats, const ChannelPtr<DraftAttachResult>& results, BlockingPool& pool) {
  bool changed = false;
  while (std::optional<DraftAttachResult> r = results->try_recv()) {
    ProjectSession* owner = nullptr;
    files::PromptDraft* draft = nullptr;
    for (ProjectSession& project : chats.sessions) {
      if (project.folder.empty() || !workspace::paths_equal(project.folder, r->workspace)) continue;
      owner = &project;
      for (files::PromptDraft& d : project.prompt_drafts) {
        if (d.id == r->draft_id) draft = &d;
      }
    }
    // Clean-up goes through the owning project's store, like its other staging chores; when no
    // open project has that folder, it goes straight to the pool.
    const auto later = [&](std::function<void()> chore) {
      if (owner) {
        owner->drafts_store.post_chore(std::move(chore), pool);
      } else {
        pool.post(std::move(chore));
      }
    };
    if (!draft) {
      // The draft was sent or deleted while its files were read.
      later([folder = r->workspace, id = r->draft_id] { files::remove_draft_staging(folder, id); });
      continue;
    }
    // Only the new tail is copied. With 2 pictures before and 3 after, just index 2 is added, so a
    // picture the operator removed meanwhile does not come back. The min keeps the start within
    // the list should it be shorter than before.
    for (std::size_t i = std::min(r->images_before, r->attached.images.size()); i < r->attached.images.size(); ++i) {
      draft->images.push_back(std::move(r->attached.images[i]));
      changed = true;
    }
    for (std::size_t i = std::min(r->documents_before, r->attached.documents.size());
         i < r->attached.documents.size(); ++i) {
      files::PromptDraftDoc& doc = r->attached.documents[i];
      // Compared with the draft as it is now, including documents added earlier in this loop. Only
      // workspace documents are checked by path; staged ones are not.
      const bool twice = doc.source == "workspace" &&
                         std::any_of(draft->documents.begin(), draft->documents.end(), [&](const auto& held) {
                           return held.source == "workspace" && held.context_path == doc.context_path;
                         });
      // A refused document may already have a staged copy on disk that no draft refers to, so that
      // copy is removed too.
      if (twice || draft->documents.size() >= files::kMaxDraftDocuments) {
        if (!doc.staged_rel.empty()) {
          later([folder = r->workspace, id = r->draft_id, staged = doc.staged_rel] {
            files::remove_staged_document(folder, id, staged);
          });
        }
        continue;
      }
      draft->documents.push_back(std::move(doc));
      changed = true;
    }
  }
  return changed;
}

// Each action sees the lists as the ones before it left them. An id that no longer exists changes
// nothing, so actions reported for an item deleted earlier in the batch do no harm to the others.
bool apply_queue_modal_actions(PanelServices& services, ProjectSession& project, ChatChannel& chat,
                               const std::optional<stdfs::path>& workspace, const ui::Context& ctx,
                               const std::vector<QueueModalAction>& actions,
                               std::vector<DraftFileRequest>& file_requests) {
  bool changed = false;
  OperatorQueue& queue = chat.prompts.operator_queue;
  std::vector<files::PromptDraft>& drafts = project.prompt_drafts;
  for (const QueueModalAction& a : actions) {
    switch (a.kind) {
      case QueueModalActionKind::SendDraft:
        if (workspace) changed |= send_draft(services, project, chat, *workspace, ctx, a.id);
        break;
      case QueueModalActionKind::DeleteDraft: {
        const auto before = drafts.size();
        std::erase_if(drafts, [&](const files::PromptDraft& d) { return d.id == a.id; });
        if (workspace) remove_staging_later(project, drafts_pool(services), *workspace, a.id);
        changed |= before != drafts.size();
        break;
      }
      case QueueModalActionKind::MoveDraftUp:
      case QueueModalActionKind::MoveDraftDown:
        changed |= swap_with_neighbour(drafts, draft_at(drafts, a.id), a.kind == QueueModalActionKind::MoveDraftUp);
        break;
      case QueueModalActionKind::DeleteQueued: {
        const auto before = queue.size();
        std::erase_if(queue, [&](const OperatorQueueEntry& e) { return e.sequence_id == a.id; });
        if (before != queue.size()) {
          changed = true;
          // The queue is saved with the chat's record, so its changes set this flag besides
          // `changed`; draft changes rely on the returned value alone.
          chat.record.save_requested = true;
        }
        break;
      }
      case QueueModalActionKind::RunQueuedNext: {
        const std::optional<std::size_t> at = queue_entry_at(queue, a.id);
        // An entry already at the front needs no move and no save. Otherwise the rest keep their
        // order: A, B, C with C chosen becomes C, A, B.
        if (at && *at > 0) {
          OperatorQueueEntry e = std::move(queue[*at]);
          queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(*at));
          queue.insert(queue.begin(), std::move(e));
          changed = true;
          chat.record.save_requested = true;
        }
        break;
      }
      case QueueModalActionKind::MoveQueuedUp:
      case QueueModalActionKind::MoveQueuedDown:
        if (swap_with_neighbour(queue, queue_entry_at(queue, a.id), a.kind == QueueModalActionKind::MoveQueuedUp)) {
          changed = true;
          chat.record.save_requested = true;
        }
        break;
      // The action carries no text, so there is nothing to apply here; the case only asks for the
      // save.
      case QueueModalActionKind::QueuedEdited:
        chat.record.save_requested = true;
        changed = true;
        break;
      case QueueModalActionKind::DraftEdited:
        changed = true;
        break;
      case QueueModalActionKind::SteerFirst:
        changed |= steer_next_queued_prompt(chat);
        break;
      case QueueModalActionKind::NewDraft: {
        files::PromptDraft d;
        d.id = project.next_draft_id;
        // The largest id is kept rather than wrapping onto the first drafts.
        if (project.next_draft_id != std::numeric_limits<std::uint64_t>::max()) ++project.next_draft_id;
        // Matters once the ids have reached the largest value: the first draft takes it, and a
        // further one would get the same id, so none is added while that draft exists.
        if (draft_at(drafts, d.id)) break;
        drafts.push_back(std::move(d));
        changed = true;
        break;
      }
      case QueueModalActionKind::AttachImagesToDraft:
      case QueueModalActionKind::AttachFilesToDraft:
        if (workspace) {
          // Only noted for the caller; the draft has not changed yet, so `changed` stays as it
          // was.
          file_requests.push_back(DraftFileRequest{a.id, a.kind == QueueModalActionKind::AttachImagesToDraft});
        }
        break;
      case QueueModalActionKind::RemoveDraftImage:
        // The index refers to the list as it stands when this action is reached, and one past the
        // end is ignored.
        if (files::PromptDraft* d = queue_find_draft(project, a.id); d && a.index < d->images.size()) {
          d->images.erase(d->images.begin() + static_cast<std::ptrdiff_t>(a.index));
          changed = true;
        }
        break;
      case QueueModalActionKind::RemoveDraftDocument:
        if (files::PromptDraft* d = queue_find_draft(project, a.id); d && a.index < d->documents.size()) {
          // Copied before the erase, which destroys the document and its string. It is empty for a
          // document without a staged copy, and then there is nothing to remove from disk.
          const std::string staged = d->documents[a.index].staged_rel;
          d->documents.erase(d->documents.begin() + static_cast<std::ptrdiff_t>(a.index));
          if (workspace && !staged.empty()) {
            project.drafts_store.post_chore(
                [folder = *workspace, id = a.id, staged] { files::remove_staged_document(folder, id, staged); },
                drafts_pool(services));
          }
          changed = true;
        }
        break;
    }
  }
  return changed;
}

}  // namespace vessarin::agent_panel
