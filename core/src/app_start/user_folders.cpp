/*
 * Names the per-user folders of the current and the former identities, and copies a folder tree
 * without replacing what is there. Current folders come complete from the platform layer, while
 * former ones are a base folder joined with a name derived from the identity. The copy goes down
 * the tree by calling itself, adds to one set of counters on every level and passes a folder error
 * straight up.
 */
#include "app_start/user_folders.hpp"

#include <algorithm>
#include <system_error>

#include "platform/paths.hpp"
#include "util/text.hpp"

namespace vessarin::app_start {

const std::vector<FormerIdentity>& former_identities() {
  static const std::vector<FormerIdentity> table{
      {"Halvicor", "HalvicorKestro"},
      {"halvicor", "kestro"},
  };
  return table;
}

namespace {

stdfs::path xdg_base(const char* variable, const stdfs::path& default_under_home) {
  if (auto base = platform::xdg_base_from_env(variable)) return *base;
  return platform::home_dir() / default_under_home;
}

// The folder name of an application identity on Linux: the application part,
// lower case, without blanks.
std::string folder_name(const std::string& application) {
  std::string out;
  for (char c : application) {
    if (!text::is_ascii_white_space(c)) out.push_back(c);
  }
  return text::to_lower_ascii(out);
}

}  // namespace

std::optional<UserFolders> current_user_folders() {
  UserFolders f{platform::user_config_dir(), platform::user_data_dir()};
  if (f.config.empty() || f.data.empty()) return std::nullopt;
  return f;
}

std::optional<UserFolders> former_user_folders(const FormerIdentity& id) {
  const std::string name = folder_name(id.application);
  UserFolders f{xdg_base("XDG_CONFIG_HOME", ".config") / name,
                xdg_base("XDG_DATA_HOME", stdfs::path(".local") / "share") / name};
  // With an empty home folder the default base is relative, as in ".config/kestro", and would
  // resolve against the working directory, so it is refused.
  if (!f.config.is_absolute() || !f.data.is_absolute()) return std::nullopt;
  return f;
}

Status copy_dir_missing(const stdfs::path& from, const stdfs::path& to, CopyCounters& counters) {
  std::error_code ec;
  // Needed on each level before its entries, since copy_file does not create parent folders. A
  // folder that exists already is no error, and empty source folders are created as well.
  stdfs::create_directories(to, ec);
  if (ec) return Error(ErrorKind::Io, "create " + to.string() + ": " + ec.message(), ec.value());

  stdfs::directory_iterator it(from, ec);
  if (ec) return Error(ErrorKind::Io, "list " + from.string() + ": " + ec.message(), ec.value());
  for (stdfs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const stdfs::directory_entry& entry = *it;
    const stdfs::path target = to / entry.path().filename();
    std::error_code type_ec;
    if (stdfs::is_directory(entry.path(), type_ec)) {  // follows links
      if (Status s = copy_dir_missing(entry.path(), target, counters); !s.ok()) return s;
      continue;
    }
    std::error_code exists_ec;
    // symlink_status does not follow links, so even a dangling link at the target counts as
    // present and is left alone.
    if (stdfs::exists(stdfs::symlink_status(target, exists_ec))) {
      ++counters.skipped;
      continue;
    }
    std::error_code copy_ec;
    // skip_existing guards the race where the target appears between the check and the copy.
    bool copied = stdfs::copy_file(entry.path(), target, stdfs::copy_options::skip_existing, copy_ec);
    if (!copy_ec && copied) {
      ++counters.copied;
    } else {
      ++counters.skipped;
    }
  }
  // When increment fails it sets ec and becomes the end iterator, so the loop simply stops; this
  // check is what tells a broken listing from a finished one.
  if (ec) return Error(ErrorKind::Io, "list " + from.string() + ": " + ec.message(), ec.value());
  return {};
}

}  // namespace vessarin::app_start
