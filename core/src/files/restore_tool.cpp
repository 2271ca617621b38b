// Restore: lists the session's recent checkpoints, or writes one back (by
// number, or the newest one of a path spelled exactly as the writing tool
// received it).
#include <nlohmann/json.hpp>

#include "files/file_tools.hpp"
#include "tools/base/tool_args.hpp"

namespace vessarin::files {

// The arguments pick one of three ways: a positive seq wins over a path, a path is used only
// without one, and with neither the recent entries are listed.
ToolOutput restore_tool(const Json& args, const agent::RunContext& ctx) {
  const std::string scope = checkpoint_scope(ctx.session_id);
  const auto entries = read_checkpoint_index(ctx.workspace_root, scope);
  if (entries.empty()) {
    return ToolOutput::success(
        "No checkpoints yet. One is taken automatically before each Write/Edit/MultiEdit; Restore can then roll a "
        "file back.");
  }
  const std::int64_t seq = tools::arg_i64(args, "seq", 0);
  const std::string path = tools::arg_file_path(args);

  // Points into entries, which must stay alive and unchanged until the restore below has read the
  // number.
  const CheckpointEntry* chosen = nullptr;
  // Zero and negative numbers count as not given, which also keeps the cast to unsigned below from
  // turning a negative into a huge number.
  if (seq > 0) {
    for (const auto& e : entries) {
      if (e.seq == static_cast<std::uint64_t>(seq)) {
        chosen = &e;
        break;
      }
    }
    if (!chosen) return ToolOutput::error("Restore: no checkpoint #" + std::to_string(seq) + ".");
  } else if (!path.empty()) {
    // The index runs from oldest to newest, so the search starts at the back to find the latest
    // copy.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      if (it->path == path) {
        chosen = &*it;
        break;
      }
    }
    if (!chosen) return ToolOutput::error("Restore: no checkpoint recorded for " + path + ".");
  } else {
    std::string out = "Recent checkpoints (oldest first) \u2014 restore with {path} or {seq}:\n";
    // Lists the last 20: with 25 entries it starts at index 5. The size test prevents an unsigned
    // wrap for shorter lists.
    const std::size_t first = entries.size() > 20 ? entries.size() - 20 : 0;
    for (std::size_t i = first; i < entries.size(); ++i) {
      out += "  #" + std::to_string(entries[i].seq) + " " + entries[i].path + " (" + entries[i].at + ")\n";
    }
    return ToolOutput::success(std::move(out));
  }

  auto restored = restore_checkpoint(ctx.workspace_root, scope, chosen->seq);
  if (!restored) return ToolOutput::error("Restore: " + restored.error().message);
  return ToolOutput::success(*restored + " The pre-restore content was checkpointed too, so this is reversible.");
}

}  // namespace vessarin::files
