/*
 * Puts one tool call through a chain of gates, each of which answers in one of three ways: nothing
 * when the call is not its concern, an approval, or a refusal with its text. approve_tool_call
 * runs the chain and stops at the first refusal, so an approval from one gate never spares the
 * call the gates after it. A gate that needs the operator builds a question with fixed option
 * labels, sends it through ask, and looks for those labels in the answer. The gates keep no state
 * of their own; what outlasts a call is the allow-list entry written by the command gate and the
 * first-edit flag cleared by the edit gate.
 */
#include "tool_phase/approval_gates.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

#include "brain/base/automations.hpp"
#include "shell/command_allowlist.hpp"
#include "shell/command_risk.hpp"
#include "tool_phase/ask_operator.hpp"
#include "tools/base/execute_tool.hpp"
#include "tools/base/tool_args.hpp"
#include "tools/base/tool_names.hpp"
#include "tools/base/tool_table.hpp"
#include "util/text.hpp"

namespace vessarin::tool_phase {
namespace {

using Decision = GateDecision;
using tools::ToolApproval;

Decision approve() { return {true, {}}; }
Decision refuse(std::string text) { return {false, std::move(text)}; }

Json question(std::string text, std::vector<std::string> options) {
  return operator_question(std::move(text), std::move(options));
}

// Answers are searched for an option label, not compared with it, so text around the label does no
// harm. The search is case-sensitive: "Always allow ..." does not count as "Allow once".
bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// Without a clock in the services the overload that takes none is used, so callers need not supply
// one.
AskOutcome ask(const RunContext& ctx, const EventSink& sink, const GateServices& services, const std::string& id,
               const Json& q) {
  return services.clock ? ask_operator(id, q, ctx, sink, *services.clock) : ask_operator(id, q, ctx, sink);
}

// The command a call will run in a shell: Bash's "command", or the command of
// an extension tool whose action runs one.
std::optional<std::string> shell_command_of(const std::string& canonical, const Json& args, const RunContext& ctx,
                                            const GateServices& services) {
  // A shell tool yields a value even when its command is blank. The caller relies on that to tell
  // an empty command from a call that runs no command at all.
  if (tools::tool_approval(canonical) == ToolApproval::ShellCommand) return tools::trimmed_arg(args, "command");
  // Beyond the shell tools only names with this prefix can carry a command, so other calls skip
  // the registry lookup.
  if (!canonical.starts_with("ext__")) return std::nullopt;
  if (!services.registry) return std::nullopt;  // no registry: no extension tools
  const std::shared_ptr<const tools::ExtensionHost> host = services.registry->extension_host();
  if (!host) return std::nullopt;
  // The tool is looked up for this run's workspace, and a name the host does not find leaves the
  // gate without a command to judge.
  const std::optional<tools::ExtensionAgentTool> tool =
      host->find_agent_tool(ctx.workspace_root, text::trim(canonical));
  if (!tool) return std::nullopt;
  // The action is a variant; an extension tool with any other kind of action yields nothing and so
  // is not this gate's concern.
  if (const auto* run = std::get_if<tools::ExtensionRunCommand>(&tool->action)) {
    return std::string(text::trim(run->command));
  }
  return std::nullopt;
}

// Narrows down before asking: a blank command, one without a risk class, and one on the operator's
// list all pass without a question. The allow-list is loaded only once a command has proved risky.
std::optional<Decision> command_gate(const RunContext& ctx, const EventSink& sink, std::string_view call_id,
                                     const std::string& canonical, const Json& args, const GateServices& services) {
  if (!agent::command_gate_applies(ctx)) return std::nullopt;
  const std::optional<std::string> command = shell_command_of(canonical, args, ctx, services);
  if (!command) return std::nullopt;
  if (command->empty()) return approve();
  // The risk text is a verb phrase that completes "It ..." in the question and "(it ...)" in the
  // refusal, so it must read well in both places.
  const std::optional<std::string> risk = shell::classify_command_risk(*command);
  if (!risk) return approve();
  // The load function may be unset; then no command counts as listed and the operator is asked.
  if (services.allowlist.load && shell::command_allowlisted(*command, services.allowlist.load(ctx.workspace_root))) {
    return approve();
  }
  // The entry is shorter than the command: for "git push origin main" it is "git push". The
  // operator sees it in the option label, and the same string is what gets stored, so the label
  // tells exactly what is being allowed.
  const std::string entry = command_allowlist_entry(*command);
  const std::string always = "Always allow `" + entry + "` in this workspace";
  const AskOutcome outcome =
      ask(ctx, sink, services, "approve-" + std::string(call_id),
          question("Approve this command? It " + *risk + ".\n\n$ " + *command, {"Deny", "Allow once", always}));
  // With no answer, the text explaining why becomes the call's result unchanged, which keeps it
  // distinct from a "[denied]" choice.
  if (!outcome.answered) return refuse(outcome.text);
  // Tested before "Allow once" because this answer has an effect beyond the current call: the
  // entry is stored for the workspace, then the call passes.
  if (contains(outcome.text, always)) {
    add_command_allowlist_entry(ctx.workspace_root, entry, services.allowlist);
    return approve();
  }
  if (contains(outcome.text, "Allow once")) return approve();
  return refuse("[denied] The operator declined this command (it " + *risk + "):\n$ " + *command +
                "\nAdjust the approach \u2014 or ask the operator (AskUser) how they'd like to proceed.");
}

// Covers calls of the desktop input class when an operator can be asked and full access is off. In
// other cases it returns nothing and leaves the call to the later gates.
std::optional<Decision> desktop_input_gate(const RunContext& ctx, const EventSink& sink, std::string_view call_id,
                                           const std::string& canonical, const Json& args,
                                           const GateServices& services) {
  if (tools::tool_approval(canonical) != ToolApproval::DesktopInput || !ctx.can_ask_operator() || ctx.full_access) {
    return std::nullopt;
  }
  const std::string action = tools::trimmed_arg(args, "action");
  // Actions that send no input, and a call that names no action, pass without a question.
  if (!is_desktop_input_action(action)) return approve();
  // The question shows a copy of the arguments without "caller"; the call's own arguments stay
  // untouched. Anything but an object is replaced by an empty one, since erasing by key throws on
  // other JSON types.
  Json shown = args.is_object() ? args : Json::object();
  shown.erase("caller");
  const AskOutcome outcome = ask(
      ctx, sink, services, "approve-input-" + std::string(call_id),
      question("Approve this desktop input? It operates your mouse or keyboard.\n\nComputerControl `" + action +
                   "` " + shown.dump(),
               {"Deny", "Allow once"}));
  if (!outcome.answered) return refuse(outcome.text);
  if (contains(outcome.text, "Allow once")) return approve();
  return refuse("[denied] The operator declined this desktop input (ComputerControl `" + action +
                "`). Adjust the approach \u2014 or ask the operator (AskUser) how they'd like to proceed.");
}

// Asks only when the call would really build. The rebuild is the default, so a call that leaves
// the argument out is asked about too.
std::optional<Decision> restart_gate(const RunContext& ctx, const EventSink& sink, std::string_view call_id,
                                     const std::string& canonical, const Json& args, const GateServices& services) {
  if (tools::tool_approval(canonical) != ToolApproval::Rebuild || !ctx.can_ask_operator() || ctx.full_access) {
    return std::nullopt;
  }
  // Only `"rebuild": false` skips the build; anything else rebuilds.
  const bool rebuild = !tools::arg_is_false(args, "rebuild");
  if (!rebuild) return approve();
  const AskOutcome outcome =
      ask(ctx, sink, services, "approve-restart-" + std::string(call_id),
          question("Approve rebuilding Vessarin? It builds the app from the configured Vessarin source folder and "
                   "restarts the window into the new build.",
                   {"Deny", "Allow once"}));
  if (!outcome.answered) return refuse(outcome.text);
  if (contains(outcome.text, "Allow once")) return approve();
  return refuse(
      "[denied] The operator declined rebuilding and restarting Vessarin. Carry on without the restart \u2014 or ask "
      "the operator (AskUser) how they'd like to proceed.");
}

// Serves two approval classes with one question frame; only the sentence naming the operation
// differs. The class is tested before full access, so calls of other classes get nothing back, not
// an approval.
std::optional<Decision> mcp_gate(const RunContext& ctx, const EventSink& sink, std::string_view call_id,
                                 std::string_view called, const std::string& canonical, const Json& args,
                                 const GateServices& services) {
  if (!ctx.can_ask_operator()) return std::nullopt;
  const ToolApproval approval = tools::tool_approval(canonical);
  if (approval != ToolApproval::McpLaunch && approval != ToolApproval::McpEnable) return std::nullopt;
  if (ctx.full_access) return approve();
  std::string name = tools::trimmed_arg(args, "name");
  // Placeholders stand in for a blank name or command, so the operator never faces an empty pair
  // of backticks.
  if (name.empty()) name = "unnamed";
  std::string operation;
  if (approval == ToolApproval::McpEnable) {
    operation = "enable the configured MCP server `" + name + "`";
  } else {
    std::string command = tools::trimmed_arg(args, "command");
    if (command.empty()) command = "<missing command>";
    // "stdio" is shown unless the arguments hold a text for "transport". Name "docs" with command
    // "run-docs" reads: launch the stdio MCP server `docs` with command `run-docs` and inspect its
    // advertised tools.
    std::string transport = "stdio";
    if (const std::string* named = json::text_member(args, "transport")) transport = *named;
    operation = "launch the " + transport + " MCP server `" + name + "` with command `" + command +
                "` and inspect its advertised tools";
  }
  const AskOutcome outcome = ask(
      ctx, sink, services, "approve-mcp-" + std::string(call_id),
      question("Approve this MCP operation? It can execute an external process or connect to a remote server.\n\n" +
                   operation,
               {"Deny", "Allow once"}));
  if (outcome.answered && contains(outcome.text, "Allow once")) return approve();
  // Denial and a missing answer share this path, unlike in the gates above. The outcome's text is
  // appended so that the reason still reaches the agent.
  return refuse("[denied] MCP operation was not approved: " + outcome.text);
}

// What a lasting-change call is about, worded for the operator's question.
struct LastingChange {
  std::string id_prefix;  // the question's id, before the call id
  std::string question;
  std::string declined;   // what the refusal says was declined
};

// Limit on how much of an automation's prompt the question shows, counted by take_chars.
constexpr std::size_t kPromptShownChars = 400;

// Chooses the wording by canonical name within the lasting-change class. A tool of that class with
// no branch here gets nothing back and so no question, which means a new one needs its wording
// added here.
std::optional<LastingChange> lasting_change_of(const std::string& canonical, const Json& args) {
  if (tools::tool_approval(canonical) != ToolApproval::LastingChange) return std::nullopt;
  if (canonical == "SkillInstall") {
    const std::string source = tools::trimmed_arg(args, "source");
    return LastingChange{"approve-skill-",
                         "Approve installing this skill? Its instructions join this project's skills, which later "
                         "runs read and follow.\n\nSource: " + source,
                         "installing the skill from `" + source + "`"};
  }
  if (canonical == "McpRemove") {
    const std::string name = tools::trimmed_arg(args, "name");
    return LastingChange{"approve-mcp-remove-",
                         "Approve removing the MCP server `" + name +
                             "` from .vessarin/mcp.json? Its saved entry and cached tools are deleted, and later "
                             "runs no longer get its tools.",
                         "removing the MCP server `" + name + "`"};
  }
  if (canonical == "ExtInstall") {
    const std::string source = tools::trimmed_arg(args, "source");
    const std::string scope = tools::trimmed_arg(args, "scope");
    // Only the exact text "global" brings the every-project wording. The scope line shows the
    // argument as given, or "project" when it is blank.
    const bool global = scope == "global";
    return LastingChange{
        "approve-extension-",
        "Approve installing this extension? Its `ext__` commands become tools agents can run" +
            std::string(global ? ", in every project (scope \"global\")." : " in this project.") +
            "\n\nSource: " + source + "\nScope: " + (scope.empty() ? std::string("project") : scope),
        "installing the extension from `" + source + "`"};
  }
  if (canonical == "AutomationCreate") {
    const std::string title = tools::trimmed_arg(args, "title");
    const std::string prompt = tools::trimmed_arg(args, "prompt");
    // The schedule as AutomationCreate will read it; one that does not
    // validate is shown as given (the tool will refuse it anyway).
    std::string schedule;
    if (auto parsed = brain::parse_automation_schedule(args)) {
      schedule = brain::describe_schedule(*parsed);
    } else if (args.is_object() && args.contains("schedule")) {
      schedule = json::dump_compact(args["schedule"]);
    } else {
      schedule = "(none)";
    }
    std::string shown(text::take_chars(prompt, kPromptShownChars));
    // Both sizes are in bytes, so they differ exactly when something was cut off. A plain ASCII
    // prompt of 450 characters is shown as its first 400 plus the ellipsis; one of exactly 400 is
    // shown whole, without it.
    if (shown.size() < prompt.size()) shown += "\u2026";
    return LastingChange{"approve-automation-",
                         "Approve this automation? Its prompt will later start agent runs unattended.\n\nTitle: " +
                             title + "\nSchedule: " + schedule + "\nPrompt: " + shown,
                         "creating the automation \"" + title + "\""};
  }
  return std::nullopt;
}

// Tools that change what later runs do (an installed skill or extension, a
// removed MCP server, a scheduled prompt): asked like the MCP launches.
std::optional<Decision> lasting_change_gate(const RunContext& ctx, const EventSink& sink, std::string_view call_id,
                                            const std::string& canonical, const Json& args,
                                            const GateServices& services) {
  if (!ctx.can_ask_operator()) return std::nullopt;
  // The wording is built before full access is checked because its absence is also how the gate
  // learns that the call is not its concern.
  std::optional<LastingChange> change = lasting_change_of(canonical, args);
  if (!change) return std::nullopt;
  if (ctx.full_access) return approve();
  // The prefix keeps question ids apart by kind: call id "7" gives "approve-skill-7" for a skill
  // and "approve-automation-7" for an automation.
  const AskOutcome outcome = ask(ctx, sink, services, change->id_prefix + std::string(call_id),
                                 question(change->question, {"Deny", "Allow once"}));
  if (outcome.answered && contains(outcome.text, "Allow once")) return approve();
  return refuse("[denied] The operator did not approve " + change->declined + ": " + outcome.text +
                "\nCarry on without it \u2014 or ask the operator (AskUser) how they'd like to proceed.");
}

// A setting counts as sensitive when setting_change_description has words for it; other settings
// pass without a question.
std::optional<Decision> setting_gate(const RunContext& ctx, const EventSink& sink, std::string_view call_id,
                                     const std::string& canonical, const Json& args, const GateServices& services) {
  if (tools::tool_approval(canonical) != ToolApproval::Setting) return std::nullopt;
  const std::string key = tools::trimmed_arg(args, "key");
  const std::string value = tools::trimmed_arg(args, "value");
  const auto description = setting_change_description(key);
  // Must stay ahead of the full-access test: with no operator to ask, a sensitive setting is
  // refused even under full access. Settings without a description are left to the later gates.
  if (!ctx.can_ask_operator()) {
    if (!description) return std::nullopt;
    return refuse("[denied] Changing " + key + " needs the operator's approval (it " + std::string(*description) +
                  "), and no operator can be asked here. The setting was not changed.");
  }
  // From here on an operator can be asked, and past this line the description is known to exist,
  // so it can be dereferenced below.
  if (ctx.full_access || !description) return approve();
  const AskOutcome outcome =
      ask(ctx, sink, services, "setting-" + std::string(call_id),
          question("The agent wants to change a safety/behavior setting:\n\n" + key + " \u2192 \"" + value +
                       "\"\n\nThis " + std::string(*description) + ". Allow it?",
                   {"Deny", "Allow"}));
  if (!outcome.answered) return refuse(outcome.text);
  if (contains(outcome.text, "Allow")) return approve();
  return refuse("[denied] The operator declined changing " + key + " to \"" + value + "\".");
}

// Takes the name as called, not the canonical one; edit_review_summary resolves aliases itself.
// Full access is not consulted here.
std::optional<Decision> edit_gate(const RunContext& ctx, const EventSink& sink, std::string_view call_id,
                                  std::string_view called, const Json& args, const GateServices& services) {
  if (!ctx.can_ask_operator() || !tools::edit_needs_review(ctx, called)) return std::nullopt;
  const std::optional<std::string> summary = edit_review_summary(called, args, ctx.workspace_root);
  // Without a summary there is nothing to put before the operator, and the call passes unasked.
  if (!summary) return approve();
  // Review of every edit wins when both modes are on: the wording is then the general one, and the
  // offer to stop asking is left out.
  const bool first_edit_mode = ctx.review_first_edit && !ctx.edit_review;
  std::vector<std::string> options = {"Reject", "Apply edit"};
  if (first_edit_mode) options.emplace_back("Always allow edits this run");
  const std::string text = std::string(first_edit_mode ? "This is the first file edit of the run. Apply it?"
                                                       : "Apply this edit?") +
                           "\n\n" + *summary +
                           "\n\nYou can inspect the result in the editor or diff after it is applied.";
  const AskOutcome outcome = ask(ctx, sink, services, "review-" + std::string(call_id), question(text, options));
  if (!outcome.answered) return refuse(outcome.text);
  // The "Always allow" label counts only when it was offered, so outside first-edit mode an answer
  // has to contain "Apply edit".
  const bool accepted = (first_edit_mode && contains(outcome.text, "Always allow edits this run")) ||
                        contains(outcome.text, "Apply edit");
  if (accepted) {
    // Either accepting answer clears the flag, while a rejection leaves it as it was. The flag is
    // reached through a pointer, so the change is visible beyond this const context, and a run
    // without one is skipped.
    if (first_edit_mode && ctx.first_edit_pending) ctx.first_edit_pending->store(false);
    return approve();
  }
  return refuse(
      "[rejected] The operator rejected this edit. Explain your intent or adjust the change \u2014 or ask them "
      "(AskUser) how they'd like to proceed.");
}

}  // namespace

// True for any named action other than the three listed, so an action name unknown here counts as
// input and is asked about. An empty name gives false.
bool is_desktop_input_action(std::string_view action) {
  return !action.empty() && action != "screenshot" && action != "zoom" && action != "wait";
}

// Resolves aliases once, then tries the gates in a fixed order. "Not my concern" and "approved"
// both move on to the next gate, and only a refusal returns early, so a call matched by several
// gates must pass each of them. Reaching the end approves the call, including one that no gate
// claimed.
GateDecision approve_tool_call(const RunContext& ctx, const EventSink& sink, std::string_view call_id,
                               std::string_view name, const Json& args, const GateServices& services) {
  const std::string canonical = tools::canonical_tool_name(name);
  if (auto d = command_gate(ctx, sink, call_id, canonical, args, services)) {
    if (!d->approved) return *d;
  }
  if (auto d = desktop_input_gate(ctx, sink, call_id, canonical, args, services)) {
    if (!d->approved) return *d;
  }
  if (auto d = restart_gate(ctx, sink, call_id, canonical, args, services)) {
    if (!d->approved) return *d;
  }
  if (auto d = mcp_gate(ctx, sink, call_id, name, canonical, args, services)) {
    if (!d->approved) return *d;
  }
  if (auto d = lasting_change_gate(ctx, sink, call_id, canonical, args, services)) {
    if (!d->approved) return *d;
  }
  if (auto d = setting_gate(ctx, sink, call_id, canonical, args, services)) {
    if (!d->approved) return *d;
  }
  if (auto d = edit_gate(ctx, sink, call_id, name, args, services)) {
    if (!d->approved) return *d;
  }
  return approve();
}

}  // namespace vessarin::tool_phase
