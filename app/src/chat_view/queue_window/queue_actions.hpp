// What the "Prompt queue" window does: the actions its body reports (on the
// chat's operator queue and on the project's prompt drafts) carried out in
// the order they came, a draft sent into the queue with its pictures and
// documents, and the drafts read once per project (a damaged file is kept
// aside with a note in the chat).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "ui/context.hpp"
#include "util/blocking_pool.hpp"
#include "util/channel.hpp"
#include "util/time.hpp"

namespace vessarin::agent_panel {

enum class QueueModalActionKind : std::uint8_t {
  SendDraft = 0,
  DeleteDraft = 1,
  MoveDraftUp = 2,
  MoveDraftDown = 3,
  DeleteQueued = 4,
  RunQueuedNext = 5,
  MoveQueuedUp = 6,
  MoveQueuedDown = 7,
  QueuedEdited = 8,
  SteerFirst = 9,
  NewDraft = 10,
  DraftEdited = 11,
  AttachImagesToDraft = 12,
  AttachFilesToDraft = 13,
  RemoveDraftImage = 14,
  RemoveDraftDocument = 15,
};

// One action: a draft's id or a queue entry's sequence id, and for the
// removals the index of the picture or document.
struct QueueModalAction {
  QueueModalActionKind kind = QueueModalActionKind::NewDraft;
  std::uint64_t id = 0;
  std::size_t index = 0;
};

inline constexpr std::string_view kDraftsKeptAsideNote =
    "Your prompt drafts file could not be read; it was kept as {}.";

// The pool the drafts' reads and writes run on.
BlockingPool& drafts_pool(const PanelServices& services);

// Starts the read of the project's drafts the first time it is asked with
// its folder and takes the answer once it came (a file that does not read
// was moved aside: the chat says where); true once the drafts are read.
// `wake` runs on the pool when the answer is there.
bool ensure_prompt_drafts(ProjectSession& project, const std::filesystem::path& workspace, const Clock& clock,
                          BlockingPool& pool = BlockingPool::global(), std::function<void()> wake = {});
// The drafts changed: their file is written after the pause that follows
// the last change.
void prompt_drafts_changed(ProjectSession& project);
// Hands the drafts to the writer once the pause is over; true when it did.
bool save_due_prompt_drafts(ProjectSession& project, const std::filesystem::path& workspace,
                            BlockingPool& pool = BlockingPool::global());
// Writes a pending change at once and waits for the writer (the window's
// close, and tests that read the file).
void flush_prompt_drafts(ProjectSession& project, const std::filesystem::path& workspace,
                         BlockingPool& pool = BlockingPool::global());

// Reads a sent draft's documents on `pool` (then removes its staged
// copies); the entry waits in the chat until take_draft_sends.
void read_sent_draft(ChatChannel& chat, std::shared_ptr<PendingDraftSend> send, const std::filesystem::path& workspace,
                     files::PromptDraft draft, BlockingPool& pool, ui::Context ctx);
// Puts the drafts sent from the chat whose documents were read into its
// queue, in the order sent (the front when it was idle then, else the
// back); true when one joined.
bool take_draft_sends(ChatChannel& chat);
// A draft's documents as attachments: workspace files by path (read when the
// prompt runs), staged copies read from the staging folder (one that cannot
// be read there, or lies outside it, is left out).
std::vector<sessions::AttachedDocument> read_draft_documents(const std::filesystem::path& workspace,
                                                             const files::PromptDraft& draft);
// Gives each document without text the contents of the file context of its path.
std::vector<sessions::AttachedDocument> attach_queued_documents(std::vector<sessions::AttachedDocument> documents,
                                                                const std::vector<sessions::FileContext>& contexts);
// The pictures of a draft, named "image-{}" from 1 (those that do not decode
// are left out; the others keep their numbers).
std::vector<ImageAttachment> draft_images_to_attachments(PanelServices& services, const ui::Context& ctx,
                                                         const std::vector<std::string>& data_urls);

// A file dialog the window asks for: the draft it attaches to.
struct DraftFileRequest {
  std::uint64_t draft_id = 0;
  bool images_only = false;
};

// Files picked for a draft as the pool read them: the draft as it was then
// with the files attached, and how many pictures and documents it had
// before.
struct DraftAttachResult {
  std::filesystem::path workspace;
  std::uint64_t draft_id = 0;
  std::size_t images_before = 0;
  std::size_t documents_before = 0;
  files::PromptDraft attached;
};
// Reads (and stages) `paths` for the draft of `request` on the pool; the
// answer comes on `results` and `wake` runs then.
void start_draft_attach(const ProjectSession& project, const std::filesystem::path& workspace,
                        const DraftFileRequest& request, std::vector<std::filesystem::path> paths,
                        const ChannelPtr<DraftAttachResult>& results, BlockingPool& pool, ui::Context ctx);
// Adds what arrived to the drafts it was read for (still within a draft's
// five documents, a workspace document not twice); an answer whose draft or
// project went leaves only its staged copies to be removed. True when a
// draft changed.
bool take_draft_attachments(PanelSessions chats, const ChannelPtr<DraftAttachResult>& results, BlockingPool& pool);
// Runs on the pool to ask the window for a frame.
std::function<void()> repaint_on(ui::Context ctx);

// Carries out `actions` in order on the chat's queue and the project's
// drafts; true when anything changed (the caller saves the drafts). Attach
// requests are handed back in `file_requests` for the window's dialog.
bool apply_queue_modal_actions(PanelServices& services, ProjectSession& project, ChatChannel& chat,
                               const std::optional<std::filesystem::path>& workspace, const ui::Context& ctx,
                               const std::vector<QueueModalAction>& actions,
                               std::vector<DraftFileRequest>& file_requests);

// The title a prompt without text is shown under.
std::string draft_display_title(std::string_view text, std::size_t images,
                                const std::vector<sessions::AttachedDocument>& documents);

}  // namespace vessarin::agent_panel
