// The folders, besides the workspace, that the OS sandbox lets a command
// write: the operator's list (the `sandbox_grant_dirs` setting) and the record
// of every folder ever granted ("sandbox-grants.json" in the per-user
// configuration), which the settings page uses to revoke them all.
//
// A grant here is a writable bind mount made afresh for every contained
// command, so nothing outlives the command in the system itself; the record is
// still kept, so the operator can see and clear what agents were allowed to
// write.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace vessarin::sandbox {

inline constexpr const char* kSandboxGrantsFileName = "sandbox-grants.json";

// "<user config>/sandbox-grants.json"; nothing when there is no per-user
// configuration folder.
std::optional<std::filesystem::path> sandbox_grants_file();

// The recorded folders. A missing or unreadable file gives an empty list; a
// file that is not a JSON array of texts is moved aside
// ("<name>.corrupt-<ms>") and gives an empty list, so the next save cannot
// silently drop the records it held.
std::vector<std::string> load_sandbox_grants(const std::filesystem::path& file);

// Writes the list whole (two-space pretty print, "[]" when empty), creating
// the folder. Returns the write failure, if any.
Status save_sandbox_grants(const std::filesystem::path& file, const std::vector<std::string>& grants);

// The folders a contained command may write besides the workspace, and the
// record of every folder granted so far. Owned by the OS sandbox.
class SandboxGrants {
 public:
  // `record_file`: where granted folders are recorded; nothing keeps no record.
  // `extra_dirs`: the operator's extra folders, the setting's value at
  // start-up; the window replaces them once its settings are loaded
  // (set_extra_dirs).
  explicit SandboxGrants(std::optional<std::filesystem::path> record_file,
                         std::vector<std::filesystem::path> extra_dirs = {});
  SandboxGrants(const SandboxGrants&) = delete;
  SandboxGrants& operator=(const SandboxGrants&) = delete;

  // A copy: the list may be replaced while a command is being contained.
  std::vector<std::filesystem::path> extra_dirs() const;
  // Replaces the operator's extra folders for every later contained command.
  void set_extra_dirs(std::vector<std::filesystem::path> dirs);

  // Grants one folder (given in its canonical form): it must exist and be a
  // folder. The first grant of a folder by this object records it (a failure
  // to record is ignored: the grant itself is per command). The error is the
  // fail-closed sandbox text with the context "granting {folder} to the
  // container".
  Status grant_folder(const std::filesystem::path& folder);

  // Revokes every recorded grant: the record is emptied and the folders
  // granted so far are forgotten, so the next contained command grants (and
  // records) its folders again. Returns the folders whose record could not be
  // cleared (only when the file cannot be written: then all of them).
  std::vector<std::string> revoke_all();

 private:
  const std::optional<std::filesystem::path> record_file_;
  mutable std::mutex dirs_mu_;
  std::vector<std::filesystem::path> dirs_;
  // Serialises granting and every read-modify-write of the record file.
  std::mutex grant_mu_;
  std::set<std::string> granted_;
};

}  // namespace vessarin::sandbox
