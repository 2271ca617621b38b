// Where Vessarin keeps its files: the per-user folders (XDG) and every fixed
// path under a workspace's ".vessarin" folder. One place, so no module spells
// a path of another.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vessarin::platform {

namespace stdfs = std::filesystem;

inline constexpr const char* kAppName = "vessarin";
inline constexpr const char* kProjectFolder = ".vessarin";
inline constexpr const char* kTeamBrainFolder = ".vessarin-team";

// $XDG_CONFIG_HOME/vessarin (default ~/.config/vessarin).
stdfs::path user_config_dir();
// $XDG_DATA_HOME/vessarin (default ~/.local/share/vessarin).
stdfs::path user_data_dir();
// $XDG_CACHE_HOME/vessarin (default ~/.cache/vessarin).
stdfs::path user_cache_dir();
// The operator's home folder ($HOME, else the passwd entry).
stdfs::path home_dir();
// The folder an XDG base variable ("XDG_CONFIG_HOME", ...) names. It counts
// only when it holds an absolute path: unset, empty and relative values give
// nullopt, and the caller's default applies.
std::optional<stdfs::path> xdg_base_from_env(const char* variable);

// Fixed paths under one workspace. `root` is the workspace root.
struct WorkspacePaths {
  stdfs::path root;

  stdfs::path dot() const { return root / kProjectFolder; }
  stdfs::path team_brain() const { return root / kTeamBrainFolder; }
  stdfs::path logs() const { return dot() / "logs"; }
  stdfs::path agent_log() const { return logs() / "agent.log"; }
  stdfs::path cache() const { return dot() / "cache"; }
  stdfs::path tool_results() const { return cache() / "tool-results"; }
  stdfs::path repo_index_cache() const { return cache() / "repo-index"; }
  stdfs::path sessions() const { return dot() / "sessions"; }
  stdfs::path checkpoints() const { return dot() / "checkpoints"; }
  stdfs::path agent_dir() const { return dot() / "agent"; }
  stdfs::path hooks_json() const { return dot() / "hooks.json"; }
  stdfs::path mcp_json() const { return dot() / "mcp.json"; }
  stdfs::path perf() const { return dot() / "perf"; }
  stdfs::path runs_jsonl() const { return perf() / "runs.jsonl"; }
  stdfs::path session_lock() const { return dot() / "session.lock"; }
  stdfs::path brain_write_lock() const { return dot() / "brain.write.lock"; }
  stdfs::path terminal_sessions() const { return dot() / "terminal-sessions.json"; }
  stdfs::path prompt_drafts() const { return dot() / "prompt-drafts.json"; }
  stdfs::path workspace_ui() const { return dot() / "workspace-ui.json"; }
  // The editor's copies of unsaved text, one file per document.
  stdfs::path editor_recovery() const { return dot() / "editor-recovery"; }
  stdfs::path sandbox_tmp() const { return dot() / "sandbox-tmp"; }
  stdfs::path skills() const { return dot() / "skills"; }
  stdfs::path extensions() const { return dot() / "extensions"; }
  // The brain folder and its fixed entries (the brain layout owns the folder).
  stdfs::path brain() const { return dot() / "brain"; }
  stdfs::path memories_json() const { return brain() / "memories.json"; }
  // Where the memory store lived before the brain folder; read while the store is missing.
  stdfs::path legacy_memories_json() const { return dot() / "project-memories.json"; }
  stdfs::path legacy_memories_migrated() const { return dot() / "project-memories.json.migrated"; }
  // Derived data that can be rebuilt (never committed, never bundled).
  stdfs::path brain_index() const { return brain() / ".index"; }
  stdfs::path memory_recall_stamp() const { return brain_index() / "recall-stamp.json"; }
  stdfs::path brain_toml() const { return brain() / "brain.toml"; }
  stdfs::path brain_gitignore() const { return brain() / ".gitignore"; }
  stdfs::path restart_handoff() const { return brain() / "restart-handoff.md"; }
  stdfs::path project_mcp_json() const { return root / ".mcp.json"; }
};

}  // namespace vessarin::platform
