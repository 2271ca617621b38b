// What the composer does with the operator's prompt: send it as a new run,
// queue it behind the running one, steer the running agent with it, or stop
// the run. The drawing (composer_pane.cpp) raises requests; these functions
// carry them out on the panel's visible chat, testing `running` at the
// moment they act, so a request from a frame in which the run ended does
// nothing.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat_parts/operator_prompt.hpp"
#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "chat_view/composer/prompt_mentions.hpp"
#include "chat_view/queue_window/queue_steer.hpp"

namespace vessarin::app {
class CommandList;
}

namespace vessarin::agent_panel {

class ComposerHost;
struct ChatChannel;

enum class ComposerMode : std::uint8_t { Send, Queue, Steer, Stop, Empty };

// Text (trimmed), images or documents.
bool composer_has_content(const ChatChannel& chat);
ComposerMode composer_mode(const ChatChannel& chat, settings::BusySendMode busy_send_mode);

// The label of an attachment-only prompt ("Image attachment", "{} image
// attachments", a document's name, ...), empty without attachments.
std::string attachment_label(std::size_t images, const std::vector<sessions::AttachedDocument>& documents);

// What the toolbar's add menu asked for (rewind, remember, ...).
struct AddMenuRequests {
  bool attach_image = false;
  bool attach_file = false;
  bool paste_screenshot = false;
  bool remember = false;
  bool review_changes = false;
  bool rewind = false;
  bool plan_campaign = false;
};

// The requests a composer frame raised.
struct ComposerRequests {
  bool send = false;
  bool queue = false;
  bool steer = false;
  // "Run isolated": give this chat a worktree of its own.
  bool isolate = false;
  AddMenuRequests add_menu;
};

// The add menu's asks after the box: rewind opens the rewind dialog,
// remember asks the window for its remember dialog (`cmd::OpenRememberForm`),
// review changes for the Change Review (`cmd::ShowChangeReview`).
void apply_add_menu_requests(app::CommandList& commands, bool& rewind_open, CampaignPlanDialog& plan,
                             const AddMenuRequests& requests);

// Carries out the frame's requests in their order (steer, queue, send);
// true when a prompt was submitted.
bool apply_composer_requests(ComposerHost& host, const ui::Context& ctx, const ComposerRequests& requests,
                             const std::optional<std::filesystem::path>& workspace);

// The single steps, for the buttons and tests.
bool steer_composer_text(ChatChannel& chat);
bool queue_composer_prompt(ComposerHost& host, const ui::Context& ctx, const std::optional<std::filesystem::path>& workspace);
bool send_composer_prompt(ComposerHost& host, const ui::Context& ctx, const std::optional<std::filesystem::path>& workspace);

// A Send or a Queue whose attached documents and @ mentions are read on the
// pool: the prompt as the frame made it, where and how it runs, whether it
// goes into the operator queue, and the reads.
struct PendingMentionSend {
  OperatorPrompt prompt;
  std::filesystem::path workspace;
  std::string model_id;
  settings::PermissionMode mode = settings::PermissionMode::AcceptEdits;
  bool queue = false;
  std::shared_ptr<MentionReads> reads;
};
// Once the reads of the visible chat's waiting Send are in: their notices,
// then the prompt goes with what resolved (a queued one joins the queue with
// its files). True when a prompt went.
bool take_mention_send(ComposerHost& host, const ui::Context& ctx);

// Stops the visible chat's run and every other chat's run of the panel
// that was started for it (dispatch chats), and ends desktop control.
void stop_running_agent(PanelServices& panel, ProjectSession& project);

// The memory clean-up conversation: unless the visible chat is running, it
// is marked as such and "Review my memory" becomes its pending kickoff
// (replacing one that waited), which starts once admitted.
void queue_memory_cleanup(ChatChannel& chat);

// The visible chat's pending kickoff started as a run once admitted; true
// when it started.
bool start_pending_prompt(ComposerHost& host, const ui::Context& ctx, const std::optional<std::filesystem::path>& workspace);

// The activity word of the running chat's newest tool call ("reading",
// "editing", ... "working").
std::string_view activity_word(const ChatChannel& chat);
// The activity line under the box `elapsed_s` seconds into the run: the word
// and "...", from one second on also the time with its tenths ("1.5s") and
// the reminder that the run can be steered, queued or stopped.
std::string activity_line(std::string_view word, double elapsed_s);

}  // namespace vessarin::agent_panel
