// OpenProject and SetSetting: the two app-control tools whose requests reach
// beyond the current view (another project, the operator's preferences).
#include <sys/vfs.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <system_error>

#include "app_control/app_request.hpp"
#include "app_control/app_tools.hpp"
#include "tools/base/tool_args.hpp"
#include "util/text.hpp"
#include "workspace/workspace_paths.hpp"

namespace vessarin::app_control {

namespace stdfs = std::filesystem;

const std::vector<std::string_view> kDirectSettingKeys = {"theme", "reduced_effects", "show_commit_avatars"};
// Approval is decided by this list alone, so a new key that the operator has to approve must be
// added here; in kDirectSettingKeys it would skip the operator checks of set_setting_tool.
const std::vector<std::string_view> kApprovalSettingKeys = {
    "permission_mode",         "sandbox_mode",         "mission_auto_continue",      "worktree_isolation",
    "agent_handles_campaigns", "agent_publishes_team_memory", "agent_handles_memory"};

namespace {

constexpr std::size_t kPromptEchoChars = 80;

bool contains(const std::vector<std::string_view>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The local face of a network share on this platform is a mounted network
// file system; a project there is refused like a share path.
bool on_network_file_system(const stdfs::path& path) {
  static constexpr unsigned long kNetworkFsMagic[] = {
      0x6969UL,      // NFS
      0x517BUL,      // SMB
      0xFF534D42UL,  // CIFS
      0xFE534D42UL,  // SMB2
      0x564CUL,      // NCP
      0x5346414FUL,  // AFS
      0x73757245UL,  // Coda
  };
  struct statfs sfs {};
  if (::statfs(path.c_str(), &sfs) != 0) return false;
  // Narrowing to 32 bits first removes sign extension: where f_type is a signed 32-bit word,
  // 0xFF534D42 would otherwise widen to 0xFFFFFFFFFF534D42 and miss the table.
  const auto type = static_cast<unsigned long>(static_cast<std::uint32_t>(sfs.f_type));
  return std::find(std::begin(kNetworkFsMagic), std::end(kNetworkFsMagic), type) != std::end(kNetworkFsMagic);
}

constexpr std::string_view kNetworkRefusal = "OpenProject: network / UNC paths are not allowed. Use a local folder.";

std::string question_id(const tools::ToolCallContext& call) {
  return "open-project-" + (call.call_id.empty() ? std::string("call") : std::string(call.call_id));
}

}  // namespace

bool setting_needs_approval(std::string_view key) { return contains(kApprovalSettingKeys, key); }

// Works in stages: checks on the text alone, then on disk, then the window, then the operator's
// consent when there is a prompt, and last the post. Each refusal returns before the post, so a
// refused call leaves nothing queued. Once the path is resolved, its display form is used in the
// question, the request and the replies, so the operator approves the same folder that is sent.
ToolOutput open_project_tool(const Json& args, const tools::ToolCallContext& call, const WindowLink& window) {
  const RunContext& ctx = call.ctx;
  const std::string path = tools::trimmed_arg(args, "path");
  if (path.empty()) return ToolOutput::error("OpenProject needs `path` \u2014 an absolute local folder that already exists.");
  // Only this copy is lower-cased, for the scheme test: "FILE:/srv/repo" is caught as "file:",
  // while path keeps its case for the file system.
  const std::string lower = text::to_lower_ascii(path);
  for (std::string_view scheme : {"file:", "http:", "https:", "smb:", "ftp:"}) {
    if (lower.starts_with(scheme)) {
      return ToolOutput::error("OpenProject: that looks like a URL, not a local folder. Use an absolute path.");
    }
  }
  // Tested before the disk is consulted, so a path recognised as a share is refused without
  // looking it up.
  if (workspace::is_network_path(path)) return ToolOutput::error(std::string(kNetworkRefusal));
  if (!stdfs::path(path).is_absolute()) {
    return ToolOutput::error("OpenProject: path must be absolute (got " + workspace::quote_literal(path) +
                             "). Use e.g. /home/me/dev/repo.");
  }
  std::error_code ec;
  // The lookup follows symbolic links, so a link to a folder passes as a folder. The error_code
  // overload reports failures in ec instead of throwing.
  const stdfs::file_status status = stdfs::status(path, ec);
  if (ec || !stdfs::exists(status)) {
    return ToolOutput::error("OpenProject: " + path +
                             " does not exist. CloneRepo is for a NEW repo; this tool only opens a folder that is "
                             "already on disk.");
  }
  if (!stdfs::is_directory(status)) {
    return ToolOutput::error("OpenProject: " + path + " is not a folder. Pass the project directory, not a file.");
  }
  // Resolves links and dot segments: "/srv/a/../b" becomes "/srv/b" when a and b are plain
  // folders.
  const stdfs::path canonical = stdfs::canonical(path, ec);
  if (ec) return ToolOutput::error("OpenProject: cannot resolve " + path + ": " + ec.message());
  const std::string shown = workspace::display_path(canonical);
  if (!stdfs::is_directory(canonical, ec)) return ToolOutput::error("OpenProject: " + shown + " is not a folder.");
  // The earlier test saw only what the caller wrote. A local-looking link can lead to a share or a
  // network mount, so the resolved folder is tested again, by name and by file system type.
  if (workspace::is_network_path(shown) || workspace::is_network_path(canonical.string()) || on_network_file_system(canonical)) {
    return ToolOutput::error(std::string(kNetworkRefusal));
  }

  const std::string prompt = tools::trimmed_arg(args, "prompt");
  const std::string agent = tools::trimmed_arg(args, "agent");
  bool focus = true;
  if (args.is_object()) {
    auto it = args.find("focus");
    // Only a real boolean counts: a missing focus or the text "false" leaves it true.
    if (it != args.end() && it->is_boolean()) focus = it->get<bool>();
  }

  // Tested before the question below, so the operator is not asked about work that could not be
  // posted.
  if (!window) {
    return ToolOutput::success("(No desktop app here to open " + shown + " \u2014 headless/sub-agent context.)");
  }

  // Queuing a prompt starts an agent run in another project, outside this
  // run's workspace and its approvals: the operator decides first.
  if (!prompt.empty()) {
    if (!ctx.can_ask_operator()) {
      return ToolOutput::error("OpenProject: queuing work in " + shown +
                               " needs the operator's approval, but this context has no operator to ask. Not "
                               "opened. Call again without `prompt` to only open the folder.");
    }
    if (call.run == nullptr || !call.run->ask) {
      return ToolOutput::error("OpenProject: the operator cannot be asked to approve queuing work in " + shown +
                               " from here. Not opened. Call again without `prompt` to only open the folder.");
    }
    agent::OperatorQuestion q;
    q.request_id = question_id(call);
    // The question carries the whole prompt, not the shortened echo of the reply, so the operator
    // sees all the work being approved.
    q.question = "The agent wants to open " + shown + " in Vessarin and queue work there" +
                 (agent.empty() ? std::string() : " for " + agent) + ":\n\n" + prompt;
    // "Deny" comes first because the first option of an OperatorQuestion always refuses; "Allow"
    // must keep the spelling searched for below.
    q.options = {"Deny", "Allow"};
    auto answer = call.ask(q);
    if (!answer) return ToolOutput::error("OpenProject: " + answer.error().message);
    // The search is case-sensitive and an answer without "Allow" refuses, so an empty answer or
    // "allow" declines too.
    if (answer->find("Allow") == std::string::npos) {
      return ToolOutput::error("[denied] The operator declined queuing work in " + shown + ". Nothing was opened.");
    }
  }

  OpenProjectRequest request;
  request.path = shown;
  if (!prompt.empty()) request.prompt = prompt;
  if (!agent.empty()) request.agent = agent;
  request.focus = focus;
  window.post(std::move(request));

  std::string out = "Opening " + shown + " in Vessarin.";
  if (!prompt.empty()) {
    out += " Queuing work there";
    if (!agent.empty()) out += " for " + agent;
    out += ": ";
    out += text::take_chars(prompt, kPromptEchoChars);
    // The ellipsis marks a cut: 80 characters are echoed in full, while 81 give the first 80 and
    // the mark.
    if (text::char_count(prompt) > kPromptEchoChars) out += "\u2026";
    out += ".";
  }
  if (!focus) out += " Leaving this project focused.";
  return ToolOutput::success(std::move(out));
}

// The checks go from key to operator to window. With neither operator nor window, a direct key
// such as theme therefore gets the plain notice, while sandbox_mode gets an error.
ToolOutput set_setting_tool(const Json& args, const RunContext& ctx, const WindowLink& window) {
  const std::string key = tools::trimmed_arg(args, "key");
  const std::string value = tools::trimmed_arg(args, "value");
  if (key.empty() || value.empty()) return ToolOutput::error("SetSetting needs both `key` and `value`.");
  if (!contains(kDirectSettingKeys, key) && !contains(kApprovalSettingKeys, key)) {
    return ToolOutput::error("Setting \"" + key + "\" can't be changed from here. Changeable: " +
                             join_list(kDirectSettingKeys) + " (directly), and " + join_list(kApprovalSettingKeys) +
                             " (with the operator's approval). For anything else, point the operator to Settings.");
  }
  if (setting_needs_approval(key)) {
    if (!ctx.can_ask_operator()) {
      return ToolOutput::error("Changing \"" + key +
                               "\" affects safety/behavior and needs the operator to approve it, but this is a "
                               "headless/sub-agent context with no operator. Not changed.");
    }
    // Full access lets the approval gate pass without asking; the permission
    // and sandbox settings would then change with no operator in the loop.
    if (ctx.full_access && (key == "permission_mode" || key == "sandbox_mode")) {
      // The other approval keys, such as worktree_isolation, are not stopped by full access and go
      // on to the window test.
      return ToolOutput::error("Changing \"" + key +
                               "\" needs the operator to approve it, and this full-access run does not ask. Not "
                               "changed. Ask the operator to change it in Settings.");
    }
  }
  if (!window) {
    return ToolOutput::success("(No desktop app here to change " + key + " \u2014 headless/sub-agent context.)");
  }
  window.post(SetSettingRequest{key, value});
  return ToolOutput::success("Set " + key + " = \"" + value + "\" in Vessarin.");
}

}  // namespace vessarin::app_control
