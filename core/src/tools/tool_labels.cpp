#include "tools/tool_labels.hpp"

#include "tools/execute_tool.hpp"
#include "tools/tool_args.hpp"
#include "tools/tool_names.hpp"
#include "util/text.hpp"

namespace vessarin::tools {

namespace {

std::string cut(std::string_view s, std::size_t n) { return std::string(text::take_chars(s, n)); }


std::string path_arg(const Json& args) { return arg_file_path(args); }

std::string num(std::int64_t v) { return std::to_string(v); }

// x, y, width or height of a zoom region: an integer as it is, anything else -1.
std::int64_t region_int(const Json& region, std::string_view key) {
  if (!region.is_object()) return -1;
  auto it = region.find(key);
  if (it == region.end() || !it->is_number_integer()) return -1;
  if (it->is_number_unsigned()) {
    const auto u = it->get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(u);
  }
  return it->get<std::int64_t>();
}

std::string computer_control_label(const Json& args) {
  const std::string action = arg_string(args, "action");
  if (action == "zoom") {
    std::int64_t x, y, w, h;
    if (args.is_object() && args.contains("region")) {
      const Json& region = args["region"];
      x = region_int(region, "x");
      y = region_int(region, "y");
      w = region_int(region, "width");
      h = region_int(region, "height");
    } else {
      x = arg_i64(args, "x", -1);
      y = arg_i64(args, "y", -1);
      w = arg_i64(args, "width", -1);
      h = arg_i64(args, "height", -1);
    }
    return "ComputerControl zoom (" + num(x) + "," + num(y) + " " + num(w) + "x" + num(h) + ")";
  }
  const std::int64_t x = arg_i64(args, "x", -1);
  const std::int64_t y = arg_i64(args, "y", -1);
  if (x >= 0 && y >= 0) return "ComputerControl " + action + " (" + num(x) + "," + num(y) + ")";
  if (!action.empty()) return "ComputerControl " + action;
  return "ComputerControl";
}

std::string github_pr_reference(const Json& args) {
  if (args.is_object()) {
    auto it = args.find("number");
    if (it != args.end() && it->is_number_integer()) {
      if (it->is_number_unsigned()) return std::to_string(it->get<std::uint64_t>());
      if (it->get<std::int64_t>() >= 0) return std::to_string(it->get<std::int64_t>());
    }
  }
  return arg_string_any(args, {"selector", "url", "branch", "head"});
}

std::string apply_patch_label(const Json& args) {
  std::size_t n = 0;
  if (args.is_object()) {
    for (std::string_view key : {"patch", "input", "diff"}) {
      auto it = args.find(key);
      if (it == args.end()) continue;
      if (it->is_string()) n = count_patch_files(it->get_ref<const std::string&>());
      break;
    }
  }
  return "ApplyPatch (" + std::to_string(n) + " file(s))";
}

std::string builtin_label(const std::string& c, const Json& args) {
  if (c == "Read") return "Read " + path_arg(args);
  if (c == "ReadExternal") return "Read external " + path_arg(args);
  if (c == "Edit") return "Edit " + path_arg(args);
  if (c == "Write") return "Write " + path_arg(args);
  if (c == "ReadImage") return "ReadImage " + path_arg(args);
  if (c == "MultiEdit") {
    const bool has_edits = args.is_object() && args.contains("edits");
    const std::size_t count = arg_array_len(args, has_edits ? "edits" : "changes");
    return "MultiEdit " + path_arg(args) + " (" + std::to_string(count) + " edits)";
  }
  if (c == "Restore") {
    const std::int64_t seq = arg_i64(args, "seq", 0);
    if (seq >= 1) return "Restore #" + num(seq);
    const std::string path = path_arg(args);
    if (!path.empty()) return "Restore " + path;
    return "Restore (list checkpoints)";
  }
  if (c == "Glob") return "Glob " + arg_string(args, "pattern");
  if (c == "ExternalGlob") return "ExternalGlob " + arg_string(args, "pattern");
  if (c == "Grep") {
    std::string label = "Grep " + arg_string(args, "pattern");
    for (std::string_view key : {"path", "glob", "output_mode"}) {
      const std::string v = arg_string(args, key);
      if (!v.empty()) label += " " + std::string(key) + "=" + v;
    }
    return label;
  }
  if (c == "CodeSearch" || c == "Symbols") {
    std::string label = c + " " + arg_string(args, c == "CodeSearch" ? "query" : "name");
    const std::string path = arg_string(args, "path");
    if (!path.empty()) label += " path=" + path;
    return label;
  }
  if (c == "ReadSymbol" || c == "EditSymbol") return c + " " + arg_string(args, "name");
  if (c == "RepoMap") {
    const std::string path = arg_string(args, "path");
    return path.empty() ? "RepoMap" : "RepoMap " + path;
  }
  if (c == "Definition" || c == "References") return c + " " + arg_string(args, "symbol");
  if (c == "Callers" || c == "Callees") {
    const std::string symbol = arg_string(args, "symbol");
    return text::is_blank(symbol) ? c : c + " " + symbol;
  }
  if (c == "Diagnostics" || c == "DocumentSymbols") {
    const std::string path = arg_string(args, "path");
    return text::is_blank(path) ? c : c + " " + path;
  }
  if (c == "WorkspaceSymbols") {
    const std::string query = arg_string(args, "query");
    return text::is_blank(query) ? c : "WorkspaceSymbols query=" + query;
  }
  if (c == "ChangeImpact") {
    const std::string base = arg_string(args, "base");
    return text::is_blank(base) ? c : "ChangeImpact base=" + base;
  }
  if (c == "Bash") {
    const std::string bg = arg_is_true(args, "run_in_background") ? " (background)" : "";
    return "Bash" + bg + " " + cut(arg_string(args, "command"), 80);
  }
  if (c == "BashOutput") {
    const std::int64_t job = arg_i64(args, "job_id", 0);
    const std::int64_t wait = arg_i64(args, "wait_seconds", 0);
    if (wait >= 1) return "BashOutput job " + num(job) + " (wait up to " + num(wait) + "s)";
    return "BashOutput job " + num(job);
  }
  if (c == "BashKill") return "BashKill job " + num(arg_i64(args, "job_id", 0));
  if (c == "Verify") {
    const std::string command = arg_string(args, "command");
    if (arg_string(args, "mode") == "register") return "Register verification gate " + cut(command, 72);
    if (!command.empty()) return "Verify " + cut(command, 72);
    return "Verify mission checks";
  }
  if (c == "CiWatch") {
    const std::string commit = arg_string(args, "commit");
    return text::is_blank(commit) ? "CiWatch HEAD" : "CiWatch " + cut(commit, 12);
  }
  if (c == "GitHubPrCreate") {
    const std::string title = arg_string(args, "title");
    return text::is_blank(title) ? c : "GitHubPrCreate " + cut(title, 72);
  }
  if (c == "GitHubPrView") return "GitHubPrView " + github_pr_reference(args);
  if (c == "GitHubPrList") {
    const std::string state = arg_string(args, "state");
    return "GitHubPrList state=" + (text::is_blank(state) ? std::string("open") : state) +
           " limit=" + num(arg_i64(args, "limit", 30));
  }
  if (c == "WebFetch") return "WebFetch " + arg_string_any(args, {"url", "uri", "link", "href", "address"});
  if (c == "WebSearch") return "WebSearch " + arg_string_any(args, {"query", "q", "search", "text"});
  if (c == "AskUser") return "Ask: " + cut(arg_string(args, "question"), 72);
  if (c == "Handoff") {
    const std::string agent = arg_string(args, "agent");
    return "Handoff \u2192 " + (agent.empty() ? std::string("best-fit") : agent);
  }
  if (c == "Delegate") {
    const std::string agent = arg_string(args, "agent");
    return "Delegate \u2192 " + (agent.empty() ? std::string("best-fit") : agent) + ": " +
           cut(arg_string(args, "task"), 72);
  }
  if (c == "ComputerControl") return computer_control_label(args);
  if (c == "Screenshot") {
    const std::string caption = arg_string(args, "caption");
    return caption.empty() ? "Screenshot for the operator" : "Screenshot: " + caption;
  }
  if (c == "OpenProject") {
    const std::string prompt = arg_string(args, "prompt");
    const std::string path = arg_string(args, "path");
    if (!text::is_blank(prompt)) return "OpenProject " + path + " \u2192 " + cut(prompt, 48);
    return "OpenProject " + path;
  }
  if (c == "ShowCoachMark") {
    const std::string title = cut(arg_string(args, "title"), 48);
    return title.empty() ? "Show coach mark" : "Coach mark: " + title;
  }
  if (c == "StartGuide") {
    const std::string title = cut(arg_string(args, "title"), 48);
    const std::string steps = std::to_string(arg_array_len(args, "steps"));
    return title.empty() ? "Start guide (" + steps + " steps)" : "Guide: " + title + " (" + steps + ")";
  }
  if (c == "StartTour") {
    const std::string id = arg_string(args, "id");
    return id.empty() ? "Start tour" : "Start tour: " + id;
  }
  if (c == "DismissGuide") return "Dismiss guide";
  if (c == "RestartVessarin") {
    const bool no_rebuild = args.is_object() && args.contains("rebuild") && args["rebuild"].is_boolean() &&
                            !args["rebuild"].get<bool>();
    return no_rebuild ? "Restart Vessarin" : "Rebuild and restart Vessarin";
  }
  if (c == "ApplyPatch") return apply_patch_label(args);
  return c;
}

}  // namespace

std::size_t count_patch_files(std::string_view patch) {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos <= patch.size()) {
    std::size_t nl = patch.find('\n', pos);
    std::string_view line = patch.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() >= 4 && line.starts_with("*** ") && line.find("File: ") != std::string_view::npos) ++count;
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return count;
}

std::string tool_call_label(std::string_view name, const Json& args, const BrainToolLabel& brain_label) {
  if (auto split = split_mcp_tool_name(name)) return split->first + " \u2192 " + split->second;
  if (name.size() >= 5 && name.starts_with("ext__")) return "Ext " + std::string(name.substr(5));
  if (is_brain_tool(name)) {
    if (brain_label) return brain_label(name, args);
    return std::string(name);
  }
  return builtin_label(canonical_tool_name(name), args);
}

}  // namespace vessarin::tools
