// An extension's manifest, extension.json: what the extension contributes
// to the window and the agents (views, commands, agent tools, at most one
// status-bar item). It holds no code.
//
// The reader is the strict mode of the JSON reader (util/json_strict.hpp),
// the same rules at every level: keys matched exactly, undeclared ones
// skipped with their value, a declared key given twice refused ("duplicate
// field `id`"), a required one missing refused ("missing field `title`"),
// only the declared JSON type accepted (null only where a field says so).
// Every record may also be written as an array of its values in declaration
// order, except a `blocks` entry and a table row. One refusal anywhere
// refuses the whole manifest with one line ending " at line {} column {}";
// nothing of it is kept.
//
// What the area holds (core/ARCHITECTURE.md points here): `manifest.hpp`
// (this file: `Manifest` and its command, tool and status-bar records,
// `parse_manifest`); `view_records.hpp` (`ViewContribution`, `ViewPlacement`,
// `ViewBlock` and the records of its eight kinds, `McpBinding`,
// `McpResultMap`, `ViewRefresh`); `ext_action.hpp` (`ExtAction`, the seven
// actions); `live_sources.hpp` (the workbench facts views read and the
// source names over them); `view_data.hpp` (widget data: cache keys, MCP
// results as items, placeholders, list items, table rows, form values).
// Also finding and loading them (`loader.hpp`: `load_extensions_in`, `scan_extension_roots` merging the per-user
// and project roots by id, `extension_enabled`, `load_extension_agent_tools`, `mcp_tool_name`, the Panel and Dock
// view collectors), folders, slugs, the starter and the Hello and Pulse samples (`folders.hpp`, embedded from
// extensions/samples/), and share packs through libzip with the limits held on the bytes read (`share_pack.hpp`).
// The engine's `FolderExtensionHost` (engine/extension_host.hpp) serves ExtCreate, ExtInstall and the `ext__` tools
// over them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extensions/ext_action.hpp"
#include "extensions/view_records.hpp"
#include "util/result.hpp"

namespace vessarin::extensions {

// An entry of the window's command list.
struct CommandContribution {
  std::string title;
  std::string category;
  ExtAction action;
};

// A tool offered to agents; only a "run-command" or "invoke-mcp" action
// with its names filled makes it callable, the rest are read and ignored.
struct ToolContribution {
  std::string name;
  std::string description;
  ExtAction action;
};

// Shown only when `text`, `icon` or `source` is not blank; without an
// action a click opens the extension's first view.
struct StatusBarContribution {
  std::string text;
  std::string icon;
  std::string source;
  std::string tone_source;
  std::optional<ExtAction> action;
};

// `id` and `name` must be present (the loader refuses them blank); the
// version, description and author are descriptive only.
struct Manifest {
  std::string id;
  std::string name;
  std::string version;
  std::string description;
  std::string author;
  std::vector<CommandContribution> commands;
  std::vector<ViewContribution> views;
  std::optional<StatusBarContribution> status_bar;  // null and absent alike: none
  std::vector<ToolContribution> tools;
};

// The manifest in the bytes of one extension.json, or the reader's message
// (InvalidData), which the loader prefixes.
Result<Manifest> parse_manifest(std::string_view bytes);

}  // namespace vessarin::extensions
