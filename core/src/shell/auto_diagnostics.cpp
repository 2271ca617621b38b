/*
 * Matches the workspace root against the marker table, and runs the matched row's command only if
 * an edited path has one of its extensions; a run that did not pass becomes report text.
 */
#include "shell/auto_diagnostics.hpp"

#include <system_error>

#include "shell/verify.hpp"
#include "util/text.hpp"

namespace vessarin::shell {

// The result points into the constexpr table, so it stays valid for the whole program and is not
// the caller's to free.
const AutoDiagnosticCheck* auto_diagnostic_check_for(const std::filesystem::path& workspace_root) {
  for (const AutoDiagnosticCheck& check : AUTO_DIAGNOSTIC_CHECKS) {
    // With the error code, a root that cannot be examined counts as having no marker instead of
    // throwing.
    std::error_code ec;
    // A file or a folder decides alike (a marker folder still names the
    // project's tool).
    if (std::filesystem::exists(workspace_root / std::string(check.marker), ec)) return &check;
  }
  return nullptr;
}

bool auto_diagnostic_check_due(const AutoDiagnosticCheck& check, const std::vector<std::string>& edited_files) {
  for (const std::string& path : edited_files) {
    // "App.TSX" becomes "app.tsx", which misses ".ts" but matches ".tsx".
    const std::string lower = text::to_lower_ascii(path);
    for (std::string_view extension : check.extensions) {
      if (lower.ends_with(extension)) return true;
    }
  }
  return false;
}

std::optional<std::string> auto_diagnostics_report(const std::filesystem::path& workspace_root,
                                                   const std::vector<std::string>& edited_files,
                                                   const std::optional<CancelFlag>& stop) {
  const AutoDiagnosticCheck* check = auto_diagnostic_check_for(workspace_root);
  // Only the first matching row counts: with both Cargo.toml and pyproject.toml present, edits to
  // .py files alone run nothing.
  if (check == nullptr || !auto_diagnostic_check_due(*check, edited_files)) return std::nullopt;
  const VerifyCommandResult result = run_verify_command(workspace_root, check->command, kDiagnosticsTimeLimitMs,
                                                        SandboxMode::Advisory, SandboxWrapper{}, stop);
  if (result.passed) return std::nullopt;
  // Asked after the run because the flag may rise during it; even a genuine failure is then
  // dropped.
  if (stop && stop->is_cancelled()) return std::nullopt;
  return format_verify_report(check->command, result);
}

}  // namespace vessarin::shell
