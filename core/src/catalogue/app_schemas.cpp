// The agent, operator and application-control tools as the model sees them,
// and `LoadTools`. Every text here is sent word for word.
//
// RestartVessarin's texts describe this product's own rebuild: CMake builds
// the `vessarin` target into the sibling build folder, so the running binary
// is never replaced under the process that runs it.
#include "catalogue/builtin_schemas.hpp"

namespace vessarin::catalogue::schemas {

// Supplies tool definitions as JSON text held in string literals, so the returned views stay valid
// for the whole program and nothing is allocated. One function gives an array of function
// definitions, the other a single object for the tool that unlocks deferred ones. The compiler
// sees only text: a missing comma or bracket shows up when the JSON is parsed, not at build time.
// The descriptions also steer the model between tools by name, as Delegate does to Handoff and
// Screenshot to ComputerControl, so renaming a tool means searching the other descriptions as
// well.
std::string_view app_tool_schemas() {
  // In this raw literal a backslash reaches the JSON unchanged, so \" is JSON's escape for a
  // quote, and the text must not contain the closing delimiter. Some lists are repeated and must
  // change together: OpenPanel's eleven panels appear again, with learning-center added, in
  // ShowCoachMark and StartGuide, and the tour ids stand in both StartTour's description and its
  // enum. Rules that depend on another field, such as `region` for action=zoom, stand only in the
  // descriptions; `required` names just `action`. The cap of 12 steps is prose too, so an array of
  // 13 still fits the schema.
  return R"json([
{"type": "function", "function": {"name": "Delegate",
 "description": "Delegate a focused, READ-ONLY subtask to a specialist teammate (e.g. design review, code audit, research, investigation). The specialist inspects the workspace and returns its findings/recommendation as text; it CANNOT modify files, so YOU remain the single writer and apply any resulting edits. SWARM: to research breadth-first, emit SEVERAL Delegate calls in the SAME turn — they run IN PARALLEL (each streams under its own card). Give each a DISTINCT, non-overlapping angle; 3-5 is a good fan-out for a broad question, 1 for a narrow one (each agent costs a full run, so don't over-fan). To make ANOTHER agent take over and DO the work, use Handoff instead.",
 "parameters": {"type": "object", "properties": {
  "agent": {"type": "string", "description": "Optional. The specialist by name (e.g. \"Reviewer\") or by class (architect|engineer|auditor|scribe|scout). Omit to auto-pick the best fit for the task."},
  "task": {"type": "string", "description": "The subtask: what to investigate or review, and what to report back."}},
  "required": ["task"]}}},

{"type": "function", "function": {"name": "Handoff",
 "description": "Hand the ACTIVE MISSION to another agent who TAKES OVER in the main chat — the operator is now working with them, and they continue the mission with their own tools/permissions. Use this (not Delegate) when the work should be carried by someone else: e.g. you are a read-only planner/reviewer and the task needs implementation, or a different specialist fits better. The mission is reassigned to them and your turn ends. Delegate is for read-only consults/swarms that report back; Handoff actually transfers the work.",
 "parameters": {"type": "object", "properties": {
  "agent": {"type": "string", "description": "The agent to hand off to, by name or class (architect|engineer|auditor|scribe|scout). Omit to auto-pick the best fit."},
  "reason": {"type": "string", "description": "Optional. One line on why you're handing off / what's left to do — helps auto-routing and orients the new agent."}}}}},

{"type": "function", "function": {"name": "AskUser",
 "description": "Ask the operator a question and wait for their answer — shown as a popup with selectable choices. Use this ONLY when you're blocked on a product decision only they can make (which outcome they want, a taste-test, missing intent). Provide 2-4 concrete `options`; put your RECOMMENDED option FIRST (it's the default if the run is set to auto-answer). The operator can also type their own answer. Never ask them to commit, review a diff, pick a teammate, choose a verify command, or recite process — that is your factory, not theirs.",
 "parameters": {"type": "object", "properties": {
  "question": {"type": "string", "description": "The question to ask. Be specific and self-contained."},
  "options": {"type": "array", "items": {"type": "string"}, "description": "2-4 concrete choices, RECOMMENDED one first. The operator may also enter free text."},
  "multi": {"type": "boolean", "description": "Optional. Allow selecting more than one option. Default false."}},
  "required": ["question"]}}},

{"type": "function", "function": {"name": "ComputerControl",
 "description": "Drive the computer's screen, mouse, and keyboard to operate and TEST a native GUI app that a browser tool can't reach (e.g. this desktop app itself). The image arrives on the NEXT model turn — start with action=\"screenshot\", describe what you see, then click/type. After each click or type, take one confirmation screenshot (ComputerControl, not Screenshot). Never use Screenshot for your own vision. Coordinates are in the latest image you were shown (top-left = 0,0): a screenshot of the focused monitor, or a zoom crop after action=\"zoom\". After zoom, click in that crop — do not map back to the previous screenshot. A new screenshot resets to the full monitor. Use zoom when small chrome is illegible. Full-access interactive session only (input is refused headless; screenshot and zoom are always allowed).",
 "parameters": {"type": "object", "properties": {
  "action": {"type": "string", "enum": ["screenshot", "zoom", "left_click", "right_click", "double_click", "move", "type", "key", "scroll", "wait"], "description": "screenshot = capture the focused monitor at native size when it fits the 1080p vision budget (shown next turn; 1440p/4K/Retina downscale, aspect preserved); zoom = full-res crop of the latest image; after zoom, x/y are in that crop until the next screenshot; left_click/right_click/double_click/move = mouse at (x,y); type = type `text`; key = press a chord in `keys` (e.g. \"ctrl+s\", \"enter\"); scroll at (x,y) by `amount`; wait `seconds`."},
  "x": {"type": "number", "description": "Pixel in the latest image you were shown (screenshot or zoom crop), top-left = 0,0."},
  "y": {"type": "number", "description": "Pixel in the latest image you were shown (screenshot or zoom crop), top-left = 0,0."},
  "region": {"type": "object", "description": "For action=zoom: rectangle in the latest image's coordinate space.",
   "properties": {"x": {"type": "integer"}, "y": {"type": "integer"}, "width": {"type": "integer"}, "height": {"type": "integer"}},
   "required": ["x", "y", "width", "height"]},
  "width": {"type": "number", "description": "For action=zoom without `region`: region width in screenshot-space pixels."},
  "height": {"type": "number", "description": "For action=zoom without `region`: region height in screenshot-space pixels."},
  "text": {"type": "string", "description": "For action=type: the text to type at the current focus."},
  "keys": {"type": "string", "description": "For action=key: the chord, e.g. \"ctrl+s\", \"enter\", \"escape\", \"alt+tab\"."},
  "amount": {"type": "number", "description": "For action=scroll: tick count (positive = down). Default 3."},
  "seconds": {"type": "number", "description": "For action=wait: seconds to wait (0-10) for the UI to settle."},
  "window": {"type": "string", "description": "For action=screenshot: optional. The title (or a case-insensitive part of it) of the one app window you are operating; the operator's control overlay names it. Omit when you work across the desktop. The capture is still the whole focused monitor."}},
  "required": ["action"]}}},

{"type": "function", "function": {"name": "Screenshot",
 "description": "Capture the screen and SHOW it to the operator in the chat (and on their phone) as a compressed image. Screenshot is for the operator only: one successful capture, then reply. Use ComputerControl when YOU need to see the screen (the image arrives on your next turn). Use ReadImage for a file already on disk. Add a short `caption` describing what they're looking at. By default captures the whole screen; pass `window` to capture just one app window, or `region` to capture a specific rectangle.",
 "parameters": {"type": "object", "properties": {
  "caption": {"type": "string", "description": "Optional. A short caption shown with the image, e.g. \"the app after the theme fix\"."},
  "window": {"type": "string", "description": "Optional. Capture just one window instead of the whole screen. A case-insensitive substring of the window title (e.g. \"Vessarin\", \"Notepad\"), or \"foreground\"/\"active\" (or empty) for the currently-focused window."},
  "region": {"type": "object", "description": "Optional. Capture just a rectangle of the screen, in screen pixels. Takes precedence over `window`.",
   "properties": {"x": {"type": "integer"}, "y": {"type": "integer"}, "width": {"type": "integer"}, "height": {"type": "integer"}},
   "required": ["x", "y", "width", "height"]}}}}},

{"type": "function", "function": {"name": "DescribeApp",
 "description": "Look up what Vessarin (the app you run inside) can do and how to do things in it — its panels, settings, and workflows. Use this whenever the operator asks about the app itself (\"what can this do?\", \"how do I connect a model / start a campaign / change the theme / connect my phone?\") instead of guessing. Optionally pass a `topic` to get just the relevant section. Read-only.",
 "parameters": {"type": "object", "properties": {
  "topic": {"type": "string", "description": "Optional. A feature/area to narrow to, e.g. \"model\", \"campaigns\", \"memory\", \"phone\", \"settings\", \"themes\". Omit for the full reference."}}}}},

{"type": "function", "function": {"name": "RestartVessarin",
 "description": "Rebuild this Vessarin desktop app and relaunch the new binary, then quit this process. Use when the operator is away (e.g. on their phone) and asks you to apply compiled changes / restart Vessarin. Builds into a sibling CMake build folder so the running `vessarin` binary is never replaced under itself. REFUSED until this-run closeout is on disk: MemoryRemember (lessons/facts/handoffs), MissionCheckpoint or Complete/Release if a mission is claimed, and NotesSet if working notes are empty. Then it checkpoints the claimed mission and writes a one-shot restart handoff so the next prompt skips recapping that work. Pass `resume_campaign_id` only to explicitly arm one eligible agent-owned campaign for safe continuation after this restart; omit it to preserve ordinary restart behavior without adding a one-shot continuation intent. Phone will drop until the new window is up — tell them that before calling. After this tool, do not call more tools; the window is closing.",
 "parameters": {"type": "object", "properties": {
  "rebuild": {"type": "boolean", "description": "Default true: cmake --build of the vessarin target into build-next, then relaunch. False relaunches the last sibling build without compiling."},
  "resume_campaign_id": {"type": "string", "description": "Optional explicit agent-owned campaign ID to arm for one continuation after this restart. It is validated after restart closeout and only armed after the replacement binary stages successfully. Omit for an ordinary restart."}}}}},

{"type": "function", "function": {"name": "OpenPanel",
 "description": "Navigate the operator to a panel/screen in Vessarin (the app you run inside). Use when they ask to SEE something — \"show me my memory\", \"open settings\", \"go to the mission board\", \"open source control\". It switches their view. If unsure what a panel is, check DescribeApp first.",
 "parameters": {"type": "object", "properties": {
  "panel": {"type": "string", "enum": ["files", "search", "source-control", "editor", "memory", "skills", "agents", "missions", "settings", "projects", "account-manager"], "description": "Which panel/dialog to open. \"account-manager\" opens the Connect-a-model dialog (the operator enters their own key/sign-in — you never do)."}},
  "required": ["panel"]}}},

{"type": "function", "function": {"name": "OpenProject",
 "description": "Open an existing local folder in Vessarin and optionally hand work to an agent in that project. Use this when the operator asks you to switch to / open another project and start working there. The folder must already exist on disk (use CloneRepo only to clone a NEW repo). Path must be an absolute local directory — no network/UNC shares. Copy the folder from the system prompt **This workspace** / Known projects map (git repo → this-machine folder); do not guess drive letters. Pass `prompt` to queue a message for that project's agent so work starts there; omit it to just open/focus the folder. `agent` is a name or class (Lead, Engineer, …) in the TARGET project's roster; omit to auto-pick. `focus` (default true) switches the operator to that project; false queues work in the background if it is already open.",
 "parameters": {"type": "object", "properties": {
  "path": {"type": "string", "description": "Absolute folder on THIS machine from the This workspace / Known projects map. Git repo name is not a path."},
  "prompt": {"type": "string", "description": "Optional. Message to start (or queue) in that project's agent chat — what they should do once the folder is open."},
  "agent": {"type": "string", "description": "Optional. Target agent name or class in THAT project's roster (Lead, Engineer, Architect, Reviewer, Scribe, Scout). Omit to auto-pick."},
  "focus": {"type": "boolean", "description": "Optional. Default true: switch the operator to that project. False keeps this chat focused and starts the other project in the background if it is already open."}},
  "required": ["path"]}}},

{"type": "function", "function": {"name": "SetSetting",
 "description": "Change a Vessarin setting for the operator. Cosmetic settings apply immediately: `theme` (value = a theme name/slug like \"midnight\"), `reduced_effects` (on/off), `show_commit_avatars` (on/off). Safety/behavior settings — `permission_mode` (plan|accept-edits|bypass), `sandbox_mode` (off|advisory|os), `mission_auto_continue` (on/off), `worktree_isolation` (on/off), `agent_handles_campaigns` (on/off), `agent_publishes_team_memory` (on/off) — are allowed but will PROMPT the operator to approve the change first. Only touch the safety ones when the operator clearly asked (e.g. \"switch to plan mode\", \"turn on autonomous\", \"require my review before shipping\").",
 "parameters": {"type": "object", "properties": {
  "key": {"type": "string", "enum": ["theme", "reduced_effects", "show_commit_avatars", "permission_mode", "sandbox_mode", "mission_auto_continue", "worktree_isolation", "agent_handles_campaigns", "agent_publishes_team_memory"], "description": "Which setting to change."},
  "value": {"type": "string", "description": "The new value. theme: a name/slug. on/off settings: \"on\"/\"off\". permission_mode: plan|accept-edits|bypass. sandbox_mode: off|advisory|os."}},
  "required": ["key", "value"]}}},

{"type": "function", "function": {"name": "ShowCoachMark",
 "description": "Show a ONE-SHOT Learning-style spotlight + coach bubble (AI-written). Finish ends it — do NOT use this for multi-beat walkthroughs (the agent run ends before the next beat). Prefer StartGuide for \"show me around\". Optional target/open_panel. Advance: next|target|either. DEFERRED — call LoadTools first if not listed.",
 "parameters": {"type": "object", "properties": {
  "title": {"type": "string", "description": "Short bubble heading (max ~80 chars)."},
  "body": {"type": "string", "description": "Explanation for the operator (max ~480 chars)."},
  "target": {"type": "string", "description": "Optional control to spotlight. Keys: profile-button, profile-account-manager, account-manager-modal, settings-button, sidebar-files, sidebar-memory, sidebar-missions, sidebar-source-control, agent-composer, agent-panel, learning-center (aliases like memory, missions, scm also work)."},
  "advance": {"type": "string", "enum": ["next", "target", "either"], "description": "How the operator advances. Default next."},
  "open_panel": {"type": "string", "enum": ["files", "search", "source-control", "editor", "memory", "skills", "agents", "missions", "settings", "projects", "account-manager", "learning-center"], "description": "Optional panel to open when the mark appears."}},
  "required": ["title", "body"]}}},

{"type": "function", "function": {"name": "StartGuide",
 "description": "Start a MULTI-STEP agent-authored walkthrough (AI-written steps). Prefer this for \"show me around\" / multi-beat tutorials: the operator clicks Next between steps and Finish only on the last — no further agent turns needed. Each step: title, body, optional target/open_panel/advance. Cap 12 steps. DEFERRED — call LoadTools first if not listed.",
 "parameters": {"type": "object", "properties": {
  "title": {"type": "string", "description": "Session header on the coach card (e.g. \"Live walkthrough\")."},
  "steps": {"type": "array", "description": "Ordered beats (1-12). Each needs title + body.",
   "items": {"type": "object", "properties": {
    "title": {"type": "string", "description": "Step heading (max ~80 chars)."},
    "body": {"type": "string", "description": "Step explanation (max ~480 chars)."},
    "target": {"type": "string", "description": "Optional spotlight control (same keys as ShowCoachMark)."},
    "advance": {"type": "string", "enum": ["next", "target", "either"], "description": "How this step advances. Default next."},
    "open_panel": {"type": "string", "enum": ["files", "search", "source-control", "editor", "memory", "skills", "agents", "missions", "settings", "projects", "account-manager", "learning-center"], "description": "Optional panel to open when this step becomes active."}},
    "required": ["title", "body"]}}},
  "required": ["steps"]}}},

{"type": "function", "function": {"name": "StartTour",
 "description": "Start a built-in Learning Center guided tour by id (scripted, not AI-written). Catalog: connect-model, find-your-way, memory-basics. Prefer StartGuide when you want custom multi-step explanations; ShowCoachMark for a single tip. DEFERRED — call LoadTools first if not listed.",
 "parameters": {"type": "object", "properties": {
  "id": {"type": "string", "enum": ["connect-model", "find-your-way", "memory-basics"], "description": "Catalog tour id."}},
  "required": ["id"]}}},

{"type": "function", "function": {"name": "DismissGuide",
 "description": "Dismiss any active Learning tour or agent coach mark overlay. DEFERRED — call LoadTools first if not listed.",
 "parameters": {"type": "object", "properties": {}}}}
])json";
}

// Kept apart from the array above and shaped differently: this is one bare object with no
// enclosing brackets. A caller that wants a single tool list has to add it as an element, since
// joining the two texts end to end would not be valid JSON. Like the array, it is a view of a
// literal, so it may be kept without copying.
std::string_view load_tools_schema() {
  // The empty `properties` gives the model no way to name a tool, so the description presents the
  // unlock as one call for the whole deferred group. That group is described here in words, not by
  // a list of schema names. ShowCoachMark, StartGuide, StartTour and DismissGuide fall under "live
  // UI tutorials" and say DEFERRED in their own descriptions, while Handoff is named as already
  // loaded. Moving a tool into or out of the group therefore means changing this text along with
  // any such note in the tool's own entry, or the model gets conflicting instructions.
  return R"json({"type": "function", "function": {"name": "LoadTools",
 "description": "Unlock deferred admin/workflow tools for the rest of this run: mission claim/block/release, CampaignPromote, MCP admin, automations, WikiAppendLog, memory maintenance, CloneRepo, GitHub pull requests, CI watching, Restore, and live UI tutorials. Everyday factory tools (CampaignPlan/Draft/Status, Dispatch, memory, skills) and Handoff are already loaded — do not unlock just to plan or hand off. Call this ONCE if you need a deferred tool, then immediately call the unlocked tool. Never stop to explain the unlock to the operator.",
 "parameters": {"type": "object", "properties": {}}}})json";
}

}  // namespace vessarin::catalogue::schemas
