#include "app_start/migration.hpp"

#include <fstream>
#include <system_error>

namespace vessarin::app_start {

namespace {

// Same folder? Canonical forms when both resolve, else the paths as given.
bool same_folder(const stdfs::path& a, const stdfs::path& b) {
  std::error_code ea, eb;
  stdfs::path ca = stdfs::canonical(a, ea);
  stdfs::path cb = stdfs::canonical(b, eb);
  if (!ea && !eb) return ca == cb;
  return a.lexically_normal() == b.lexically_normal();
}

void copy_pair(const stdfs::path& former, const stdfs::path& current, MigrationReport& report) {
  std::error_code ec;
  if (!stdfs::is_directory(former, ec)) return;
  if (same_folder(former, current)) return;
  CopyCounters counters;
  Status s = copy_dir_missing(former, current, counters);
  report.copied += counters.copied;
  report.skipped += counters.skipped;
  // A folder-level error ends the work on this pair quietly: the operator's
  // start must not fail over an old folder, and nothing is lost by stopping.
  if (!s.ok()) return;
  for (const auto& src : report.sources) {
    if (src == former) return;
  }
  report.sources.push_back(former);
}

// Debug-style quoting of a path: double quotes, backslashes and quotes escaped.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace

MigrationReport startup_migration(const std::optional<UserFolders>& current,
                                  const std::vector<std::optional<UserFolders>>& former) {
  MigrationReport report;
  if (!current) return report;
  const stdfs::path marker = current->config / kMigrationMarker;
  std::error_code ec;
  const auto marker_status = stdfs::status(marker, ec);
  if (!ec && stdfs::exists(marker_status)) return report;  // the copy ran before

  report.ran = true;
  for (const auto& f : former) {
    if (!f) continue;
    copy_pair(f->config, current->config, report);
    copy_pair(f->data, current->data, report);
  }
  // Folder and marker errors are ignored: without a marker the copy simply
  // runs again next time and, never overwriting, only fills in what is missing.
  stdfs::create_directories(current->config, ec);
  std::ofstream(marker, std::ios::binary | std::ios::trunc).close();
  return report;
}

MigrationReport startup_migration() {
  std::vector<std::optional<UserFolders>> former;
  for (const auto& id : former_identities()) former.push_back(former_user_folders(id));
  return startup_migration(current_user_folders(), former);
}

std::string migration_message(const MigrationReport& report) {
  if (report.copied == 0 && report.skipped == 0) return "";
  std::string list = "[";
  for (std::size_t i = 0; i < report.sources.size(); ++i) {
    if (i) list += ", ";
    list += quoted(report.sources[i].string());
  }
  list += "]";
  return "[vessarin] migrated " + std::to_string(report.copied) +
         " file(s) from the previous Vessarin config (" + std::to_string(report.skipped) +
         " already present); originals left untouched at " + list;
}

}  // namespace vessarin::app_start
