// The workspace's hooks file (.vessarin/hooks.json): its model, the event
// spellings, the checks a file must pass before any of its hooks may run, and
// the rules that decide which hook fires for a step of a run.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/model/hook_event.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace vessarin::hooks {

using agent::HookEvent;

// One hook as written in the file. Texts are kept as written (untrimmed).
struct HookDef {
  HookEvent event = HookEvent::SessionStart;
  std::string matcher;             // PreToolUse/PostToolUse: which tools ("" or "*" = all)
  std::vector<std::string> paths;  // workspace path matchers; empty = every step
  std::string command;             // run by /bin/bash -c (or /bin/sh -c)
  bool enabled = true;
  std::string name;                // "" = unnamed
  bool operator==(const HookDef&) const = default;
};

// The document. An "allowed" key in the file is read over and ignored: trust
// in a workspace's hooks lives in the operator's own configuration (see
// hooks_trust.hpp), since a cloned repository could ship "allowed": true.
struct HooksConfig {
  std::vector<HookDef> hooks;
  // SHA-256 (hex) of the file's bytes; empty when the file is missing. Trust
  // is granted to exactly this content.
  std::string content_hash;
  bool operator==(const HooksConfig&) const = default;
};

// What a hook is matched against: the event, the tool name (tool stages only)
// and the workspace-relative paths ("/"-separated, sorted, no duplicates) that
// the step touches.
struct HookContext {
  HookEvent event = HookEvent::SessionStart;
  std::optional<std::string> tool_name;
  std::vector<std::string> paths;

  // A context for a stage without a tool: the event alone.
  static HookContext for_event(HookEvent event);
  // A tool stage's context, with the paths named by the arguments that lie
  // inside the workspace (links resolved; anything leaving it is dropped).
  static HookContext for_tool(HookEvent event, std::string_view tool_name, const Json& args,
                              const std::filesystem::path& workspace_root);
};

// Every accepted spelling ("PreToolUse", "pre_tool_use", "pre-tool-use"...),
// after trimming; nullopt for anything else.
std::optional<HookEvent> parse_hook_event_spelling(std::string_view text);

// <workspace>/.vessarin/hooks.json
std::filesystem::path hooks_config_path(const std::filesystem::path& workspace_root);

// Parses a document's text. Errors: JSON syntax (with position), a duplicate
// key, a missing or wrongly typed field ("hooks[0].command: missing field"),
// an unknown event. Does not run validate_hooks.
Result<HooksConfig> parse_hooks_config(std::string_view text);

// Reads and checks the workspace's file. Missing file: an empty document.
// Errors are "<path>: <reason>"; a failed check reads
// "<path>: hook #<n>: <reason>" (1-based, disabled hooks counted).
Result<HooksConfig> load_hooks_config(const std::filesystem::path& workspace_root);

// The enabled hooks in file order, or the first failure as "hook #<n>: ...":
// blank command, blank path matcher, a path matcher that is absolute (a
// leading "/" or "\", a drive "C:", a network "\\srv\s") or climbs with "..".
Result<std::vector<HookDef>> validate_hooks(const std::vector<HookDef>& hooks);

// How many hooks fire for a step of `event` without tool and paths (Stop and
// RunFinished count for each other; tool-stage and path-limited hooks never).
std::size_t count_matching_hooks(const std::vector<HookDef>& hooks, HookEvent event);

bool hook_matches(const HookDef& hook, const HookContext& context);

// Trimmed, "\" -> "/", empty and "." components (so leading and trailing
// "/") removed.
std::string normalize_path_matcher(std::string_view matcher);
// `*` matches any run of characters including "/"; everything else matches
// byte for byte (case-sensitive); no "?" or classes. Greedy with one
// backtrack point, so no pattern can make it blow up.
bool path_glob_matches(std::string_view pattern, std::string_view path);
// A normalised matcher against one relative path: "*"/"**" match everything;
// else the glob over the whole path, else a folder prefix ("src" matches
// "src/a/b.rs" but not "srcx/a").
bool path_matcher_matches(std::string_view normalized_matcher, std::string_view path);

}  // namespace vessarin::hooks
