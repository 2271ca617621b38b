/*
 * Writes settings, themes, personas and brain folders into a bundle folder with a manifest, and
 * restores them from one. An export copies each part that exists, records it in the manifest and
 * writes that file last. A restore has two steps: read_backup_manifest validates the manifest and
 * the bundle's layout, then run_backup_import checks the layout again, checks every destination it
 * will copy a folder to, and only then writes. Both runs stop at the first error and return it;
 * what was written before stays. Slugs tie the two together, as they name the project folders
 * inside the bundle.
 */
#include "backup/backup.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <system_error>

#include "brain/base/write_lock.hpp"
#include "platform/paths.hpp"
#include "util/fs.hpp"

namespace vessarin::backup {

namespace {

// A manifest larger than this is not one this program wrote.
constexpr std::size_t kManifestMaxBytes = 64u << 20;

// Keeps the system's error number beside the text, so a caller can tell causes apart without
// parsing the message.
Error io_error(const stdfs::path& path, const std::error_code& ec) {
  return Error(ErrorKind::Io, path.string() + ": " + ec.message(), ec.value());
}

// Makes missing parents too; a folder that already exists is a success, so callers need not look
// first.
Status make_dirs(const stdfs::path& dir) {
  std::error_code ec;
  stdfs::create_directories(dir, ec);
  if (ec) return io_error(dir, ec);
  return {};
}

// Follows links, unlike is_bundle_folder: it is asked about the export's own sources, where a
// linked folder counts as a folder. An error reads as false.
bool is_folder(const stdfs::path& path) {
  std::error_code ec;
  return stdfs::is_directory(path, ec);
}

// What lstat finds at a place, links never followed.
enum class Found { Missing, Link, Folder, File, Other };
// A link is reported as Link whatever it points to, even when its target is gone. Missing covers
// every failure of lstat.
Found found_at(const stdfs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return Found::Missing;
  if (S_ISLNK(st.st_mode)) return Found::Link;
  if (S_ISDIR(st.st_mode)) return Found::Folder;
  return S_ISREG(st.st_mode) ? Found::File : Found::Other;
}

// A folder of the bundle as the restore reads it: present only when it is
// a real folder (the shape check has refused a link or anything else).
bool is_bundle_folder(const stdfs::path& path) { return found_at(path) == Found::Folder; }

// One file copied over `to` (its folder made first). Written beside it and
// renamed into place, so a reader of `to` sees the old bytes or the new ones.
Status copy_file_over(const stdfs::path& from, const stdfs::path& to) {
  if (auto st = make_dirs(to.parent_path()); !st) return st;
  auto bytes = fs::read_file(from);
  if (!bytes) return bytes.error();
  return fs::write_file_atomic(to, *bytes);
}

// A file of the bundle over `to`: never read through a link at `from`.
Status restore_file_over(const stdfs::path& from, const stdfs::path& to) {
  if (auto st = make_dirs(to.parent_path()); !st) return st;
  return brain::replace_with_copy(from, to);
}

// Formats in the machine's time zone. strftime returns 0 when the text does not fit, which would
// give an empty string; the two formats used here need 15 and 16 characters of the 64.
std::string local_time(std::time_t t, const char* format) {
  std::tm tm{};
  ::localtime_r(&t, &tm);
  std::array<char, 64> buffer{};
  const std::size_t n = std::strftime(buffer.data(), buffer.size(), format, &tm);
  return std::string(buffer.data(), n);
}

// Compares plain ASCII ranges, so the result does not depend on the locale. Each byte of a
// non-ASCII letter fails, and a two-byte "é" becomes two dashes in project_slug.
bool is_slug_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A slug for a message: control bytes shown as '?'.
std::string shown(std::string_view slug) {
  std::string out(slug);
  for (char& c : out) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative, pass the test
    // and turn UTF-8 text into question marks.
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  }
  return out;
}

}  // namespace

stdfs::path brain_folder_of(const stdfs::path& root) { return platform::WorkspacePaths{root}.brain(); }

// True for a link even when its target is gone, since lstat does not follow it; an empty path is
// never there.
bool path_exists(const stdfs::path& path) {
  struct stat st {};
  return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

// Makes a folder name from a project's name, unique among `taken`. "My App!" becomes "My-App-"
// and, with the outer dashes cut, "My-App". Dashes inside are kept as they fall, so "a  b" gives
// "a--b".
std::string project_slug(std::string_view name, const std::vector<std::string>& taken) {
  std::string base;
  base.reserve(name.size());
  for (char c : name) base.push_back(is_slug_char(static_cast<unsigned char>(c)) ? c : '-');
  const auto first = base.find_first_not_of('-');
  // Nothing but dashes is left of a name such as "***" or an empty one, so a fixed word stands in.
  if (first == std::string::npos) {
    base = "project";
  } else {
    base = base.substr(first, base.find_last_not_of('-') - first + 1);
  }
  auto is_taken = [&](const std::string& s) { return std::find(taken.begin(), taken.end(), s) != taken.end(); };
  if (!is_taken(base)) return base;
  // Numbering starts at 2, as the plain name counts as the first: with "app" and "app-2" taken,
  // the result is "app-3". `taken` is finite, so the loop ends.
  for (std::uint64_t n = 2;; ++n) {
    std::string candidate = base + "-" + std::to_string(n);
    if (!is_taken(candidate)) return candidate;
  }
}

// Tells whether a slug is one path component. "." and ".." would name the bundle's own folders;
// dots inside a name, as in "a..b", are fine. The length 3 keeps the NUL in the searched set.
bool is_folder_name(std::string_view slug) {
  if (slug.empty() || slug == "." || slug == "..") return false;
  return slug.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// Both texts come from the same time_t, so they name the same minute. The folder stamp drops the
// colon: 09:07 is "0907" there and "09:07" in the display text.
BundleTime bundle_time(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  BundleTime out;
  out.folder_stamp = local_time(t, "%Y-%m-%d %H%M");
  out.display = local_time(t, "%Y-%m-%d %H:%M");
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
  // A time before the epoch becomes 0; cast to unsigned it would wrap to a huge number.
  out.epoch = seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
  return out;
}

// The stamp stops at minutes, so two exports started within one minute get the same name.
std::string bundle_folder_name(const BundleTime& when) { return "Vessarin Backup " + when.folder_stamp; }

// Each part is optional and skipped when its source is absent; a source that exists but fails to
// copy ends the export. The has_ flags are set after the copy has succeeded, so the manifest lists
// what is really in the bundle.
Result<ExportDone> run_backup_export(const BackupExportRequest& request) {
  const stdfs::path& bundle = request.bundle_dir;
  if (auto st = make_dirs(bundle); !st) return st.error();
  brain::BackupManifest manifest;
  manifest.created_epoch = request.created_epoch;
  manifest.created_display = request.created_display;
  manifest.machine = request.machine;
  manifest.app_version = request.app_version;
  for (brain::BrainBundleCategory c : request.categories) manifest.categories.emplace_back(brain::to_text(c));
  const stdfs::path global = bundle / "global";

  if (request.settings_json && path_exists(*request.settings_json)) {
    if (auto st = make_dirs(global); !st) return st.error();
    if (auto st = copy_file_over(*request.settings_json, global / "settings.json"); !st) return st.error();
    manifest.has_settings = true;
    // Nested on purpose of pairing: accounts travel only with settings, and the import reads them
    // under the same condition.
    if (request.accounts_json && path_exists(*request.accounts_json)) {
      if (auto st = copy_file_over(*request.accounts_json, global / "accounts.json"); !st) return st.error();
    }
  }
  if (request.themes_dir && is_folder(*request.themes_dir)) {
    if (auto st = make_dirs(global); !st) return st.error();
    auto count = brain::copy_dir_into_bundle(*request.themes_dir, global / "themes");
    if (!count) return count.error();
    manifest.theme_count = *count;
    // An existing but empty themes folder counts as no themes.
    manifest.has_themes = *count > 0;
  }
  // The personas file goes along only when the Agents category was chosen; settings and themes do
  // not depend on the categories.
  const bool agents = std::find(request.categories.begin(), request.categories.end(),
                                brain::BrainBundleCategory::Agents) != request.categories.end();
  if (agents && request.personas_json && path_exists(*request.personas_json)) {
    if (auto st = make_dirs(global); !st) return st.error();
    if (auto st = copy_file_over(*request.personas_json, global / "personas.json"); !st) return st.error();
    manifest.has_global_agents = true;
  }
  if (request.global_brain && is_folder(*request.global_brain)) {
    if (auto st = brain::copy_brain_selection(*request.global_brain, global / "brain", request.categories); !st) {
      return st.error();
    }
    manifest.has_global_brain = true;
    // The summary is taken from the source folder, not from the selected copy in the bundle.
    manifest.global_summary = brain::brain_summary(*request.global_brain);
  }
  std::vector<std::string> slugs;
  for (const ExportProject& project : request.projects) {
    // A project without a brain folder is left out entirely: it uses up no slug and gets no
    // manifest entry.
    if (!is_folder(project.brain)) continue;
    std::string slug = project_slug(project.name, slugs);
    if (auto st = brain::copy_brain_selection(project.brain, bundle / "projects" / slug / "brain",
                                              request.categories);
        !st) {
      return st.error();
    }
    // Recorded before the next statement moves the slug into the manifest entry; the other way
    // round an empty string would be stored and the next equal name would not be seen as taken.
    slugs.push_back(slug);
    manifest.projects.push_back(
        brain::ProjectEntry{project.name, project.folder.string(), std::move(slug), brain::brain_summary(project.brain)});
  }
  // Last, because the text holds the counts, flags and slugs gathered above. An export into a new
  // folder that stops earlier leaves no manifest, and read_backup_manifest then fails on it.
  if (auto st = fs::write_file_atomic(bundle / "manifest.json", brain::manifest_text(manifest)); !st) {
    return st.error();
  }
  return ExportDone{bundle, std::move(manifest)};
}

// Checks the places a restore reads by name: each must be missing or a real file or folder of the
// right kind. Missing is accepted because every part is optional. It does not look inside the
// themes and brain folders.
Status check_bundle_shape(const stdfs::path& bundle, const std::vector<std::string>& slugs) {
  enum class Want { File, Folder };
  // `place` is relative to the bundle, `named` the same for a message.
  // False: missing, so there is nothing below it to look at.
  const auto check = [&](const std::string& place, const std::string& named, Want want) -> Result<bool> {
    const Found found = found_at(bundle / place);
    if (found == Found::Missing) return false;
    // Links are refused before the kind is compared, so the message says what is wrong; a link
    // would otherwise be reported as not a file or not a folder.
    if (found == Found::Link) return Error(ErrorKind::InvalidData, named + " in the backup is a link");
    if (want == Want::File && found != Found::File) {
      return Error(ErrorKind::InvalidData, named + " in the backup is not a file");
    }
    if (want == Want::Folder && found != Found::Folder) {
      return Error(ErrorKind::InvalidData, named + " in the backup is not a folder");
    }
    return true;
  };
  // For fixed names the path and its shown form are the same.
  const auto plain = [&](const std::string& place, Want want) { return check(place, place, want); };
  if (auto r = plain("manifest.json", Want::File); !r) return r.error();
  auto global = plain("global", Want::Folder);
  if (!global) return global.error();
  // The parent is settled first: lstat follows links in the leading parts of a path, so looking
  // below a linked "global" would inspect some other folder.
  if (*global) {
    for (const char* file : {"global/settings.json", "global/accounts.json", "global/personas.json"}) {
      if (auto r = plain(file, Want::File); !r) return r.error();
    }
    for (const char* folder : {"global/themes", "global/brain"}) {
      if (auto r = plain(folder, Want::Folder); !r) return r.error();
    }
  }
  auto projects = plain("projects", Want::Folder);
  if (!projects) return projects.error();
  if (!*projects) return {};
  for (const std::string& slug : slugs) {
    // A slug that is not one folder's name is never joined to the bundle.
    if (!is_folder_name(slug)) continue;
    // `place` keeps the exact bytes for the disk, `named` has control bytes replaced for messages:
    // a slug with a newline is shown as "projects/a?b".
    const std::string place = "projects/" + slug;
    const std::string named = "projects/" + shown(slug);
    auto folder = check(place, named, Want::Folder);
    if (!folder) return folder.error();
    if (!*folder) continue;
    if (auto r = check(place + "/brain", named + "/brain", Want::Folder); !r) return r.error();
  }
  return {};
}

// Reads and validates the manifest, and returns it with its categories reduced to known ones. Its
// order is fixed: the layout check needs the slugs, and those come from the manifest.
Result<brain::BackupManifest> read_backup_manifest(const stdfs::path& bundle) {
  // Looked at here, ahead of the full layout check, because the file is read before that check can
  // run.
  if (found_at(bundle / "manifest.json") == Found::Link) {
    return Error(ErrorKind::InvalidData, "manifest.json in the backup is a link");
  }
  auto text = fs::read_regular_file(bundle / "manifest.json", kManifestMaxBytes);
  if (!text) return Error(text.error().kind, "manifest.json: " + text.error().message, text.error().os_code);
  auto manifest = brain::parse_manifest(*text);
  if (!manifest) return manifest.error();
  constexpr std::string_view kPrefix = "halvicor-backup/";
  // Just the prefix is compared; whatever follows the slash is accepted.
  if (manifest->format.size() < 16 || !manifest->format.starts_with(kPrefix)) {
    return Error(ErrorKind::InvalidData, "not a Vessarin backup (format: " + manifest->format + ")");
  }
  // Unknown names are dropped here, so every later reader sees only the
  // names of codes (in order, repeats kept).
  std::vector<std::string> known;
  for (brain::BrainBundleCategory c : brain::parse_bundle_categories(manifest->categories)) {
    known.emplace_back(brain::to_text(c));
  }
  manifest->categories = std::move(known);
  for (const brain::ProjectEntry& project : manifest->projects) {
    // One bad slug refuses the whole backup, while the layout check and the import merely skip
    // such a slug.
    if (!is_folder_name(project.slug)) {
      return Error(ErrorKind::InvalidData, "project slug " + shown(project.slug) + " is not a folder name");
    }
  }
  std::vector<std::string> slugs;
  for (const brain::ProjectEntry& project : manifest->projects) slugs.push_back(project.slug);
  if (auto st = check_bundle_shape(bundle, slugs); !st) return st.error();
  return manifest;
}

// Works in two passes over the same parts: the first checks and the second writes. The conditions
// of both must stay alike, since a part that only the second pass picks up would be copied without
// its destination check.
Result<RestoreReport> run_backup_import(const BackupImportRequest& request) {
  const stdfs::path global = request.bundle_dir / "global";
  // Everything that can refuse the restore does so before its first write.
  {
    // Repeats the layout check with the slugs of this request, as the bundle may have changed
    // since its manifest was read.
    std::vector<std::string> slugs;
    for (const RestoreTarget& target : request.projects) slugs.push_back(target.slug);
    if (auto st = check_bundle_shape(request.bundle_dir, slugs); !st) return st.error();
  }
  // A destination brain whose folders are links would have the copy write
  // wherever they point (a project's committed .vessarin, say).
  auto check_destination = [&](const stdfs::path& from, const stdfs::path& root) -> Status {
    const stdfs::path data = platform::WorkspacePaths{root}.dot();
    // Looks at both levels, the data folder and the brain inside it, because a link at either one
    // redirects the copy. A missing folder passes. The deeper check then covers the chosen
    // categories.
    for (const stdfs::path& folder : {data, brain_folder_of(root)}) {
      if (found_at(folder) == Found::Link) return Error(ErrorKind::InvalidData, folder.string() + " is a link");
    }
    return brain::check_restore_destination(from, brain_folder_of(root), request.categories);
  };
  if (request.settings_dir && request.restore_themes && is_bundle_folder(global / "themes")) {
    if (auto st = brain::check_copy_destination(global / "themes", *request.settings_dir / "themes"); !st) {
      return st.error();
    }
  }
  if (request.restore_global_brain && request.global_brain_root && is_bundle_folder(global / "brain")) {
    if (auto st = check_destination(global / "brain", *request.global_brain_root); !st) return st.error();
  }
  for (const RestoreTarget& target : request.projects) {
    if (!is_folder_name(target.slug)) continue;
    const stdfs::path from = request.bundle_dir / "projects" / target.slug / "brain";
    // A project whose brain is not in the bundle is passed over here and again in the writing
    // pass, without an error.
    if (!is_bundle_folder(from)) continue;
    if (auto st = check_destination(from, target.root); !st) return st.error();
  }

  RestoreReport report;
  report.restart_suggested = request.restart_suggested;
  if (request.settings_dir) {
    const stdfs::path& dir = *request.settings_dir;
    if (request.restore_settings && path_exists(global / "settings.json")) {
      if (auto st = make_dirs(dir); !st) return st.error();
      if (auto st = restore_file_over(global / "settings.json", dir / "settings.json"); !st) return st.error();
      // Accounts come back only together with settings, as they were exported; the flag is set
      // once both copies are done.
      if (path_exists(global / "accounts.json")) {
        if (auto st = restore_file_over(global / "accounts.json", dir / "accounts.json"); !st) return st.error();
      }
      report.settings = true;
    }
    if (request.restore_themes && is_bundle_folder(global / "themes")) {
      // The same copy routine as in the export, run the other way: from the bundle into the
      // settings folder.
      auto count = brain::copy_dir_into_bundle(global / "themes", dir / "themes");
      if (!count) return count.error();
      report.themes = *count;
    }
    if (request.restore_global_agents && path_exists(global / "personas.json")) {
      if (auto st = make_dirs(dir); !st) return st.error();
      if (auto st = restore_file_over(global / "personas.json", dir / "personas.json"); !st) return st.error();
      report.global_agents = true;
    }
  }
  // One brain restored under its write lock: the lock is taken on the
  // brain's root, which holds the ".vessarin" folder.
  auto restore_brain = [&](const stdfs::path& from, const stdfs::path& root) -> Status {
    // The lock stays in this local until the copy has returned. Each brain is locked on its own,
    // so one restore does not hold the locks of several projects at once.
    auto lock = brain::BrainWriteLock::acquire(root);
    if (!lock) return lock.error();
    return brain::copy_brain_selection(from, brain_folder_of(root), request.categories);
  };
  if (request.restore_global_brain && request.global_brain_root && is_bundle_folder(global / "brain")) {
    if (auto st = restore_brain(global / "brain", *request.global_brain_root); !st) return st.error();
    report.global_brain = true;
  }
  for (const RestoreTarget& target : request.projects) {
    // The slugs were checked when the manifest was read; one that is not a
    // folder name is never joined to the bundle's path.
    if (!is_folder_name(target.slug)) continue;
    const stdfs::path from = request.bundle_dir / "projects" / target.slug / "brain";
    if (!is_bundle_folder(from)) continue;
    if (auto st = restore_brain(from, target.root); !st) return st.error();
    // Counts finished restores, so the number can be lower than the number of projects asked for.
    ++report.projects;
  }
  return report;
}

// Only exactly one takes the singular: "1 project", but "0 projects" and "2 projects".
std::string export_success_text(std::size_t projects) {
  return "Backup created — " + std::to_string(projects) + " project" + (projects == 1 ? "" : "s") +
         " plus your global environment.";
}

// Meant for the count in the restore's report, which leaves out skipped projects; the plural
// follows the same rule as above.
std::string import_success_text(std::uint64_t projects) {
  return "Restored — " + std::to_string(projects) + " project" + (projects == 1 ? "" : "s") + " imported.";
}

}  // namespace vessarin::backup
