// The OS sandbox: agent shell commands run inside bubblewrap, and every
// failure to build the containment stops the command (fail closed; nothing
// ever falls back to the host shell).
//
// Inside, a command sees:
//   - the root file system read-only;
//   - the operator's home folder, /home, /root and the per-user XDG folders
//     behind empty read-only folders (a command can neither read ~/.ssh, the
//     per-user configuration, tokens or other projects, nor write there);
//   - its own empty /tmp and /var/tmp, an empty /run (no sockets of host
//     daemons), a minimal /dev and a /proc of its own process tree;
//   - the workspace and the operator's granted folders writable, except the
//     application's own per-user folders, which stay hidden even inside them
//     (they hold the command allow-list and the trust records);
//   - TMPDIR (and TMP, TEMP) in "<workspace>/.vessarin/sandbox-tmp";
//   - no network (only an empty loopback), no capabilities, no further user
//     namespaces, a new session (no terminal injection), and it dies with the
//     process that started it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sandbox/sandbox_grants.hpp"
#include "shell/shell_runner.hpp"
#include "util/cancel.hpp"
#include "util/result.hpp"

namespace vessarin::sandbox {

// Everything the bubblewrap command line is made of. Paths are absolute and,
// where they name existing folders, canonical.
struct SandboxLayout {
  std::filesystem::path bwrap;                  // the bubblewrap program
  std::filesystem::path cwd;                    // where the command starts
  std::vector<std::filesystem::path> writable;     // the workspace root and the grants
  std::vector<std::filesystem::path> private_tmp;  // empty, writable, private (/tmp, /var/tmp)
  std::vector<std::filesystem::path> hidden;       // empty and read-only
  // Hidden (empty, read-only) again when they lie inside a writable folder.
  std::vector<std::filesystem::path> always_hidden;
  bool disable_nested_userns = true;  // bubblewrap 0.8 and later
};

// The argument vector: bwrap, its options, "--", then `command`.
std::vector<std::string> bwrap_arguments(const SandboxLayout& layout, const std::vector<std::string>& command);

// The operator's private folders that exist: /home, /root, the home folder and
// the XDG base folders of configuration, data and cache.
std::vector<std::filesystem::path> private_folders();
// The application's own per-user folders (configuration and data) that exist.
std::vector<std::filesystem::path> application_folders();

struct Bubblewrap {
  std::filesystem::path program;
  bool disable_nested_userns = true;
};

// The OS sandbox of one engine: the operator's granted folders and what is
// known about the bubblewrap programs tried so far.
class OsSandbox {
 public:
  // `grants_record`: where granted folders are recorded (normally
  // sandbox_grants_file()); nothing keeps no record.
  explicit OsSandbox(std::optional<std::filesystem::path> grants_record,
                     std::vector<std::filesystem::path> extra_dirs = {});
  OsSandbox(const OsSandbox&) = delete;
  OsSandbox& operator=(const OsSandbox&) = delete;

  SandboxGrants& grants() { return grants_; }

  // Whether bubblewrap can build a sandbox here. Looked up on PATH at every
  // call; each program found is tried once by this object (a sandbox started
  // with the same options as real commands), and its outcome, good or bad, is
  // kept. The error is the complete fail-closed text.
  Result<Bubblewrap> bubblewrap();

  // Turns a host-shell plan into the contained plan. Creates
  // "<root>/.vessarin/sandbox-tmp" and checks every granted folder; the
  // working folder is the workspace root.
  Result<shell::LaunchPlan> wrap(const shell::LaunchPlan& host_plan);

  // `wrap` as the shell runner takes it; the object must outlive it.
  shell::SandboxWrapper wrapper();

  // One command run contained to completion (the os branch of run_shell_command).
  Result<shell::ShellRunOutput> run(const std::filesystem::path& cwd, std::string_view command,
                                    std::uint64_t time_limit_ms,
                                    const std::optional<CancelFlag>& stop = std::nullopt);

 private:
  SandboxGrants grants_;
  std::mutex probes_mu_;
  std::map<std::filesystem::path, Result<Bubblewrap>> probes_;
};

}  // namespace vessarin::sandbox
