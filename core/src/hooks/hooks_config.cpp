#include "hooks/hooks_config.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <utility>

#include "platform/paths.hpp"
#include "tools/base/tool_args.hpp"
#include "util/encoding.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"
#include "workspace/workspace_paths.hpp"

namespace vessarin::hooks {

namespace stdfs = std::filesystem;

namespace {

struct Spelling {
  std::string_view text;
  HookEvent event;
};
constexpr std::array<Spelling, 20> kSpellings = {{
    {"SessionStart", HookEvent::SessionStart},
    {"session_start", HookEvent::SessionStart},
    {"session-start", HookEvent::SessionStart},
    {"UserPromptSubmitted", HookEvent::UserPromptSubmitted},
    {"user_prompt_submitted", HookEvent::UserPromptSubmitted},
    {"user-prompt-submitted", HookEvent::UserPromptSubmitted},
    {"PreToolUse", HookEvent::PreToolUse},
    {"pre_tool_use", HookEvent::PreToolUse},
    {"pre-tool-use", HookEvent::PreToolUse},
    {"PostToolUse", HookEvent::PostToolUse},
    {"post_tool_use", HookEvent::PostToolUse},
    {"post-tool-use", HookEvent::PostToolUse},
    {"RunFinished", HookEvent::RunFinished},
    {"run_finished", HookEvent::RunFinished},
    {"run-finished", HookEvent::RunFinished},
    {"PreMissionComplete", HookEvent::PreMissionComplete},
    {"pre_mission_complete", HookEvent::PreMissionComplete},
    {"pre-mission-complete", HookEvent::PreMissionComplete},
    {"Stop", HookEvent::Stop},
    {"stop", HookEvent::Stop},
}};

// Keys whose text names the file a tool call works on, in order of preference.
constexpr std::array<std::string_view, 6> kPathKeys = {"file_path", "path", "filePath", "filepath", "filename",
                                                       "file"};

// Tool arguments come from a model; a hostile nesting must not exhaust the stack.
constexpr int kMaxArgDepth = 64;

Result<HookDef> parse_hook(const Json& obj, std::size_t index) {
  auto record = json::Record::of(obj, "hooks[" + std::to_string(index) + "]", json::RecordWording::Path);
  if (!record) return std::move(record).error();
  HookDef hook;
  auto event_text = record->required<std::string>("event");
  if (!event_text) return std::move(event_text).error();
  auto event = parse_hook_event_spelling(*event_text);
  if (!event) {
    return Error(ErrorKind::InvalidData,
                 "unknown hook event " + workspace::quote_literal(*event_text) +
                     "; expected SessionStart, UserPromptSubmitted, PreToolUse, PostToolUse, RunFinished, or "
                     "PreMissionComplete");
  }
  hook.event = *event;

  auto matcher = record->optional<std::string>("matcher");
  if (!matcher) return std::move(matcher).error();
  hook.matcher = matcher->value_or("");

  auto paths = record->optional_list("paths");
  if (!paths) return std::move(paths).error();
  if (*paths != nullptr) {
    for (const Json& p : **paths) {
      if (!p.is_string()) return record->wrong("paths", "a list of texts");
      hook.paths.push_back(p.get<std::string>());
    }
  }

  auto command = record->required<std::string>("command");
  if (!command) return std::move(command).error();
  hook.command = std::move(*command);

  auto enabled = record->optional<bool>("enabled");
  if (!enabled) return std::move(enabled).error();
  if (*enabled) hook.enabled = **enabled;

  auto name = record->optional<std::string>("name");
  if (!name) return std::move(name).error();
  hook.name = name->value_or("");
  return hook;
}

// A matcher that could name something outside the workspace: a root ("/x",
// "\x", and so "\\srv\share"), a drive or device prefix ("C:", "C:x"), or a
// ".." component. Both separators count, so a matcher written on either
// system is judged the same way.
bool matcher_escapes(std::string_view m) {
  if (m.empty()) return false;
  if (m.front() == '/' || m.front() == '\\') return true;
  if (m.size() >= 2 && m[1] == ':' && ((m[0] >= 'a' && m[0] <= 'z') || (m[0] >= 'A' && m[0] <= 'Z'))) return true;
  std::size_t start = 0;
  while (start <= m.size()) {
    std::size_t end = m.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = m.size();
    if (m.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

std::string scalar_text(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer() || v.is_number_unsigned() || v.is_number_float()) return v.dump();
  return {};
}

void collect_candidates(const Json& value, std::vector<std::string>& out, int depth);

void collect_from_paths_value(const Json& value, std::vector<std::string>& out, int depth) {
  if (depth > kMaxArgDepth) return;
  if (value.is_string()) {
    out.push_back(value.get<std::string>());
  } else if (value.is_array()) {
    for (const Json& e : value) collect_from_paths_value(e, out, depth + 1);
  } else if (value.is_object()) {
    collect_candidates(value, out, depth + 1);
  }
}

void collect_candidates(const Json& value, std::vector<std::string>& out, int depth) {
  if (depth > kMaxArgDepth) return;
  if (value.is_array()) {
    for (const Json& e : value) collect_candidates(e, out, depth + 1);
    return;
  }
  if (!value.is_object()) return;
  for (std::string_view key : kPathKeys) {
    const Json* found = tools::arg_member(value, key);
    if (found == nullptr) continue;
    std::string text = scalar_text(*found);
    if (!text.empty()) {
      out.push_back(std::move(text));
      break;
    }
  }
  if (const Json* paths = tools::arg_member(value, "paths")) collect_from_paths_value(*paths, out, depth + 1);
  if (const Json* edits = tools::arg_member(value, "edits")) collect_candidates(*edits, out, depth + 1);
}

std::string path_text_for_matching(std::string_view relative) {
  std::string out;
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    std::string_view comp = relative.substr(start, end - start);
    if (!comp.empty() && comp != "." && comp != "..") {
      if (!out.empty()) out.push_back('/');
      for (char c : comp) out.push_back(c == '\\' ? '/' : c);
    }
    start = end + 1;
  }
  return out;
}

bool tool_name_matches(std::string_view matcher, std::string_view tool) {
  std::string_view m = text::trim(matcher);
  if (m.empty() || m == "*") return true;
  std::size_t start = 0;
  while (start <= m.size()) {
    std::size_t end = m.find_first_of(", |\t\r\n", start);
    if (end == std::string_view::npos) end = m.size();
    std::string_view piece = text::trim(m.substr(start, end - start));
    if (!piece.empty() && piece == tool) return true;
    start = end + 1;
  }
  return false;
}

bool events_match(HookEvent hook, HookEvent context) {
  if (hook == context) return true;
  auto finishing = [](HookEvent e) { return e == HookEvent::RunFinished || e == HookEvent::Stop; };
  return finishing(hook) && finishing(context);
}

}  // namespace

std::optional<HookEvent> parse_hook_event_spelling(std::string_view text) {
  std::string_view t = text::trim(text);
  for (const Spelling& s : kSpellings) {
    if (s.text == t) return s.event;
  }
  return std::nullopt;
}

HookContext HookContext::for_event(HookEvent event) {
  HookContext ctx;
  ctx.event = event;
  return ctx;
}

HookContext HookContext::for_tool(HookEvent event, std::string_view tool_name, const Json& args,
                                  const stdfs::path& workspace_root) {
  HookContext ctx;
  ctx.event = event;
  ctx.tool_name = std::string(tool_name);
  std::vector<std::string> candidates;
  collect_candidates(args, candidates, 0);
  if (candidates.empty()) return ctx;

  const stdfs::path canon_root = workspace::canonical_root_or_normal(workspace_root);
  std::vector<stdfs::path> rel;
  for (const std::string& c : candidates) {
    if (c.find('\0') != std::string::npos) continue;
    auto resolved = workspace::resolve_workspace_path(workspace_root, c);
    if (!resolved) continue;
    if (!fs::path_within(canon_root, *resolved)) continue;
    std::string r = workspace::workspace_relative(canon_root, *resolved);
    rel.emplace_back(r);
  }
  std::sort(rel.begin(), rel.end());
  rel.erase(std::unique(rel.begin(), rel.end()), rel.end());
  for (const stdfs::path& p : rel) ctx.paths.push_back(p.generic_string());
  return ctx;
}

stdfs::path hooks_config_path(const stdfs::path& workspace_root) {
  return platform::WorkspacePaths{workspace_root}.hooks_json();
}

Result<HooksConfig> parse_hooks_config(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return std::move(doc).error();
  if (!doc->is_object()) return Error(ErrorKind::InvalidData, "expected a JSON object");
  HooksConfig config;
  const Json* list = json::find_member(*doc, "hooks");
  if (list != nullptr && !list->is_null()) {
    if (!list->is_array()) return Error(ErrorKind::InvalidData, "hooks: expected an array");
    std::size_t index = 0;
    for (const Json& h : *list) {
      auto hook = parse_hook(h, index++);
      if (!hook) return std::move(hook).error();
      config.hooks.push_back(std::move(*hook));
    }
  }
  return config;
}

Result<HooksConfig> load_hooks_config(const stdfs::path& workspace_root) {
  const stdfs::path path = hooks_config_path(workspace_root);
  const std::string shown = path.string();
  auto bytes = fs::read_file(path);
  if (!bytes) {
    if (bytes.error().kind == ErrorKind::NotFound) return HooksConfig{};
    return Error(bytes.error().kind, shown + ": " + bytes.error().message, bytes.error().os_code);
  }
  if (!text::is_valid_utf8(*bytes)) {
    return Error(ErrorKind::InvalidData, shown + ": stream did not contain valid UTF-8");
  }
  auto config = parse_hooks_config(*bytes);
  if (!config) return Error(ErrorKind::InvalidData, shown + ": " + config.error().message);
  auto valid = validate_hooks(config->hooks);
  if (!valid) return Error(ErrorKind::InvalidData, shown + ": " + valid.error().message);
  config->content_hash = encoding::sha256_hex(*bytes);
  return std::move(*config);
}

Result<std::vector<HookDef>> validate_hooks(const std::vector<HookDef>& hooks) {
  std::vector<HookDef> enabled;
  for (std::size_t i = 0; i < hooks.size(); ++i) {
    const HookDef& h = hooks[i];
    auto fail = [&](std::string why) {
      return Error(ErrorKind::InvalidData, "hook #" + std::to_string(i + 1) + ": " + why);
    };
    if (text::trim(h.command).empty()) return fail("command must not be empty");
    for (const std::string& raw : h.paths) {
      std::string_view m = text::trim(raw);
      if (m.empty()) return fail("path matcher must not be empty");
      if (matcher_escapes(m)) {
        return fail("path matcher " + workspace::quote_literal(m) + " must stay inside the workspace");
      }
    }
    if (h.enabled) enabled.push_back(h);
  }
  return enabled;
}

std::size_t count_matching_hooks(const std::vector<HookDef>& hooks, HookEvent event) {
  const HookContext ctx = HookContext::for_event(event);
  return static_cast<std::size_t>(
      std::count_if(hooks.begin(), hooks.end(), [&](const HookDef& h) { return hook_matches(h, ctx); }));
}

bool hook_matches(const HookDef& hook, const HookContext& context) {
  if (!events_match(hook.event, context.event)) return false;
  if (hook.event == context.event &&
      (hook.event == HookEvent::PreToolUse || hook.event == HookEvent::PostToolUse)) {
    if (!context.tool_name) return false;
    if (!tool_name_matches(hook.matcher, *context.tool_name)) return false;
  }
  if (hook.paths.empty()) return true;
  if (context.paths.empty()) return false;
  for (const std::string& p : context.paths) {
    const std::string path = path_text_for_matching(p);
    for (const std::string& m : hook.paths) {
      if (path_matcher_matches(normalize_path_matcher(m), path)) return true;
    }
  }
  return false;
}

std::string normalize_path_matcher(std::string_view matcher) {
  std::string m(text::trim(matcher));
  std::replace(m.begin(), m.end(), '\\', '/');
  // Empty and "." components name nothing (context paths never hold them), so
  // "./src" and "src//lib" mean "src" and "src/lib"; leading and trailing
  // slashes go with them.
  std::string out;
  std::size_t start = 0;
  while (start <= m.size()) {
    std::size_t end = m.find('/', start);
    if (end == std::string::npos) end = m.size();
    std::string_view comp = std::string_view(m).substr(start, end - start);
    if (!comp.empty() && comp != ".") {
      if (!out.empty()) out.push_back('/');
      out.append(comp);
    }
    start = end + 1;
  }
  return out;
}

bool path_glob_matches(std::string_view pattern, std::string_view path) {
  std::size_t p = 0, s = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (s < path.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = s;
    } else if (p < pattern.size() && pattern[p] == path[s]) {
      ++p;
      ++s;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      s = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool path_matcher_matches(std::string_view m, std::string_view path) {
  if (m == "*" || m == "**") return true;
  if (path_glob_matches(m, path)) return true;
  return path.size() > m.size() && path.substr(0, m.size()) == m && path[m.size()] == '/';
}

}  // namespace vessarin::hooks
