// The Agents view's state for the active project and everything it does to
// the roster files: the roster, premade specialists, classes and levels as
// loaded, the agent editor's fields with the baseline its unsaved-changes
// check compares against, the class manager, the pending delete and the
// status line; the one `RosterAction` a frame produces and its application
// after drawing; the portraits the editor shows and the picks that replace
// them. Every write goes through the roster's own writers
// (agent/roster/roster.hpp: brain lock, accepted as the operator's own).
//
// The roster files are read and written off the UI thread: a read is asked
// when the workspace changed or the loaded marker was cleared, a write is a
// job of its own (one at a time: `writing` holds the next), and their
// answers wait in `roster_answers` until a later frame takes them. A write's
// answer has the roster read again; answers of another project are dropped.
//
// A portrait pick runs off the UI thread: the file dialog (behind the
// window's `PickerGate`: one file dialog at a time), the header check (more
// than agent_panel::kMaxImagePixels is refused before a pixel is decoded),
// the decode and the PNG write at the slot's file. Its answer waits in a
// mailbox the view drains on a later frame (`drain_portrait_picks`). An
// answer that comes after its editor closed, moved to another agent or to
// another project is dropped before anything is written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/roster/agent_class.hpp"
#include "agent/roster/roster.hpp"
#include "agent/roster/roster_services.hpp"
#include "ui/context.hpp"
#include "ui/image.hpp"
#include "ui/texture.hpp"
#include "util/cancel.hpp"
#include "window_api/folder_picker.hpp"
#include "window_api/picker_gate.hpp"

namespace vessarin::agents_view {

namespace stdfs = std::filesystem;
using agent::roster::Agent;
using agent::roster::AgentClassConfig;

inline constexpr std::string_view kEmptyNameError = "Agent name can't be empty.";
inline constexpr std::string_view kIconSlot = "icon";
// The posture override byte that follows the class.
inline constexpr std::uint8_t kFollowClass = 255;

// The system's image file dialog; tests hand in their own. Called off the UI
// thread.
class ImagePicker {
 public:
  virtual ~ImagePicker() = default;
  // The picked file; none when cancelled, when no dialog exists or once
  // `cancel` is raised (the window closing ends the dialog).
  virtual std::optional<stdfs::path> pick(const CancelFlag& cancel) = 0;
  // The same, and whether no dialog could be shown at all (said rather than
  // taken for a cancel); a picker that always opens answers as `pick`.
  struct Outcome {
    std::optional<stdfs::path> file;
    bool unavailable = false;
  };
  virtual Outcome pick_outcome(const CancelFlag& cancel) { return Outcome{pick(cancel), false}; }
};

// "zenity --file-selection" with an image filter; a desktop without zenity
// picks nothing (`pick_outcome` tells it apart).
std::unique_ptr<ImagePicker> system_image_picker();

// What the view needs of the window.
struct AgentsServices {
  // Never null: the window hands the engine's.
  std::shared_ptr<const agent::roster::RosterServices> roster = std::make_shared<agent::roster::RosterServices>();
  std::shared_ptr<ImagePicker> picker;
  // The window's one file dialog at a time; never null.
  std::shared_ptr<app::PickerGate> pickers = std::make_shared<app::PickerGate>();
  // Runs a job off the UI thread.
  std::function<void(std::function<void()>)> post;
};

namespace action {
struct NewAgent {};
struct EditAgent { std::size_t index = 0; };
struct Save {};
struct CloseEditor {};
struct DiscardAndClose {};
struct SaveAndClose {};
struct KeepEditing {};
struct PickIcon {};
struct ClearIcon {};
struct PickExpression { std::size_t index = 0; };
struct ClearExpression { std::size_t index = 0; };
struct SaveAsPremade { std::size_t index = 0; };
struct AddPremade { std::size_t index = 0; };
struct AddDefaultMember { std::size_t index = 0; };
struct ResetTeam {};
struct AskDelete { std::size_t index = 0; };
struct Delete { std::string id; };
struct CancelDelete {};
struct OpenClassManager {};
struct CloseClassManager {};
struct SelectClass { std::size_t index = 0; };
struct SaveClasses {};
struct ResetClasses {};
}  // namespace action

using RosterAction =
    std::variant<action::NewAgent, action::EditAgent, action::Save, action::CloseEditor, action::DiscardAndClose,
                 action::SaveAndClose, action::KeepEditing, action::PickIcon, action::ClearIcon,
                 action::PickExpression, action::ClearExpression, action::SaveAsPremade, action::AddPremade,
                 action::AddDefaultMember, action::ResetTeam, action::AskDelete, action::Delete,
                 action::CancelDelete, action::OpenClassManager, action::CloseClassManager, action::SelectClass,
                 action::SaveClasses, action::ResetClasses>;
// The frame's one action: a later write replaces an earlier one.
using ActionSlot = std::optional<RosterAction>;

// The editor's fields, compared against the baseline taken when it opened
// or last saved.
struct EditorFields {
  std::optional<std::string> editing_id;
  std::string display_name;
  std::uint8_t agent_class = 1;  // index into agent::roster::kAgentClasses
  std::string expertise;
  std::string model_route;  // empty: follow the selection
  std::vector<std::string> loadout;
  std::uint8_t posture_override = kFollowClass;  // 0..3 a ToolPosture
  bool operator==(const EditorFields&) const = default;
};

// A portrait shown in the editor: the file is there; its texture when the
// window has a GL context.
struct Portrait {
  std::optional<ui::Texture> texture;
};

// The answer of a pick, made off the UI thread.
struct PortraitPick {
  stdfs::path workspace;
  std::string agent_id;
  std::string slot;
  std::optional<std::string> error;    // "open image: …" or "save avatar: …"
  std::optional<ui::RgbaImage> image;  // written and ready to show
  bool cancelled = false;
};

struct PortraitMailbox {
  std::mutex mu;
  std::vector<PortraitPick> picks;
};

// The roster files as a job read them for the view.
struct RosterRead {
  std::string workspace;
  std::vector<Agent> roster;
  std::vector<Agent> premades;
  std::vector<AgentClassConfig> classes;
  std::map<std::string, std::uint32_t, std::less<>> levels;
};

// What a write job did: its error's text, and for the editor's save the
// fields as written (the new baseline) and whether the editor closes.
struct RosterWritten {
  std::string workspace;
  std::optional<std::string> error;
  // Whether a failed write still has the roster read again.
  bool reload_on_error = true;
  // The editor's save: the fields it was asked with and as saved.
  std::optional<EditorFields> asked;
  std::optional<EditorFields> saved;
  bool close_editor = false;
  // The class manager's writes: it closes (a save) or picks the first row
  // with the classes read again (a reset).
  bool close_class_manager = false;
  std::optional<std::vector<AgentClassConfig>> classes;
};

// An editor portrait a job read from disk (the thumbnail to upload).
struct PortraitRead {
  std::string workspace;
  std::string agent_id;
  std::string slot;
  ui::RgbaImage image;
};

// The answers of the view's roster jobs, taken on a later frame.
struct RosterMailbox {
  std::mutex mu;
  std::vector<RosterRead> reads;
  std::vector<RosterWritten> writes;
  std::vector<PortraitRead> portraits;
};

struct AgentsTabState {
  std::vector<Agent> roster;
  std::vector<Agent> premades;  // the built-in specialists, then the operator's saved agents
  std::vector<AgentClassConfig> classes;
  std::map<std::string, std::uint32_t, std::less<>> levels;  // by agent id
  std::optional<std::string> status;
  std::optional<std::string> pending_delete;
  bool editor_open = false;
  bool class_manager_open = false;
  bool reset_confirm_open = false;
  bool discard_confirm_open = false;
  EditorFields editor;
  std::optional<EditorFields> snapshot;
  // What the roster was last loaded for (the workspace's text); none: load again.
  std::optional<std::string> loaded;
  std::optional<std::string> loaded_for;  // the workspace of the last load
  std::size_t selected_class = 0;
  // agent id -> slot name -> portrait.
  std::map<std::string, std::map<std::string, Portrait, std::less<>>, std::less<>> portraits;
  // The loadout's entry field (not part of the edited record).
  std::string loadout_entry;
  // The slots whose pick runs in this edit.
  std::set<std::string, std::less<>> scratch;
  std::shared_ptr<PortraitMailbox> mailbox = std::make_shared<PortraitMailbox>();
  // Raised when the edit the running picks belong to ends (the editor closed
  // or opened on another agent, another project loaded): their answers are
  // dropped. Replaced by a fresh flag each time.
  CancelFlag picks_wanted;
  // A portrait file changed: the window reloads the agents' avatars.
  bool avatars_changed = false;
  // Frames still to draw after a change (modals fit their size over two).
  std::uint8_t repaint_frames = 0;
  // Files read by ensure_agents_loaded so far (tests count loads).
  std::uint64_t loads = 0;
  // The roster's reads and writes run as jobs: the workspace a read runs
  // for, and whether a write runs (the view's writing controls wait for
  // its answer, so writes go one after another).
  std::optional<std::string> reading;
  bool writing = false;
  std::shared_ptr<RosterMailbox> roster_answers = std::make_shared<RosterMailbox>();
};

// The class's posture when the editor follows it: the class record of the
// editor class's slug, else the built-in posture.
agent::ToolPosture effective_editor_posture(const AgentsTabState& state);

// Asks roster, classes, premades and levels of a job when the workspace
// changed or the loaded marker was cleared (scope "agents.ensure_loaded"),
// and takes the answers that landed. A new workspace also closes the editor,
// the class manager and the confirmations, and empties the lists until its
// read answers.
void ensure_agents_loaded(AgentsTabState& state, const stdfs::path& workspace, const AgentsServices& services,
                          const ui::Context& ctx = ui::Context());
// Takes the roster jobs' answers: a read of the loaded workspace fills the
// lists; a write's error goes to the status line, and the roster is read
// again. Answers for another workspace are dropped.
void take_roster_answers(AgentsTabState& state, const ui::Context& ctx = ui::Context());
// What the job reads (any thread).
RosterRead read_roster_files(const stdfs::path& workspace, const agent::roster::RosterServices& services);

bool agent_editor_dirty(const AgentsTabState& state);
void snapshot_agent_editor(AgentsTabState& state);
void close_agent_editor(AgentsTabState& state);
// Validates the edited agent and hands its write to a job; false when the
// fields do not validate (the status holds why) or a write already runs.
// Once the write answers, the roster is read again and the baseline taken
// (a failure's text to the status); `close` then closes the editor.
bool save_agent_editor(AgentsTabState& state, const ui::Context& ctx, const stdfs::path& workspace,
                       const AgentsServices& services, bool close = false);
// The portrait files of `agent_id` as editor textures ("ed-icon-{id}",
// "ed-{id}-{slot}"); files are read inside the avatars folder only, by a
// job: the textures are made when its answer is taken (for the same edit).
void load_editor_portraits(AgentsTabState& state, const ui::Context& ctx, const stdfs::path& workspace,
                           std::string_view agent_id, const AgentsServices& services);
// What that job reads (any thread).
std::vector<PortraitRead> read_editor_portraits(const stdfs::path& workspace, std::string_view agent_id);
// Starts a pick for the edited agent's slot (off the UI thread).
void pick_agent_portrait(AgentsTabState& state, const ui::Context& ctx, const stdfs::path& workspace,
                         std::string_view slot, const AgentsServices& services);
void clear_agent_portrait(AgentsTabState& state, const stdfs::path& workspace, std::string_view slot);
// Takes the picks that landed: errors to the status line, a written picture
// into the portrait cache (and `avatars_changed`).
void drain_portrait_picks(AgentsTabState& state, const ui::Context& ctx);

// What a pick does once a file was chosen (any thread): header check,
// decode, PNG write at `target` (none: only read), and the editor's
// thumbnail (at most 128 points on its longer side).
PortraitPick load_and_store_portrait(const stdfs::path& chosen, const stdfs::path& target);

// Carries out the frame's action (the status is cleared first).
void apply_roster_action(AgentsTabState& state, const RosterAction& action, const ui::Context& ctx,
                         const stdfs::path& workspace, const AgentsServices& services);

// The posture override byte of a stored override, and back.
std::uint8_t posture_byte(std::optional<agent::ToolPosture> posture);
std::optional<agent::ToolPosture> posture_from_byte(std::uint8_t byte);

}  // namespace vessarin::agents_view
