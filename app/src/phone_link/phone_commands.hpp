// What the phone's commands do to the panel, as the phone link asks it
// (agent_panel/phone/panel_phone_link_host.hpp, in the pass's `step_phone_commands`), and the phone's
// prompts (`step_prompts_and_composer`): the settings and selection commands (effort, the shown chat,
// the model), the draft commands with the GetDraft reply made on the pool,
// and the prompts that become the shown chat's pending kickoff (skill
// commands wrapped with the skill's instructions).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/model/chat_message.hpp"
#include "agent/model/events.hpp"
#include "phone_link/phone_inbox.hpp"
#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "composer_tools/slash_commands.hpp"
#include "phone_link/phone_link.hpp"
#include "settings/settings.hpp"
#include "ui/context.hpp"

namespace vessarin::agent_panel {

// -- Settings and selection -------------------------------------------------
// The phone's mode words (phone_link.hpp).
using phone_link::phone_mode_from_text;
// The efforts a route takes (grok four, codex five, copilot none) and the
// one a route falls back to (medium on codex, auto otherwise).
std::vector<agent::ReasoningEffort> route_efforts(settings::ActiveProvider route);
agent::ReasoningEffort route_effort_fallback(settings::ActiveProvider route);
// The phone's effort text on `route`: a name, label or alias, else auto;
// one the route does not take becomes its fallback.
agent::ReasoningEffort phone_effort_on_route(std::string_view text, settings::ActiveProvider route);
// The model of the selected account, else the route's (the Grok setting,
// the Codex or the Copilot model).
std::string effective_model_id(const PanelServices& panel, std::string_view grok_model);
// Applies a model pick: a route key ("grok", "codex", "copilot", exactly)
// sets the route and drops the account selection (on "grok" the model
// becomes the Grok model setting, saved by the agent side after the pass as
// the desk's own Grok pick is); any other key selects that account with the
// model. A model text with a control character changes nothing (it would
// corrupt the one-value files). True when applied.
bool apply_phone_model(PanelServices& panel, const PhoneModelPick& pick, const settings::UserFolders& folders);

// Where the phone's choice files are written: the panel's folders, else the
// operator's own.
settings::UserFolders phone_folders(const PanelPhoneState& phone);

// -- Queue and drafts -------------------------------------------------------
// The position of draft `id` among `drafts`.
std::optional<std::size_t> phone_draft_index(const std::vector<files::PromptDraft>& drafts, std::uint64_t id);
// The text, else "Image attachment" / "{} image attachments".
std::string phone_queue_label(std::string_view text, std::size_t images);
// The trimmed text, else "{} image attachment(s)", else "Draft prompt".
std::string draft_run_label(std::string_view trimmed, std::size_t images);
// The stored images but those at the `removed` positions, in their order;
// positions out of range and repeated ones change nothing.
std::vector<std::string> kept_draft_images(std::vector<std::string> stored, const std::vector<std::uint64_t>& removed);
// The draft operations in order on the project's drafts (with a project
// open they wait in `phone` until its drafts are read; the file is written
// after the pause that follows a change).
void apply_phone_draft_ops(PanelServices& panel, PanelPhoneState& phone, ProjectSession& project,
                           std::vector<PhoneDraftOp> ops, const std::optional<std::filesystem::path>& workspace);
// The GetDraft reply for draft `id` of `workspace`'s drafts file: its text
// and at most four images within the size limits (re-encoded as JPEG when
// needed) with their stored positions, `truncated` when any was left out. Reads and encodes: off the UI
// thread.
agent::ev::Draft phone_draft_reply(const std::optional<std::filesystem::path>& workspace, std::uint64_t id);
// Draft `id` as `workspace`'s drafts file holds it (its text and pictures).
std::optional<files::PromptDraft> phone_draft_from_file(const std::filesystem::path& workspace, std::uint64_t id);
// The GetDraft reply for `draft`. Encodes: off the UI thread.
agent::ev::Draft phone_draft_reply_of(const files::PromptDraft& draft);
inline constexpr std::size_t kDraftImageLimit = 120'001;   // each image stays below
inline constexpr std::size_t kDraftReplyLimit = 380'001;   // all images stay below

// -- Prompts ----------------------------------------------------------------
// A prompt that names an installed skill: its name, its instructions and
// the argument text.
struct SkillCommand {
  std::string name;
  std::string body;
  std::string arguments;
  bool operator==(const SkillCommand&) const = default;
};
// "/slug args" on one line against the workspace's skills; none when the
// text is no such command or the skill's file cannot be read.
std::optional<SkillCommand> match_skill_command(const std::filesystem::path& workspace, std::string_view text);
// The prompt a skill command runs with.
std::string skill_prompt(const SkillCommand& command);

// While the shown chat is idle with nothing pending: one phone prompt
// becomes its pending kickoff (after the admission). True when one did. A
// text that may be a skill command is looked up by a job first, the prompt
// waiting first in the queue (false) until a later call takes the answer.
bool start_phone_prompt(PanelServices& panel, PanelPhoneState& phone, ProjectSession& project,
                        const std::optional<std::filesystem::path>& workspace);

}  // namespace vessarin::agent_panel
