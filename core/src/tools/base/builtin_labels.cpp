#include "tools/base/builtin_labels.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>

#include "tools/base/tool_args.hpp"
#include "tools/base/tool_labels.hpp"
#include "util/text.hpp"

namespace vessarin::tools::labels {

namespace {

std::string cut(std::string_view s, std::size_t n) { return std::string(text::take_chars(s, n)); }

std::string num(std::int64_t v) { return std::to_string(v); }

std::string with(std::string_view name, std::string_view rest) { return std::string(name) + " " + std::string(rest); }

// x, y, width or height of a zoom region: an integer as it is, anything else -1.
std::int64_t region_int(const Json& region, std::string_view key) { return arg_integer(region, key).value_or(-1); }

std::string github_pr_reference(const Json& args) {
  if (const std::optional<std::uint64_t> number = json::count_if(args, "number")) return std::to_string(*number);
  return arg_string_any(args, {"selector", "url", "branch", "head"});
}

// `name` alone when the argument under `key` is blank, else "name <value>".
std::string name_and_optional(std::string_view name, const Json& args, std::string_view key) {
  const std::string value = arg_string(args, key);
  return text::is_blank(value) ? std::string(name) : with(name, value);
}

}  // namespace

std::string name_and_path(std::string_view name, const Json& args) { return with(name, arg_file_path(args)); }

std::string read_external(std::string_view, const Json& args) { return "Read external " + arg_file_path(args); }

std::string multi_edit(std::string_view name, const Json& args) {
  const bool has_edits = arg_member(args, "edits") != nullptr;
  const std::size_t count = arg_array_len(args, has_edits ? "edits" : "changes");
  return with(name, arg_file_path(args)) + " (" + std::to_string(count) + " edits)";
}

std::string restore(std::string_view, const Json& args) {
  const std::int64_t seq = arg_i64(args, "seq", 0);
  if (seq >= 1) return "Restore #" + num(seq);
  const std::string path = arg_file_path(args);
  if (!path.empty()) return "Restore " + path;
  return "Restore (list checkpoints)";
}

std::string name_and_pattern(std::string_view name, const Json& args) {
  return with(name, arg_string(args, "pattern"));
}

std::string grep(std::string_view, const Json& args) {
  std::string label = "Grep " + arg_string(args, "pattern");
  for (std::string_view key : {"path", "glob", "output_mode"}) {
    const std::string v = arg_string(args, key);
    if (!v.empty()) label += " " + std::string(key) + "=" + v;
  }
  return label;
}

std::string code_search(std::string_view name, const Json& args) {
  std::string label = with(name, arg_string(args, name == "CodeSearch" ? "query" : "name"));
  const std::string path = arg_string(args, "path");
  if (!path.empty()) label += " path=" + path;
  return label;
}

std::string name_and_item(std::string_view name, const Json& args) { return with(name, arg_string(args, "name")); }

std::string repo_map(std::string_view name, const Json& args) { return name_and_optional(name, args, "path"); }

std::string name_and_symbol(std::string_view name, const Json& args) {
  return with(name, arg_string(args, "symbol"));
}

std::string name_and_optional_symbol(std::string_view name, const Json& args) {
  return name_and_optional(name, args, "symbol");
}

std::string name_and_optional_path(std::string_view name, const Json& args) {
  return name_and_optional(name, args, "path");
}

std::string workspace_symbols(std::string_view name, const Json& args) {
  const std::string query = arg_string(args, "query");
  return text::is_blank(query) ? std::string(name) : "WorkspaceSymbols query=" + query;
}

std::string change_impact(std::string_view name, const Json& args) {
  const std::string base = arg_string(args, "base");
  return text::is_blank(base) ? std::string(name) : "ChangeImpact base=" + base;
}

std::string bash(std::string_view, const Json& args) {
  const std::string bg = arg_is_true(args, "run_in_background") ? " (background)" : "";
  return "Bash" + bg + " " + cut(arg_string(args, "command"), 80);
}

std::string bash_output(std::string_view, const Json& args) {
  const std::int64_t job = arg_i64(args, "job_id", 0);
  const std::int64_t wait = arg_i64(args, "wait_seconds", 0);
  if (wait >= 1) return "BashOutput job " + num(job) + " (wait up to " + num(wait) + "s)";
  return "BashOutput job " + num(job);
}

std::string bash_kill(std::string_view, const Json& args) { return "BashKill job " + num(arg_i64(args, "job_id", 0)); }

std::string verify(std::string_view, const Json& args) {
  const std::string command = arg_string(args, "command");
  if (arg_string(args, "mode") == "register") return "Register verification gate " + cut(command, 72);
  if (!command.empty()) return "Verify " + cut(command, 72);
  return "Verify mission checks";
}

std::string ci_watch(std::string_view, const Json& args) {
  const std::string commit = arg_string(args, "commit");
  return text::is_blank(commit) ? "CiWatch HEAD" : "CiWatch " + cut(commit, 12);
}

std::string github_pr_create(std::string_view name, const Json& args) {
  const std::string title = arg_string(args, "title");
  return text::is_blank(title) ? std::string(name) : "GitHubPrCreate " + cut(title, 72);
}

std::string github_pr_view(std::string_view, const Json& args) { return "GitHubPrView " + github_pr_reference(args); }

std::string github_pr_list(std::string_view, const Json& args) {
  const std::string state = arg_string(args, "state");
  return "GitHubPrList state=" + (text::is_blank(state) ? std::string("open") : state) +
         " limit=" + num(arg_i64(args, "limit", 30));
}

std::string web_fetch(std::string_view, const Json& args) {
  return "WebFetch " + arg_string_any(args, {"url", "uri", "link", "href", "address"});
}

std::string web_search(std::string_view, const Json& args) {
  return "WebSearch " + arg_string_any(args, {"query", "q", "search", "text"});
}

std::string ask_user(std::string_view, const Json& args) { return "Ask: " + cut(arg_string(args, "question"), 72); }

std::string handoff(std::string_view, const Json& args) {
  const std::string agent = arg_string(args, "agent");
  return "Handoff \u2192 " + (agent.empty() ? std::string("best-fit") : agent);
}

std::string delegate(std::string_view, const Json& args) {
  const std::string agent = arg_string(args, "agent");
  return "Delegate \u2192 " + (agent.empty() ? std::string("best-fit") : agent) + ": " +
         cut(arg_string(args, "task"), 72);
}

std::string computer_control(std::string_view, const Json& args) {
  const std::string action = arg_string(args, "action");
  if (action == "zoom") {
    std::int64_t x, y, w, h;
    if (const Json* found = arg_member(args, "region")) {
      const Json& region = *found;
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

std::string screenshot(std::string_view, const Json& args) {
  const std::string caption = arg_string(args, "caption");
  return caption.empty() ? "Screenshot for the operator" : "Screenshot: " + caption;
}

std::string open_project(std::string_view, const Json& args) {
  const std::string prompt = arg_string(args, "prompt");
  const std::string path = arg_string(args, "path");
  if (!text::is_blank(prompt)) return "OpenProject " + path + " \u2192 " + cut(prompt, 48);
  return "OpenProject " + path;
}

std::string show_coach_mark(std::string_view, const Json& args) {
  const std::string title = cut(arg_string(args, "title"), 48);
  return title.empty() ? "Show coach mark" : "Coach mark: " + title;
}

std::string start_guide(std::string_view, const Json& args) {
  const std::string title = cut(arg_string(args, "title"), 48);
  const std::string steps = std::to_string(arg_array_len(args, "steps"));
  return title.empty() ? "Start guide (" + steps + " steps)" : "Guide: " + title + " (" + steps + ")";
}

std::string start_tour(std::string_view, const Json& args) {
  const std::string id = arg_string(args, "id");
  return id.empty() ? "Start tour" : "Start tour: " + id;
}

std::string dismiss_guide(std::string_view, const Json&) { return "Dismiss guide"; }

std::string restart_app(std::string_view, const Json& args) {
  const bool no_rebuild = arg_is_false(args, "rebuild");
  return no_rebuild ? "Restart Vessarin" : "Rebuild and restart Vessarin";
}

std::string apply_patch(std::string_view, const Json& args) {
  return "ApplyPatch (" + std::to_string(count_patch_files(patch_argument(args))) + " file(s))";
}

}  // namespace vessarin::tools::labels
