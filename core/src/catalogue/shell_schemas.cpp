// The shell, patch, GitHub, web and verification tools as the model sees
// them. Every text here is sent word for word; the usage rules, defaults and
// bounds in them must match the tool bodies.
//
// The `Bash` description tells the model which shell it is talking to:
// commands run through /bin/bash (also inside the bubblewrap sandbox), or
// through /bin/sh on a machine without bash. Its examples name this
// product's own build (CMake and CTest), not another toolchain.
#include "catalogue/builtin_schemas.hpp"

namespace vessarin::catalogue::schemas {

// The result is a JSON array held as text, so the compiler does not check it: a missing comma or a
// stray quote shows up when the text is parsed. Inside the raw literal a backslash stays a
// backslash, so the `\n` in the ApplyPatch description is two characters here and becomes a line
// break when the JSON is decoded. A real line break inside a JSON string would be invalid, which
// is why each description stays on one source line. The view points at a literal with static
// storage and stays valid for the whole program.
std::string_view shell_tool_schemas() {
  // Nothing but `)json"` ends this literal, so quotes and brackets need no C++ escaping, while a
  // `//` note placed inside would become part of the text. Numeric bounds stand in the
  // descriptions alone, with no minimum or maximum keyword: a `wait_seconds` of 900 fits the
  // schema although the text says 600 at most. Rules that depend on another argument are prose
  // too, so Verify has no `required` list although register mode needs `command`, and
  // GitHubPrCreate has none because `fill` can stand in for title and body. The Bash timeout
  // appears twice, as 120s and as 120000 ms; change both together.
  return R"json([
{"type": "function", "function": {"name": "Bash",
 "description": "Run a bash command via /bin/bash — real bash: pipes, grep/sed/awk, heredocs (`<<`), `&&`/`||`, and single quotes all work. (`rg` may not be installed.) For READING or SEARCHING files, prefer the native Read, Grep, Glob, CodeSearch, RepoMap, and Symbols tools anyway — faster, no shell, cross-platform; CodeSearch for conceptual questions, Grep/Symbols for exact identifiers, RepoMap first to orient. Use this tool mainly for builds, tests, and git, e.g. `cmake --build build`, `ctest --test-dir build`, `git status`. `ctest -R` accepts only one test-name filter; for several tests use one shared substring or a regex alternation (e.g. `ctest --test-dir build -R 'catalogue|bridge'`), not multiple names. Default timeout 120s. NOTE: if the OS sandbox is enabled, commands instead run in bash inside an isolated container scoped to the workspace, with no network — the same bash syntax works there (program invocations like `cmake --build build` work; anything that needs the network does not). For a desktop app the operator needs to test, invoke its literal executable path with `run_in_background:true` and OMIT `readiness_url`: Vessarin tracks that app directly and resumes when its window closes. `readiness_url` is only a loopback HTTP URL for a dev server, never an executable path.",
 "parameters": {"type": "object", "properties": {
  "command": {"type": "string"},
  "timeout": {"type": "number", "description": "Optional ms. Default 120000."},
  "run_in_background": {"type": "boolean", "description": "Optional. true = start the command as a background job. Without readiness, return its job id immediately for builds/tests; keep working, or END YOUR TURN only for background jobs. With readiness_url, wait only until its bounded loopback HTTP probe is ready so you can keep working against a live dev server. Stop it with BashKill."},
  "readiness_url": {"type": "string", "description": "Optional with run_in_background: loopback http(s) URL (localhost, 127.0.0.1, or ::1) to poll until it answers successfully. Only use this for an HTTP dev server — never put an executable or file path here. The service remains running and owned after readiness."},
  "readiness_timeout_seconds": {"type": "number", "description": "Optional readiness wait bound, 1–120 seconds (default 60). On timeout the job remains running for diagnostics or BashKill."}},
  "required": ["command"]}}},

{"type": "function", "function": {"name": "ApplyPatch",
 "description": "Apply an ATOMIC multi-file patch (all-or-nothing: a mismatch anywhere rejects the whole patch and changes nothing). Format:\n*** Begin Patch\n*** Update File: src/lib.rs\n@@ optional locator text\n context line\n-removed line\n+added line\n*** Add File: src/new.rs\n+entire content, each line prefixed +\n*** Delete File: old.txt\n*** End Patch\nPrefer this over many single Edits for large or multi-file changes.",
 "parameters": {"type": "object", "properties": {
  "patch": {"type": "string", "description": "The full patch, including Begin/End markers."}},
  "required": ["patch"]}}},

{"type": "function", "function": {"name": "BashOutput",
 "description": "New output (since your last check) + status of a background Bash job. A finished job reports its exit code and is then reaped. NORMALLY you don't call this proactively: the harness already notifies you when a background job finishes, so just end your turn after starting one and use BashOutput to COLLECT the output once you've been told it's done. The optional wait_seconds is a narrow escape hatch — only for a SHORT job whose result you need to make your very next move in THIS turn. Never use wait_seconds to babysit a long build/test or a dev server: end your turn instead and you'll be woken when it finishes (no time limit), which a blocking wait can't give you.",
 "parameters": {"type": "object", "properties": {
  "job_id": {"type": "number", "description": "The id from the Bash run_in_background start message."},
  "wait_seconds": {"type": "number", "description": "Optional (default 0 = return immediately — the normal case). Escape hatch only: block up to this many seconds (max 600) for a SHORT job you must consume this turn. Returns at the deadline with status + output so far if still running. Prefer ending your turn and being notified over waiting."}},
  "required": ["job_id"]}}},

{"type": "function", "function": {"name": "BashKill",
 "description": "Terminate a background Bash job's whole process tree (e.g. a dev server you started).",
 "parameters": {"type": "object", "properties": {
  "job_id": {"type": "number", "description": "The id from the Bash run_in_background start message."}},
  "required": ["job_id"]}}},

{"type": "function", "function": {"name": "CiWatch",
 "description": "After you push or merge, watch the commit's GitHub Actions (CI) run to completion — WITHOUT blocking. Finds the run for the commit (HEAD by default; retries a few seconds while GitHub registers it) and watches it as a BACKGROUND job, so you start it, end your turn, and get notified when CI finishes (exit 0 = passed) — then read the result with BashOutput and report. On failure, `gh run view <id> --log-failed` shows what broke. Use this instead of guessing whether CI passed or hand-rolling `gh run watch`. Requires the `gh` CLI; returns a note if no run exists yet (call again shortly).",
 "parameters": {"type": "object", "properties": {
  "commit": {"type": "string", "description": "Optional. The commit SHA (or ref) whose CI run to watch. Defaults to current HEAD — normally the commit you just pushed."}}}}},

{"type": "function", "function": {"name": "GitHubPrCreate",
 "description": "Create a GitHub pull request for the current repository using the authenticated `gh` CLI. Requires `gh` on PATH and `gh auth login`; blocked in plan/read-only mode and by non-Full agent postures because it mutates GitHub state.",
 "parameters": {"type": "object", "properties": {
  "title": {"type": "string", "description": "Pull request title. Required unless fill=true."},
  "body": {"type": "string", "description": "Pull request body/description. Required unless fill=true."},
  "base": {"type": "string", "description": "Optional base branch to merge into."},
  "head": {"type": "string", "description": "Optional head branch to merge from."},
  "draft": {"type": "boolean", "description": "Optional. Create as a draft pull request. Default false."},
  "fill": {"type": "boolean", "description": "Optional. Let gh fill title/body from commits. If false, provide title and body."}}}}},

{"type": "function", "function": {"name": "GitHubPrView",
 "description": "View a GitHub pull request using the authenticated `gh` CLI. Accepts a PR number, branch name, or URL and returns structured PR details.",
 "parameters": {"type": "object", "properties": {
  "selector": {"type": "string", "description": "Pull request number, branch name, or URL."},
  "number": {"type": "number", "description": "Alternative to selector for a pull request number."},
  "url": {"type": "string", "description": "Alternative to selector for a pull request URL."},
  "branch": {"type": "string", "description": "Alternative to selector for a branch name."}}}}},

{"type": "function", "function": {"name": "GitHubPrList",
 "description": "List GitHub pull requests for the current repository using the authenticated `gh` CLI. Supports state, limit, branch, and search filters.",
 "parameters": {"type": "object", "properties": {
  "state": {"type": "string", "enum": ["open", "closed", "merged", "all"], "description": "Optional. PR state filter. Default open."},
  "limit": {"type": "number", "description": "Optional. Max PRs to return (1-100). Default 30."},
  "base": {"type": "string", "description": "Optional base branch filter."},
  "head": {"type": "string", "description": "Optional head branch filter."},
  "search": {"type": "string", "description": "Optional GitHub search query, passed to `gh pr list --search`."}}}}},

{"type": "function", "function": {"name": "WebFetch",
 "description": "Fetch a web page (or raw URL) and return its readable text content. Use this to read documentation, articles, or any page you have a URL for. Returns text only (HTML is stripped); large pages spill to a run-local file with a short pointer (path, size, head/tail) instead of silent truncation.",
 "parameters": {"type": "object", "properties": {
  "url": {"type": "string", "description": "The http(s) URL to fetch."},
  "max_chars": {"type": "number", "description": "Optional. Max characters to return. Default 20000."}},
  "required": ["url"]}}},

{"type": "function", "function": {"name": "WebSearch",
 "description": "Search the web and return a ranked list of results (title, URL, snippet) so you can DISCOVER relevant pages. Use this when you don't already have a URL; then call WebFetch on the most promising result to read it. No API key required.",
 "parameters": {"type": "object", "properties": {
  "query": {"type": "string", "description": "The search query."},
  "max_results": {"type": "number", "description": "Optional. Number of results to return (1-20). Default 8."}},
  "required": ["query"]}}},

{"type": "function", "function": {"name": "Verify",
 "description": "Manage executable verification. Default mode:'run' executes a supplied command immediately (a diagnostic run that never changes the mission's gate), or runs existing checks when command is omitted, reporting PASS/FAIL. mode:'register' requires a nonempty command and a resolvable mission; it replaces the gate WITHOUT executing or recording passing evidence. When ready to finish, register a missing/replacement gate then call MissionComplete, which freshly executes current checks and enforces hooks. No immediately preceding Verify run is required; use run mode for optional intermediate diagnostics.",
 "parameters": {"type": "object", "properties": {
  "mission_id": {"type": "string", "description": "Optional explicit mission ID (or unique prefix). Invalid or ambiguous IDs fail without fallback. Omit to use the session's fresh claim. Run mode never changes a mission's gate; register mode replaces the resolved mission's gate."},
  "mode": {"type": "string", "enum": ["run", "register"], "default": "run", "description": "run (default) executes checks now. register only saves the gate; requires command and a resolvable mission, and does not prove acceptance."},
  "command": {"type": "string", "description": "Required in register mode, where it replaces the resolved mission's gate; optional in run mode, where it only runs and never changes the gate. Execution happens only in run mode or at MissionComplete. Omit in run mode to execute existing checks."}}}}}
])json";
}

std::string_view posix_sh_bash_description() {
  // Adjacent literals are joined with nothing between them, so a piece that ends between two words
  // keeps its trailing space; without it "heredocs " and "(`<<`)" would run together. The advice
  // on file tools, the `ctest -R` filter and the 120s default is a second, hand-kept copy of what
  // the `Bash` entry says, so a change to one needs the same change in the other. The bash-only
  // forms named here, such as arrays and `[[ ]]`, are listed because a POSIX sh need not accept
  // them, and a model used to bash would otherwise write them.
  return "Run a command via /bin/sh (this is POSIX sh, NOT bash \u2014 bash wasn't found). Pipelines, heredocs "
         "(`<<`), `&&`/`||` and single-quoted strings work, but bash-only syntax does not (arrays, `[[ ]]`, brace "
         "expansion like `{a,b}`, process substitution `<(...)`), and `rg` may be absent. For READING or SEARCHING "
         "files, always prefer the native Read, Grep, Glob, CodeSearch, RepoMap, and Symbols tools (CodeSearch for "
         "conceptual questions; Grep/Symbols for exact identifiers; RepoMap first to orient). Use this tool mainly "
         "for builds, tests, and git. `ctest -R` accepts only one test-name filter; for several tests use one "
         "shared substring or a regex alternation (e.g. `ctest --test-dir build -R 'catalogue|bridge'`), not "
         "multiple names. Default timeout 120s.";
}

}  // namespace vessarin::catalogue::schemas
