/*
 * Maps a file extension or language name to one of five servers through a constant table, looks
 * for that server's program on disk, and words the status line from the result.
 * language_server_for is the base: the installed check, the rows and the status summary go through
 * it, and their searches end in find_executable. Only ServerAvailability remembers an answer; the
 * other queries search the disk again. server_program_allowed stands apart, since it judges a path
 * that was already found and searches nothing.
 */
#include "lsp/servers.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include "platform/program_search.hpp"
#include "util/env.hpp"
#include "util/fs.hpp"
#include "util/text_case.hpp"

namespace vessarin::lsp {

namespace {

namespace stdfs = std::filesystem;

// The specs hold spans over these arrays, so they need static storage: a spec returned by value
// stays usable for the life of the program.
constexpr std::array<std::string_view, 1> kClangd{"clangd"};
constexpr std::array<std::string_view, 1> kRustAnalyzer{"rust-analyzer"};
constexpr std::array<std::string_view, 1> kTypescriptServer{"typescript-language-server"};
constexpr std::array<std::string_view, 1> kPyright{"pyright-langserver"};
constexpr std::array<std::string_view, 1> kGopls{"gopls"};
constexpr std::array<std::string_view, 1> kStdio{"--stdio"};

struct TableRow {
  std::span<const std::string_view> keys;
  LanguageServerSpec spec;
};

// Keys are written in lower case because the lookup lowers only the text it is asked for, not
// these.
constexpr std::array<std::string_view, 9> kCKeys{"c", "h", "cc", "hh", "cpp", "cxx", "hpp", "hxx", "c++"};
constexpr std::array<std::string_view, 2> kRustKeys{"rs", "rust"};
constexpr std::array<std::string_view, 6> kScriptKeys{"ts", "tsx", "js", "mjs", "cjs", "jsx"};
constexpr std::array<std::string_view, 2> kPythonKeys{"py", "python"};
constexpr std::array<std::string_view, 1> kGoKeys{"go"};

// The first row with the key wins, so a key belongs in one row. Each id is repeated in kRows and
// in lsp_enabled_for_language: a row added here alone would get no status summary, and one without
// a switch would read as "Off".
constexpr std::array<TableRow, 5> kTable{{
    {kCKeys, {"clangd", kClangd, {}, "install clangd (LLVM)"}},
    {kRustKeys, {"rust", kRustAnalyzer, {}, "rustup component add rust-analyzer"}},
    {kScriptKeys, {"typescript", kTypescriptServer, kStdio, "npm i -g typescript-language-server typescript"}},
    {kPythonKeys, {"python", kPyright, kStdio, "npm i -g pyright"}},
    {kGoKeys, {"go", kGopls, {}, "go install golang.org/x/tools/gopls@latest"}},
}};

// The display half of a server, listed in the order shown. The sample extension must be a key of
// kTable, because the install hint and the installed flag are looked up by it.
struct RowText {
  std::string_view id;
  std::string_view display_name;
  std::string_view sample_extension;
};

constexpr std::array<RowText, 5> kRows{{
    {"rust", "Rust", "rs"},
    {"typescript", "TypeScript / JavaScript", "ts"},
    {"python", "Python", "py"},
    {"go", "Go", "go"},
    {"clangd", "C / C++", "cpp"},
}};

constexpr std::string_view kInstalledHint =
    "Language servers give the editor completions, diagnostics, hover and signature help, go to definition, "
    "references, document and workspace symbols, rename, code actions and formatting. Semantic tokens and "
    "inlay hints are optional and switched off by default. Prettier formats a document only when it is selected as "
    "the formatter and is already installed.";

// Where the program search looks: PATH first, then the folders that the
// usual per-user installers (cargo, go install, pip and npm with a user
// prefix) put programs in.
std::vector<stdfs::path> search_folders() {
  std::vector<stdfs::path> folders;
  // This assignment replaces the whole list, so it has to come before the HOME folders are
  // appended. Without PATH the search still covers those folders.
  if (auto path = env::text("PATH")) folders = platform::search_path_folders(*path);
  if (auto home = env::non_empty("HOME")) {
    const stdfs::path base(*home);
    folders.push_back(base / ".cargo" / "bin");
    folders.push_back(base / "go" / "bin");
    folders.push_back(base / ".local" / "bin");
  }
  return folders;
}

}  // namespace

std::optional<LanguageServerSpec> language_server_for(std::string_view key) {
  const std::string lowered = text::to_lower_unicode(key);
  for (const TableRow& row : kTable) {
    if (std::find(row.keys.begin(), row.keys.end(), lowered) != row.keys.end()) return row.spec;
  }
  return std::nullopt;
}

std::optional<stdfs::path> find_executable(std::span<const std::string_view> names) {
  std::vector<std::string> owned(names.begin(), names.end());
  return platform::find_program_in(owned, search_folders());
}

bool language_server_installed(std::string_view key) {
  auto spec = language_server_for(key);
  // The first operand guards the dereference in the second: a key without a server reads as not
  // installed.
  return spec && find_executable(spec->commands).has_value();
}

std::vector<LanguageServerRow> language_server_rows() {
  std::vector<LanguageServerRow> rows;
  rows.reserve(kRows.size());
  for (const RowText& row : kRows) {
    // Looked up by the sample extension, not by the id: "clangd" is no key of the table, while
    // "cpp" leads to its row.
    auto spec = language_server_for(row.sample_extension);
    rows.push_back(LanguageServerRow{row.id, row.display_name, row.sample_extension,
                                     spec ? spec->install_hint : std::string_view(),
                                     language_server_installed(row.sample_extension)});
  }
  return rows;
}

bool lsp_enabled_for_language(const settings::EditorLspSettings& settings, std::string_view id) {
  if (id == "rust") return settings.rust;
  if (id == "typescript") return settings.typescript;
  if (id == "python") return settings.python;
  if (id == "go") return settings.go;
  if (id == "clangd") return settings.clangd;
  return false;
}

std::string language_server_hint(const LanguageServerRow& row, bool enabled) {
  // Tested before the installed flag, so a server that is switched off is described as disabled
  // even when its program is missing too.
  if (!enabled) return std::string(row.display_name) + " disabled in Settings \u2192 Editor.";
  if (row.installed) return std::string(kInstalledHint);
  return std::string(row.display_name) + " not on PATH. Install: " + std::string(row.install_hint);
}

std::optional<LspStatusSummary> lsp_status_summary(std::string_view extension,
                                                   const settings::EditorLspSettings& settings) {
  auto spec = language_server_for(extension);
  if (!spec) return std::nullopt;
  const std::vector<LanguageServerRow> rows = language_server_rows();
  // Matched by id because the extension asked for need not be the sample one: "hpp" gives the id
  // "clangd", whose row was built from "cpp".
  auto row = std::find_if(rows.begin(), rows.end(), [&](const LanguageServerRow& r) { return r.id == spec->id; });
  if (row == rows.end()) return std::nullopt;
  LspStatusSummary status;
  status.enabled = lsp_enabled_for_language(settings, row->id);
  status.installed = row->installed;
  if (!status.enabled) {
    status.summary = "Off";
  } else {
    status.summary = status.installed ? "Completions, diagnostics, navigation, format" : "Missing";
  }
  status.hint = language_server_hint(*row, status.enabled);
  return status;
}

bool server_program_allowed(const stdfs::path& program, const stdfs::path& workspace_folder,
                            bool allow_workspace_programs) {
  if (allow_workspace_programs) return true;
  // The error_code forms of canonical report a path that does not exist instead of throwing.
  std::error_code program_error;
  std::error_code folder_error;
  const stdfs::path real_program = stdfs::canonical(program, program_error);
  const stdfs::path real_folder = stdfs::canonical(workspace_folder, folder_error);
  // Catches a program outside the folder that links into it: with the folder /w, /opt/x linked to
  // /w/x is refused here. The reverse, /w/x linked to /opt/x, passes this test and is refused by
  // the last one. If either path fails to resolve, only the last test decides.
  if (!program_error && !folder_error && fs::path_within(real_folder, real_program)) return false;
  // The paths as given too: a program below a folder that cannot be resolved
  // (or reached through a link that resolves elsewhere) is still refused.
  return !fs::path_within(workspace_folder, program);
}

bool ServerAvailability::server_available(std::string_view extension, bool server_override_set) {
  // An answer given through the override is not stored, so the extension is still searched for
  // once the override is gone. An extension without a server falls through and is stored as false.
  if (server_override_set && language_server_for(extension)) return true;
  // The spelling is kept as asked, so "CPP" and "cpp" take two entries and two searches with the
  // same answer.
  const std::string key(extension);
  if (auto it = installed_.find(key); it != installed_.end()) return it->second;
  const bool installed = language_server_installed(extension);
  installed_.emplace(key, installed);
  return installed;
}

}  // namespace vessarin::lsp
