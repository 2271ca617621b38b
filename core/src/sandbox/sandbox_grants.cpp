/*
 * Keeps the record of granted folders and the in-memory set that decides when the record must be
 * read. A grant checks the folder on disk first, then looks in the set, and only for a folder not
 * yet in it reads the record and adds what is absent. Revoking empties set and record under the
 * same lock. The operator's extra folders have a lock of their own, so reading them does not wait
 * for a grant's file access.
 */
#include "sandbox/sandbox_grants.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "shell/shell_runner.hpp"
#include "platform/paths.hpp"
#include "util/fs.hpp"
#include "util/time.hpp"

namespace vessarin::sandbox {
namespace {

namespace stdfs = std::filesystem;

Status validate_grants(const Json& value) {
  if (!value.is_array()) return Error(ErrorKind::InvalidData, "sandbox-grants.json is not a JSON array");
  for (const auto& item : value) {
    if (!item.is_string()) return Error(ErrorKind::InvalidData, "sandbox-grants.json holds an entry that is not a text");
  }
  return {};
}

}  // namespace

std::optional<stdfs::path> sandbox_grants_file() {
  // An empty folder must end here: joined with the file name it would give a path relative to the
  // current directory.
  stdfs::path dir = platform::user_config_dir();
  if (dir.empty()) return std::nullopt;
  return dir / kSandboxGrantsFileName;
}

std::vector<std::string> load_sandbox_grants(const stdfs::path& file) {
  auto loaded = fs::load_json_state_checked(file, system_clock(), validate_grants);
  std::vector<std::string> out;
  if (!loaded || !loaded->value) return out;
  for (const auto& item : *loaded->value) out.push_back(item.get<std::string>());
  return out;
}

Status save_sandbox_grants(const stdfs::path& file, const std::vector<std::string>& grants) {
  // Starts as an array because a default Json is null, which validate_grants would refuse at the
  // next load of an empty list.
  Json list = Json::array();
  for (const auto& g : grants) list.push_back(g);
  return fs::save_json_state(file, list);
}

SandboxGrants::SandboxGrants(std::optional<stdfs::path> record_file, std::vector<stdfs::path> extra_dirs)
    : record_file_(std::move(record_file)), dirs_(std::move(extra_dirs)) {}

std::vector<stdfs::path> SandboxGrants::extra_dirs() const {
  std::lock_guard lock(dirs_mu_);
  return dirs_;
}

void SandboxGrants::set_extra_dirs(std::vector<stdfs::path> dirs) {
  std::lock_guard lock(dirs_mu_);
  dirs_ = std::move(dirs);
}

Status SandboxGrants::grant_folder(const stdfs::path& folder) {
  std::lock_guard lock(grant_mu_);
  const std::string key = folder.string();
  const std::string context = "granting " + key + " to the container";

  // Checked for every command, not only the first time: a folder removed
  // after its grant must stop the next command rather than make bubblewrap
  // fail half-way through building the sandbox.
  std::error_code ec;
  const auto st = stdfs::status(folder, ec);
  if (ec || !stdfs::exists(st)) {
    // A folder can be reported absent without an error code; ENOENT then supplies both the text
    // and a non-zero code.
    const int err = ec ? ec.value() : ENOENT;
    return Error(ErrorKind::NotFound, shell::sandbox_unavailable_error(context, std::strerror(err)), err);
  }
  if (!stdfs::is_directory(st)) {
    return Error(ErrorKind::InvalidInput, shell::sandbox_unavailable_error(context, "not a folder"));
  }
  if (granted_.contains(key)) return {};

  if (record_file_) {
    auto recorded = load_sandbox_grants(*record_file_);
    // The set starts empty with each object, so the record may already name the folder: with "/a"
    // recorded, granting "/a" writes nothing, while "/b" saves "/a" and "/b".
    if (std::find(recorded.begin(), recorded.end(), key) == recorded.end()) {
      recorded.push_back(key);
      (void)save_sandbox_grants(*record_file_, recorded);
    }
  }
  // Remembered even when the save failed, so recording is not tried again until revoke_all clears
  // the set.
  granted_.insert(key);
  return {};
}

std::vector<std::string> SandboxGrants::revoke_all() {
  std::lock_guard lock(grant_mu_);
  granted_.clear();
  if (!record_file_) return {};
  // Read before the record is overwritten, since this list is the answer when the write fails.
  auto recorded = load_sandbox_grants(*record_file_);
  // Nothing of a grant lives on outside a command, so every folder is
  // revoked once the record is gone.
  if (!save_sandbox_grants(*record_file_, {})) return recorded;
  return {};
}

}  // namespace vessarin::sandbox
