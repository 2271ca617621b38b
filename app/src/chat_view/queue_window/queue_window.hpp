// The "Prompt queue" window: the visible chat's operator queue and the
// project's prompt drafts, drawn from the state read at the frame's start,
// the operator's actions carried out after the drawing in the order made,
// the drafts saved after a frame that changed them, and the drafts' file
// dialogs asked of the window's one chooser.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "chat_view/chat_view_host.hpp"
#include "chat_view/queue_window/queue_actions.hpp"
#include "ui/context.hpp"
#include "util/channel.hpp"
#include "widgets/file_chooser.hpp"

namespace vessarin::agent_panel {

// What the window keeps between frames: the drafts' file dialog being
// answered and the draft it is for, and the files picked for drafts as
// the pool read them.
struct QueueWindowState {
  std::unique_ptr<widgets::FileChoiceJob> dialog;
  DraftFileRequest dialog_for;
  ChannelPtr<DraftAttachResult> attached = make_channel<DraftAttachResult>();
};

// The window's body: draws the queue of `chat` and `project`'s drafts and
// hands back what the operator did (and, in `preview`, a clicked picture).
std::vector<QueueModalAction> draw_prompt_queue_body(PanelServices& services, ui::Context& ctx, ChatChannel& chat,
                                                     ProjectSession& project, bool has_workspace,
                                                     std::optional<ImageAttachment>& preview);

// Draws the window while the host has it open (the panel's
// `queued_modal_open`) and carries out its actions (a step of the agent
// side's frame, after the panel's pass).
void show_queued_messages(ChatViewHost& host, ui::Context& ctx, const std::optional<std::filesystem::path>& workspace);

}  // namespace vessarin::agent_panel
