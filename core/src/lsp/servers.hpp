// The language servers the editor knows (five, in a static table), the search
// for their programs on this machine, the status line of a file type, and the
// rule that decides whether a found program may be started. Everything here
// is synchronous and keeps no state, except ServerAvailability's cache.
//
// What the area holds (core/ARCHITECTURE.md points here):
// The language server client, no UI: the result records (`records.hpp`) and their lenient readers
// (`readers.hpp`: every shape the protocol allows, unreadable entries dropped, lists capped at 200, never an
// exception); this five-server table with the program search (platform/program_search.hpp), the status texts, the
// workspace-program rule and the per-extension availability cache; the initialize parameters (`initialize.hpp`);
// the worker's messages (`messages.hpp`: `LspCommand`, `ServerMessage` and `ServerExited` with their generation,
// `LspEvent`); the wire format (`framing.hpp`: `lsp_frame`, `LspFrameReader`, bodies above 64 MiB never allocated);
// one server process (`server_process.hpp`: `spawn_language_server`, its reader thread "lsp-read-<id>", writes
// given up after 10 s without progress, `respawn_parked_server`); what a server's messages do
// (`server_messages.hpp`: `handle_server_message`); each request command's method and parameters, the
// cancellation of superseded requests and the expiry of late ones (`requests.hpp`); and the worker that owns
// every server on its thread "editor-lsp" (`worker.hpp`: `LspWorker`, `run_lsp_worker`, `LspWorkerThread`): document
// sync, start on demand, restart after a death, parking after 600 s idle, and a key that keeps dying held back
// 1 s doubling to 60 s.
// Also: a server's workspace edit with its checked paths, plan and disk steps undone on failure
// (`workspace_edit.hpp`), server bodies parsed where they lie (`body_parser.hpp`), and one range change per edit
// (`text_change.hpp`).
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "settings/settings.hpp"

namespace vessarin::lsp {

// One row of the table; every text is static.
struct LanguageServerSpec {
  std::string_view id;  // "rust", "typescript", "python", "go" or "clangd"
  std::span<const std::string_view> commands;  // program names to look for
  std::span<const std::string_view> args;
  std::string_view install_hint;
};

// The server of a file extension (without the dot) or of the names "rust" and
// "python", after lower-casing the key; nothing for every other key.
std::optional<LanguageServerSpec> language_server_for(std::string_view key);

// The program search: for each name in turn, the folders of PATH, then (when
// HOME is set) $HOME/.cargo/bin, $HOME/go/bin and $HOME/.local/bin; the first
// executable regular file wins.
std::optional<std::filesystem::path> find_executable(std::span<const std::string_view> names);

// Whether the key has a server and its program is found.
bool language_server_installed(std::string_view key);

// One server as the settings and the status line show it.
struct LanguageServerRow {
  std::string_view id;
  std::string_view display_name;
  std::string_view sample_extension;
  std::string_view install_hint;
  bool installed = false;
};

// The five servers in their fixed order (Rust, TypeScript / JavaScript,
// Python, Go, C / C++), each `installed` searched for anew on every call.
std::vector<LanguageServerRow> language_server_rows();

// The settings switch named by a server id; false for any other id.
bool lsp_enabled_for_language(const settings::EditorLspSettings& settings, std::string_view id);

// What the status line says of a file type's server.
struct LspStatusSummary {
  std::string summary;  // "Completions, diagnostics, navigation, format", "Missing" or "Off"
  std::string hint;
  bool installed = false;
  bool enabled = false;
};

// The status of the server for a file extension; nothing when it has none.
// It searches for all five programs on every call: a caller that asks every
// frame keeps the answer a while itself.
std::optional<LspStatusSummary> lsp_status_summary(std::string_view extension,
                                                   const settings::EditorLspSettings& settings);

// The longer text under the status: disabled in settings, what the servers
// give the editor, or how to install the missing program.
std::string language_server_hint(const LanguageServerRow& row, bool enabled);

// Whether a resolved server or formatter program may be started: a program
// inside the workspace folder (a checked-out repository could ship one) runs
// only when the operator allows workspace programs. Both the resolved forms
// (links followed) and the paths as given are compared, whole components.
bool server_program_allowed(const std::filesystem::path& program, const std::filesystem::path& workspace_folder,
                            bool allow_workspace_programs);

// Whether the view should use a language server for a file extension, asked
// every frame: each extension's program search runs once for the life of this
// object, so a server installed later is seen by a new one only.
class ServerAvailability {
 public:
  // `server_override_set`: the operator named a server program of their own,
  // so any extension with a row counts as served without a search.
  bool server_available(std::string_view extension, bool server_override_set);

 private:
  std::unordered_map<std::string, bool> installed_;  // by the extension as asked
};

}  // namespace vessarin::lsp
