// What waits to become a chat's next run: the operator's queue, the
// kickoffs and wake-ups the system prepared, the one-run choices, the
// composer's draft, and the waits that hold the queue back.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "chat_parts/campaign_plan.hpp"
#include "chat_parts/chat_images.hpp"
#include "chat_parts/chat_records.hpp"
#include "sessions/transcript.hpp"

namespace vessarin::agent_panel {

// A draft sent into the operator queue while its documents are read (staged
// copies, workspace files and @mentions) on the pool: the entry as the
// frame made it, where it goes, and what the read found.
struct PendingDraftSend {
  OperatorQueueEntry entry;
  bool to_back = false;
  std::string text;  // the draft's trimmed text
  std::mutex mu;
  bool done = false;
  std::vector<sessions::AttachedDocument> documents;
  std::vector<sessions::FileContext> file_contexts;
};

// A skill picked in the command popup whose file is read on the pool: its
// name for the "Reading…" chip, and the skill once read (none: the file
// could not be read, and nothing is attached).
struct PendingSkillRead {
  std::string name;
  std::mutex mu;
  bool done = false;
  std::optional<SelectedSkill> skill;
};

// An operator prompt waiting for the router's pick (agent_panel's
// run_start/operator_queue.hpp).
struct PendingRoute;
// A Send whose documents and @ mentions are read on the pool (agent_panel's
// composer/composer_actions.hpp).
struct PendingMentionSend;
// The reads of the files a kickoff's prompt names (chat_view's
// composer/prompt_mentions.hpp).
class MentionReads;

struct ChatPrompts {
  OperatorQueue operator_queue;
  // The prompt whose agent the router is picking on the pool: no other
  // prompt of the queue starts before it.
  std::shared_ptr<PendingRoute> routing;
  bool queue_paused = false;
  std::optional<PendingKickoff> pending_kickoff;
  // The pending kickoff is the campaign conductor's (it starts as an
  // automatic run).
  bool conductor_kickoff = false;
  bool kickoff_requested = false;
  // The files the pending kickoff names, read on the pool before it starts.
  std::shared_ptr<MentionReads> kickoff_reads;
  bool wakeup_pending = false;
  // The next run starts with a fresh context.
  bool fresh_context_pending = false;
  std::uint8_t next_run_effort = 255;  // a one-run effort override; 255 none
  // Images attached to the next prompt, as data URLs.
  std::vector<std::string> pending_images;
  // The composer's draft and its one-line notice.
  std::string composer_text;
  std::vector<ImageAttachment> composer_images;
  std::vector<sessions::AttachedDocument> composer_documents;
  std::string composer_notice;
  // The skill attached to the next prompt (shown as the composer's chip).
  std::optional<SelectedSkill> selected_skill;
  // The picked skill still being read; it becomes `selected_skill`.
  std::shared_ptr<PendingSkillRead> pending_skill;
  // Images still being decoded for the composer, oldest first.
  std::vector<std::shared_ptr<PendingComposerImage>> pending_composer_images;
  // Drafts sent into the queue whose documents are still read on the pool,
  // in the order they were sent: each joins the queue once read.
  std::vector<std::shared_ptr<PendingDraftSend>> pending_draft_sends;
  // Files still being read for the composer as documents, oldest first.
  std::vector<std::shared_ptr<PendingComposerDocument>> pending_composer_documents;
  // A Send (or, during a run, a Queue) pressed while images were still
  // being decoded or documents read: carried out once the last of them is
  // in, so the prompt goes with everything the operator attached.
  bool send_held_for_images = false;
  // The prompt of a Send whose files are still read: it goes once they are in.
  std::shared_ptr<PendingMentionSend> mention_send;

  // Pictures still decode, or documents, a picked skill or a sent prompt's
  // files are still read.
  bool attachments_pending() const {
    return !pending_composer_images.empty() || !pending_composer_documents.empty() || pending_skill != nullptr ||
           mention_send != nullptr;
  }
  // The chat waits for work it handed to another project, or for a
  // background job its last run parked on.
  bool holding = false;
  // Work it handed to a project that is still being opened (the open's disk
  // half answers at a later frame): the hold stays while this is above zero.
  std::uint32_t hand_offs_opening = 0;
  bool parked_on_background = false;
};

}  // namespace vessarin::agent_panel
