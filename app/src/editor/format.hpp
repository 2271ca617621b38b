// Formatting the shown document and the steps of a save. A document is
// formatted by its language server (a formatting request whose reply comes
// back in a later frame) or by Prettier, run as a child process on the
// blocking pool with the document text on its input; neither ever waits on
// the UI thread. Ctrl+S starts a `SaveSequence` for the tab it was pressed
// on: organize imports, format, then save, each step given up once the
// sequence is 8 s old so that a slow or absent formatter never keeps a file
// from being saved. Edits come back as text edits and are applied as one
// undo step, only at the document version they were computed for.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "editor/base/document.hpp"
#include "editor/lsp/lsp_client.hpp"
#include "lsp/records.hpp"
#include "lsp/workspace_edit.hpp"
#include "settings/settings.hpp"
#include "util/cancel.hpp"

namespace vessarin::editor {

namespace stdfs = std::filesystem;

// A save waits at most this long for the steps before it.
inline constexpr std::int64_t kSaveStepLimitMs = 8000;
// Prettier is stopped (its whole process group) after this long.
inline constexpr std::chrono::milliseconds kPrettierLimit{8000};
// Prettier's output beyond this is not kept and the run counts as failed.
inline constexpr std::size_t kPrettierMaxOutput = 32u << 20;

// The formatting choices of the settings, as a save sequence keeps them.
struct FormatOptions {
  settings::EditorFormatter formatter = settings::EditorFormatter::LanguageServer;
  std::uint32_t tab_size = 4;
  bool insert_spaces = true;
};
FormatOptions format_options(const settings::EditorSettings& settings);

// The tab size a server is asked for: the indent width within 1..8, 0
// counting as 1.
std::uint32_t format_tab_size(std::uint8_t indent_width);

// The line of `offset` (clamped to the text) and the UTF-16 units from that
// line's start to it.
std::pair<std::uint32_t, std::uint32_t> char_index_to_lsp_position(const EditorDocument& document,
                                                                   std::size_t offset);

// The first selection as a range, smaller offset first; none when empty.
std::optional<std::pair<std::size_t, std::size_t>> first_selection_range(const ViewSelections& selections);

enum class SaveStep : std::uint8_t { OrganizeImports = 0, Format = 1, Save = 2 };

// A save in progress. It belongs to the tab it was asked on (by path), not to
// whichever tab is active when a reply or the limit arrives.
struct SaveSequence {
  stdfs::path path;
  std::vector<SaveStep> steps;
  std::size_t position = 0;
  std::int64_t started_ms = 0;
  bool force = false;
  FormatOptions options;
};

// The steps of a save by the settings: organize imports and format when
// asked for, then the save itself.
std::vector<SaveStep> save_steps(const settings::EditorSettings& settings);

// A formatting request in flight: its identity, the character range asked
// for (none: the whole document) and whether a save sequence waits on it.
struct PendingFormat {
  LspPendingRequest request;
  std::optional<std::pair<std::size_t, std::size_t>> range;
  bool continue_save = false;
};

enum class FormatApplied : std::uint8_t { Applied, Stale };
using FormatEditOutcome = std::variant<FormatApplied, lsp::WorkspaceEditError>;

// A formatter's edits on `document`: stale when the document moved past the
// version they were made for; with a range, every edit must lie inside it
// (an edit outside is refused as overlapping); otherwise all of them as one
// undo step that restores `before`. Nothing is applied partly.
FormatEditOutcome apply_format_edits(EditorDocument& document, SelectionSnapshot before, std::int32_t version_now,
                                     std::int32_t request_version, std::span<const lsp::LspTextEdit> edits,
                                     std::optional<std::pair<std::size_t, std::size_t>> range);

// Where Prettier is taken from: the workspace's node_modules/.bin copy when
// the operator allows workspace programs, else the program search on PATH.
std::optional<stdfs::path> find_prettier(const std::optional<stdfs::path>& workspace_root,
                                         bool allow_workspace_programs);

// One Prettier run: the formatted text, or the failure's text for the
// operator ("prettier timed out", "prettier exited 2: ...").
struct PrettierOutcome {
  std::optional<std::string> output;
  std::string error;
};

// Runs `program --stdin-filepath file` with `text` on its input, both output
// pipes read while it runs; blocking, for the blocking pool. A raised `stop`
// ends it (its whole process group) like the limit does.
PrettierOutcome run_prettier(const stdfs::path& program, const stdfs::path& file, std::string text,
                             std::chrono::milliseconds limit, std::size_t max_output, const CancelFlag& stop);

}  // namespace vessarin::editor
