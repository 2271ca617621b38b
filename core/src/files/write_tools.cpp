// Write, Edit and MultiEdit. Each resolves the path inside the workspace,
// refuses the configuration files that grant power, computes the whole new
// text in memory, and only then checkpoints the old text and writes once, so
// a failed call leaves the file as it was.
#include <nlohmann/json.hpp>

#include <algorithm>

#include "files/confined_io.hpp"
#include "files/file_tools.hpp"
#include "tools/base/tool_args.hpp"

namespace vessarin::files {

namespace {

using tools::arg_file_path;
using tools::arg_is_true;
using tools::arg_string_any;

// Edit and the entries of MultiEdit both read their search text here, so the two tools accept the
// same argument names.
std::string read_old(const Json& obj) {
  return arg_string_any(obj, {"old_string", "old_str", "oldText", "old", "search"});
}
std::string read_new(const Json& obj) {
  return arg_string_any(obj, {"new_string", "new_str", "newText", "new", "replace", "replacement"});
}

// The resolved path, or the refusal the tool returns unchanged.
Result<stdfs::path> resolve_for_write(std::string_view tool, const agent::RunContext& ctx, const std::string& path) {
  auto resolved = workspace::resolve_workspace_path(ctx.workspace_root, path);
  if (!resolved) return resolved;
  // The check takes the resolved path, so what counts is where the write would land, not how the
  // path was spelled. The refusal still quotes the path as given.
  if (workspace::is_protected_config_path(workspace::canonical_root_or_normal(ctx.workspace_root), *resolved)) {
    return Error(ErrorKind::PermissionDenied, workspace::protected_config_refusal(tool, path));
  }
  return resolved;
}

}  // namespace

// Replaces the whole file, so unlike the edit tools it doesn't need the file to exist and doesn't
// read it first.
ToolOutput write_tool(const Json& args, const agent::RunContext& ctx) {
  const std::string path = arg_file_path(args);
  if (path.empty()) return ToolOutput::error(workspace::missing_file_path_error("Write", args));
  const std::string content = arg_string_any(args, {"content", "contents", "text", "file_text", "data", "body"});

  auto resolved = resolve_for_write("Write", ctx, path);
  if (!resolved) return ToolOutput::error(resolved.error().message);
  // Runs after the refusals above, so a rejected path leaves no new folders behind.
  if (auto st = create_dirs_no_links(resolved->parent_path()); !st) return ToolOutput::error(st.error().message);
  // Has to precede the write, which destroys the old text. It receives path as the caller spelled
  // it, and that spelling is what Restore later compares with.
  checkpoint_before_write(ctx, path, *resolved);
  if (auto st = write_file_no_links(*resolved, content); !st) return ToolOutput::error(st.error().message);
  return ToolOutput::success("Wrote " + std::to_string(content.size()) + " bytes to " + path + ".");
}

// Reads the file, computes the new text with apply_text_edit, saves a checkpoint, writes, and then
// reports a small diff. before is left untouched throughout, because the report needs the old size
// and the position of the match.
ToolOutput edit_tool(const Json& args, const agent::RunContext& ctx) {
  const std::string path = arg_file_path(args);
  if (path.empty()) return ToolOutput::error(workspace::missing_file_path_error("Edit", args));
  const std::string old_text = read_old(args);
  // An empty search text names no particular place to edit, so it is refused before the file is
  // opened.
  if (old_text.empty()) return ToolOutput::error("Edit: old_string cannot be empty");
  const std::string new_text = read_new(args);

  auto resolved = resolve_for_write("Edit", ctx, path);
  if (!resolved) return ToolOutput::error(resolved.error().message);
  auto before = read_text_no_links(*resolved);
  if (!before) return ToolOutput::error(before.error().message);

  auto edit = apply_text_edit(*before, old_text, new_text, arg_is_true(args, "replace_all"));
  if (!edit) return ToolOutput::error("Edit: " + edit.error().message + " (in " + path + ")");

  checkpoint_before_write(ctx, path, *resolved);
  if (auto st = write_file_no_links(*resolved, edit->text); !st) return ToolOutput::error(st.error().message);

  // The line counts describe one replacement, with the number of places given separately. Swapping
  // one line for two in four places reads "+2 -1, 4x".
  const auto inserted_lines = text_lines(edit->inserted);
  const auto old_lines = text_lines(old_text);
  std::string out = "Edited " + path + " (+" + std::to_string(inserted_lines.size()) + " -" +
                    std::to_string(old_lines.size()) +
                    (edit->count >= 2 ? ", " + std::to_string(edit->count) + "x" : std::string()) + ", " +
                    std::to_string(before->size()) + " -> " + std::to_string(edit->text.size()) + " bytes)\n";
  append_diff_lines(out, '-', old_lines);
  append_diff_lines(out, '+', inserted_lines);
  // The position is found by searching for old_text in the old file, which works only if it occurs
  // there literally. Without this condition find could return npos and the iterator arithmetic
  // below would run out of range.
  if (edit->exact) {
    const std::size_t first = before->find(old_text);
    const std::size_t start = static_cast<std::size_t>(std::count(before->begin(), before->begin() + first, '\n'));
    const std::size_t pieces = static_cast<std::size_t>(std::count(edit->inserted.begin(), edit->inserted.end(), '\n')) + 1;
    out += post_edit_context(edit->text, start, pieces);
  }
  return ToolOutput::success(std::move(out));
}

// Works on a copy in memory, edit by edit, and reaches the disk in a single write at the end.
ToolOutput multi_edit_tool(const Json& args, const agent::RunContext& ctx) {
  const std::string path = arg_file_path(args);
  if (path.empty()) return ToolOutput::error(workspace::missing_file_path_error("MultiEdit", args));

  // Stays null when args is not an object or has neither key; "changes" is looked at only when
  // "edits" is absent. Otherwise it points into args, so nothing is copied.
  const Json* edits = nullptr;
  if (args.is_object()) {
    auto it = args.find("edits");
    if (it == args.end()) it = args.find("changes");
    if (it != args.end()) edits = &*it;
  }
  if (!edits || !edits->is_array()) {
    return ToolOutput::error("MultiEdit: 'edits' must be an array of {old_string, new_string, replace_all?}");
  }
  if (edits->empty()) return ToolOutput::error("MultiEdit: 'edits' is empty \u2014 nothing to do.");

  auto resolved = resolve_for_write("MultiEdit", ctx, path);
  if (!resolved) return ToolOutput::error(resolved.error().message);
  auto before = read_text_no_links(*resolved);
  if (!before) return ToolOutput::error(before.error().message);

  // Every edit applies to the result of the one before; the file is only
  // written once all of them have succeeded.
  std::string working = *before;
  std::vector<EditPair> applied;
  for (std::size_t i = 0; i < edits->size(); ++i) {
    const Json& e = (*edits)[i];
    const std::string old_text = read_old(e);
    // Later edits can match text that earlier ones inserted: with a to b followed by b to c, a
    // file holding "a" ends as "c". The order of the array therefore matters.
    auto edit = apply_text_edit(working, old_text, read_new(e), arg_is_true(e, "replace_all"));
    if (!edit) {
      return ToolOutput::error("MultiEdit: edit #" + std::to_string(i + 1) + " failed: " + edit.error().message +
                               " (no change written to " + path + ").");
    }
    working = std::move(edit->text);
    // Keeps what was searched for and what went in, for the summary; the edit's full text has
    // already moved into working.
    applied.push_back({old_text, std::move(edit->inserted)});
  }

  // One checkpoint covers the whole call, so a single Restore undoes all its edits together.
  checkpoint_before_write(ctx, path, *resolved);
  if (auto st = write_file_no_links(*resolved, working); !st) return ToolOutput::error(st.error().message);
  return ToolOutput::success(multi_edit_summary(path, applied, before->size(), working.size()));
}

}  // namespace vessarin::files
