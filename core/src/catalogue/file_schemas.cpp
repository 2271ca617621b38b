// The file and search tools as the model sees them. Every text here is sent
// word for word; each number, default and rule must match the tool bodies.
#include "catalogue/builtin_schemas.hpp"

namespace vessarin::catalogue::schemas {

// Like the code tools' text, this is a view over static storage holding one JSON array, so callers
// may keep the view, and one malformed entry spoils every definition in it. Several facts are
// stated twice and have to change together: Read's 2000 lines stand in its description and under
// `limit`, its rule about a second `fresh` in the description and under `fresh`, and the
// `replace_all` default under both Edit and MultiEdit. The name `Restore` is also spelled out in
// both group tables of load_tools.cpp, which match tools by exact text.
std::string_view file_tool_schemas() {
  return R"json([
{"type": "function", "function": {"name": "Read",
 "description": "Read a file from the workspace. Returns up to 2000 lines starting at offset (default 1). Accepts a tool-result handle (trh_… or handle:trh_…) and resolves it to the spilled file; unknown/expired handle is an explicit error (not a workspace miss). If this run already read the same unchanged file range, Read may return a compact pointer instead of re-dumping content. To continue a long file, call Read again with the offset the previous result named — do not re-read the same offset. fresh=true is a one-shot escape hatch when an earlier dump was compacted away; a second fresh at the same offset is refused so the run cannot refill the window.",
 "parameters": {"type": "object", "properties": {
  "file_path": {"type": "string", "description": "Path relative to the workspace root or a tool-result handle (trh_… or handle:trh_…)."},
  "offset": {"type": "number", "description": "Optional. 1-indexed start line. Default 1."},
  "limit": {"type": "number", "description": "Optional. Max lines. Default 2000."},
  "fresh": {"type": "boolean", "description": "Optional. One-shot bypass of Read dedup when an earlier covering dump was compacted away. Do not pass fresh on every Read — a second fresh at the same offset is refused so the run cannot refill the window."}},
  "required": ["file_path"]}}},

{"type": "function", "function": {"name": "ReadExternal",
 "description": "Read one explicitly named file from another local project or folder as a read-only reference. Use an absolute local file path; this cannot write, list directories, follow network/UNC paths, or read secret-shaped credential files. The active workspace remains the only writable project.",
 "parameters": {"type": "object", "properties": {
  "file_path": {"type": "string", "description": "Absolute path to an existing local reference file outside (or inside) the workspace."},
  "offset": {"type": "number", "description": "Optional. 1-indexed start line. Default 1."},
  "limit": {"type": "number", "description": "Optional. Max lines, capped at 2000. Default 2000."}},
  "required": ["file_path"]}}},

{"type": "function", "function": {"name": "ExternalGlob",
 "description": "Discover files in an explicitly named related local project or folder. Use an absolute local directory and a glob, then pass one returned absolute file path to ReadExternal. This is read-only and does not grant write access outside the active workspace; network/UNC folders are refused.",
 "parameters": {"type": "object", "properties": {
  "pattern": {"type": "string", "description": "Glob pattern, e.g. docs/**/*.md or README*.md."},
  "path": {"type": "string", "description": "Absolute path of the related local project/folder."}},
  "required": ["pattern", "path"]}}},

{"type": "function", "function": {"name": "ReadImage",
 "description": "Load a workspace image file (PNG/JPEG/GIF/WebP) and attach it as ONE vision part on your NEXT turn so you can see it. Bound and resized like a composer attach. Use this to inspect screenshots, mockups, or other images already on disk. Refuse: not an image — use Read for text. Distinct from Screenshot (shows the operator the live screen) and ComputerControl (live screen for your own vision).",
 "parameters": {"type": "object", "properties": {
  "path": {"type": "string", "description": "Workspace-relative path to a PNG, JPEG, GIF, or WebP file."}},
  "required": ["path"]}}},

{"type": "function", "function": {"name": "Write",
 "description": "Create or overwrite a file with full content. Use Edit for partial changes.",
 "parameters": {"type": "object", "properties": {
  "file_path": {"type": "string", "description": "Path relative to the workspace root."},
  "content": {"type": "string", "description": "Full file contents."}},
  "required": ["file_path", "content"]}}},

{"type": "function", "function": {"name": "Edit",
 "description": "Replace a unique string in a file (fails if not found or non-unique unless replace_all).",
 "parameters": {"type": "object", "properties": {
  "file_path": {"type": "string"},
  "old_string": {"type": "string"},
  "new_string": {"type": "string"},
  "replace_all": {"type": "boolean", "description": "Optional. Replace every occurrence. Default false."}},
  "required": ["file_path", "old_string", "new_string"]}}},

{"type": "function", "function": {"name": "MultiEdit",
 "description": "Apply several find/replace edits to ONE file atomically (all-or-nothing): if any edit's old_string doesn't match, nothing is written. Edits apply in order — each sees the previous one's result — so this is the robust way to make multiple changes to a file in one call. Each edit is {old_string, new_string, replace_all?}; same matching rules as Edit.",
 "parameters": {"type": "object", "properties": {
  "file_path": {"type": "string", "description": "Path relative to the workspace root."},
  "edits": {"type": "array", "description": "Edits applied in order to the same file.",
   "items": {"type": "object", "properties": {
    "old_string": {"type": "string"},
    "new_string": {"type": "string"},
    "replace_all": {"type": "boolean", "description": "Optional. Replace every occurrence. Default false."}},
    "required": ["old_string", "new_string"]}}},
  "required": ["file_path", "edits"]}}},

{"type": "function", "function": {"name": "Restore",
 "description": "Undo an agent file change from an automatic checkpoint (one is taken before every Write/Edit/MultiEdit). No args: list recent checkpoints. With `path`: restore that file's latest snapshot. With `seq`: restore a specific checkpoint. The current content is checkpointed before restoring, so it's reversible.",
 "parameters": {"type": "object", "properties": {
  "path": {"type": "string", "description": "Workspace-relative file to roll back to its latest checkpoint."},
  "seq": {"type": "number", "description": "Restore this specific checkpoint number (from the list)."}}}}},

{"type": "function", "function": {"name": "Glob",
 "description": "List files matching a glob pattern (up to 200).",
 "parameters": {"type": "object", "properties": {
  "pattern": {"type": "string", "description": "e.g. src/**/*.rs"},
  "path": {"type": "string", "description": "Optional. Dir relative to root."}},
  "required": ["pattern"]}}},

{"type": "function", "function": {"name": "Grep",
 "description": "Search file contents by regex (up to 100 matches). Accepts a tool-result handle in the `path` arg (or handle:trh_…) and resolves it without dumping the full payload. Unknown/expired handle is an explicit error.",
 "parameters": {"type": "object", "properties": {
  "pattern": {"type": "string"},
  "path": {"type": "string", "description": "Optional. Directory, glob, or tool-result handle."},
  "glob": {"type": "string"},
  "output_mode": {"type": "string", "description": "content | files_with_matches | count"}},
  "required": ["pattern"]}}}
])json";
}

}  // namespace vessarin::catalogue::schemas
