// The automatic type-check at the end of a run that edited files: the
// project's own checker (chosen by the first marker file in the workspace
// root) runs once, and a failure becomes a report the model is asked to fix.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/cancel.hpp"

namespace vessarin::shell {

struct AutoDiagnosticCheck {
  std::string_view marker;   // a file or folder directly in the workspace root
  std::string_view command;  // run through the verification shell
  std::span<const std::string_view> extensions;  // lower-case, with the dot
};

inline constexpr std::array<std::string_view, 1> kRustExtensions{".rs"};
inline constexpr std::array<std::string_view, 4> kTypeScriptExtensions{".ts", ".tsx", ".mts", ".cts"};
inline constexpr std::array<std::string_view, 1> kGoExtensions{".go"};
inline constexpr std::array<std::string_view, 1> kPythonExtensions{".py"};

// Debian ships no `python` command, only `python3`: the Python rows call it
// by that name so a Python project's check runs instead of failing to start.
inline constexpr std::array<AutoDiagnosticCheck, 5> AUTO_DIAGNOSTIC_CHECKS{{
    {"Cargo.toml", "cargo check --workspace --message-format=short --quiet", kRustExtensions},
    {"tsconfig.json", "npx --no-install tsc --noEmit", kTypeScriptExtensions},
    {"go.mod", "go build ./...", kGoExtensions},
    {"pyproject.toml", "python3 -m compileall -q .", kPythonExtensions},
    {"setup.py", "python3 -m compileall -q .", kPythonExtensions},
}};

// The first row whose marker exists in `workspace_root`; none without one.
const AutoDiagnosticCheck* auto_diagnostic_check_for(const std::filesystem::path& workspace_root);

// The row's check is due: some edited path ends (ASCII case ignored) with
// one of its extensions.
bool auto_diagnostic_check_due(const AutoDiagnosticCheck& check, const std::vector<std::string>& edited_files);

// Runs at most one check (180 s limit, Advisory sandbox, the run's stop
// flag) and gives the failure report to feed back; nothing when no check was
// due, the check passed, or the stop flag ended it (a stopped run gets no
// report to fix).
std::optional<std::string> auto_diagnostics_report(const std::filesystem::path& workspace_root,
                                                   const std::vector<std::string>& edited_files,
                                                   const std::optional<CancelFlag>& stop = std::nullopt);

}  // namespace vessarin::shell
