/*
 * Turns a host command plan into a bwrap command line that runs it contained. OsSandbox::wrap
 * first asks bubblewrap() for a program that passed a trial run, then has the root and the extra
 * folders granted, creates the temporary folder, fills a SandboxLayout and lets bwrap_arguments
 * turn it into options. The trial run builds its command with the same bwrap_arguments, so a
 * change there affects both. Trial outcomes are shared between calls under probes_mu_.
 */
#include "sandbox/bwrap_sandbox.hpp"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <system_error>

#include "sandbox/sandbox_grants.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace vessarin::sandbox {
namespace {

namespace stdfs = std::filesystem;

// Counts path components, the root being one: "/" gives 1, "/home" 2 and "/home/u" 3.
std::size_t depth(const stdfs::path& p) { return static_cast<std::size_t>(std::distance(p.begin(), p.end())); }

// Puts outer folders before inner ones, since a parent has fewer components than its child. The
// sort is stable, so folders of equal depth keep the caller's order.
std::vector<stdfs::path> by_depth(std::vector<stdfs::path> paths) {
  std::stable_sort(paths.begin(), paths.end(),
                   [](const stdfs::path& a, const stdfs::path& b) { return depth(a) < depth(b); });
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return paths;
}

// Falls back in steps: canonical needs the whole path to exist, weakly_canonical resolves the part
// that does, and the last step only makes the path absolute and tidies its text.
stdfs::path canonical_or_absolute(const stdfs::path& p) {
  std::error_code ec;
  stdfs::path c = stdfs::canonical(p, ec);
  if (!ec) return c;
  c = stdfs::weakly_canonical(p, ec);
  if (!ec) return c;
  return stdfs::absolute(p, ec).lexically_normal();
}

// Relative, empty, missing and non-folder paths give nothing rather than an error. Links are
// resolved, so two spellings of one folder compare equal in the callers' duplicate checks.
std::optional<stdfs::path> existing_folder(const stdfs::path& p) {
  if (p.empty() || !p.is_absolute()) return std::nullopt;
  std::error_code ec;
  stdfs::path c = stdfs::canonical(p, ec);
  if (ec || !stdfs::is_directory(c, ec) || ec) return std::nullopt;
  return c;
}

// Folders that hold the system itself: hiding one of them (through an odd
// XDG variable) would leave no working shell.
bool is_system_folder(const stdfs::path& p) {
  // Compared whole, not as prefixes: "/opt" matches, but "/opt/data" does not and can still be
  // hidden.
  static const char* const kSystem[] = {"/",     "/usr", "/etc", "/bin",  "/sbin", "/lib",
                                        "/lib32", "/lib64", "/libx32", "/opt", "/var", "/dev",
                                        "/proc", "/sys", "/boot", "/srv", "/mnt", "/media"};
  for (const char* s : kSystem) {
    if (p == stdfs::path(s)) return true;
  }
  return false;
}

// A file that cannot be read gives an empty string, which differs from "0", so on a kernel without
// the setting the trial run decides.
std::string read_trimmed(const char* file) {
  std::ifstream in(file);
  std::string s;
  std::getline(in, s);
  return std::string(text::trim(s));
}

// Trims before looking for the newline, so leading blank lines are skipped: "\n\nfailed\nmore"
// gives "failed". Without a newline, substr takes the whole text.
std::string first_line(std::string_view s) {
  s = text::trim(s);
  const auto nl = s.find('\n');
  return std::string(text::trim(s.substr(0, nl)));
}

// Runs `true` in a minimal sandbox; success means the namespaces and mounts could be set up. The
// error text is the first line of stderr, which probe_bubblewrap searches for the name of an
// unsupported option.
Result<void> try_bubblewrap(const Bubblewrap& bw) {
  SandboxLayout probe;
  probe.bwrap = bw.program;
  probe.cwd = "/";
  probe.private_tmp = {"/tmp"};
  probe.disable_nested_userns = bw.disable_nested_userns;
  platform::ProcessSpec spec;
  spec.argv = bwrap_arguments(probe, {"true"});
  spec.timeout = std::chrono::seconds(20);
  spec.kill_grace = std::chrono::milliseconds(100);
  auto run = platform::run_process(spec);
  if (!run) return Error(run.error().kind, run.error().message);
  if (run->success()) return {};
  std::string why = first_line(run->stderr_text);
  if (why.empty()) why = run->exit_code ? "bwrap exited with " + std::to_string(*run->exit_code) : "bwrap was killed";
  return Error(ErrorKind::Other, why);
}

// The kernel settings are read first because they give a precise reason; after that only a real
// trial run tells whether bwrap works here.
Result<Bubblewrap> probe_bubblewrap(const stdfs::path& program) {
  if (read_trimmed("/proc/sys/user/max_user_namespaces") == "0") {
    return Error(shell::sandbox_unavailable_error(
        "user namespaces", "user namespaces are disabled on this system (user.max_user_namespaces is 0)"));
  }
  // Root is exempt, since this setting restricts only unprivileged processes.
  if (::geteuid() != 0 && read_trimmed("/proc/sys/kernel/unprivileged_userns_clone") == "0") {
    return Error(shell::sandbox_unavailable_error(
        "user namespaces",
        "unprivileged user namespaces are disabled on this system (kernel.unprivileged_userns_clone is 0)"));
  }
  Bubblewrap bw{program, true};
  auto first = try_bubblewrap(bw);
  if (first) return bw;
  // bubblewrap before 0.8 lacks --disable-userns; without it a nested user
  // namespace is still possible, but every mount inherited into it is locked
  // and no capability is left, so the confinement holds.
  if (first.error().message.find("disable-userns") != std::string::npos) {
    bw.disable_nested_userns = false;
    auto second = try_bubblewrap(bw);
    if (second) return bw;
    // The second failure replaces the first, which only told that the option is unknown, so the
    // reported reason is what still fails without it.
    first = std::move(second);
  }
  return Error(shell::sandbox_unavailable_error("user namespaces",
                                                "bubblewrap cannot create a sandbox here (" +
                                                    first.error().message + ")"));
}

}  // namespace

// bwrap carries out mount options in the order given and a later mount covers an earlier one, so
// the order here decides what is visible. With private_tmp /tmp, hidden /home and /home/u, and
// writable /home/u/proj, the result is --tmpfs /tmp, --tmpfs /home, --bind for /home/u/proj, then
// --remount-ro /home. /home/u adds nothing, because /home already covers it.
std::vector<std::string> bwrap_arguments(const SandboxLayout& layout, const std::vector<std::string>& command) {
  std::vector<std::string> a = {layout.bwrap.string(), "--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc"};

  // Empty folders first, outer ones before inner ones; a folder inside one
  // already hidden needs nothing more (one inside a private temporary folder
  // is still hidden, so it stays read-only).
  std::vector<stdfs::path> read_only;
  auto empty_folders = by_depth([&] {
    std::vector<stdfs::path> all = layout.private_tmp;
    all.insert(all.end(), layout.hidden.begin(), layout.hidden.end());
    return all;
  }());
  const auto writable = by_depth(layout.writable);
  for (const auto& h : empty_folders) {
    // An empty folder over "/" would hide every program, the command's own included.
    if (h.empty() || h == "/") continue;
    // Inside a writable folder the bind would show it again anyway, and a
    // later read-only remount would hit the writable folder's own mount.
    bool in_writable = false;
    for (const auto& w : writable) in_writable = in_writable || fs::path_within(w, h);
    if (in_writable) continue;
    bool covered = false;
    for (const auto& d : read_only) covered = covered || fs::path_within(d, h);
    if (covered) continue;
    a.insert(a.end(), {"--tmpfs", h.string()});
    // Only folders from `hidden` become read-only; those in private_tmp stay writable for the
    // command.
    if (std::find(layout.hidden.begin(), layout.hidden.end(), h) != layout.hidden.end()) read_only.push_back(h);
  }
  for (const auto& w : writable) a.insert(a.end(), {"--bind", w.string(), w.string()});
  // These must follow the binds, which would otherwise bring the real contents back. With /home/u
  // writable, an application folder below it is visible again until this tmpfs covers it.
  for (const auto& h : by_depth(layout.always_hidden)) {
    bool in_writable = false;
    for (const auto& w : writable) in_writable = in_writable || fs::path_within(w, h);
    if (!in_writable) continue;
    a.insert(a.end(), {"--tmpfs", h.string()});
    read_only.push_back(h);
  }
  // Made read-only only now: the writable folders inside them needed their
  // mount points created first. The remount leaves those mounts writable.
  for (const auto& h : read_only) a.insert(a.end(), {"--remount-ro", h.string()});

  a.insert(a.end(), {"--chdir", layout.cwd.string()});
  // The -try form lets bwrap go on where the kernel has no cgroup namespaces; the other namespaces
  // are required, and bwrap fails without them.
  a.insert(a.end(), {"--unshare-user", "--unshare-ipc", "--unshare-pid", "--unshare-net", "--unshare-uts",
                     "--unshare-cgroup-try"});
  if (layout.disable_nested_userns) a.push_back("--disable-userns");
  // Started by root, bubblewrap would otherwise keep every capability, and a
  // command could unmount the folders that hide the operator's files.
  a.insert(a.end(), {"--cap-drop", "ALL", "--die-with-parent", "--new-session", "--"});
  // Everything after "--" belongs to the command, so a word of it that starts with a dash is not
  // read as a bwrap option.
  a.insert(a.end(), command.begin(), command.end());
  return a;
}

std::vector<stdfs::path> private_folders() {
  std::vector<stdfs::path> candidates = {"/home", "/root", platform::home_dir(),
                                         platform::user_config_dir().parent_path(),
                                         platform::user_data_dir().parent_path(),
                                         platform::user_cache_dir().parent_path()};
  std::vector<stdfs::path> out;
  for (const auto& c : candidates) {
    auto folder = existing_folder(c);
    // A base folder set to something like /etc is dropped here, not hidden.
    if (!folder || is_system_folder(*folder)) continue;
    if (std::find(out.begin(), out.end(), *folder) == out.end()) out.push_back(*folder);
  }
  return out;
}

// Unlike private_folders(), this gives the folders themselves and not their parents:
// bwrap_arguments hides them again inside a writable folder, where hiding the parent would take
// away more than needed.
std::vector<stdfs::path> application_folders() {
  std::vector<stdfs::path> out;
  for (const auto& c : {platform::user_config_dir(), platform::user_data_dir()}) {
    auto folder = existing_folder(c);
    if (folder && !is_system_folder(*folder) && std::find(out.begin(), out.end(), *folder) == out.end())
      out.push_back(*folder);
  }
  return out;
}

OsSandbox::OsSandbox(std::optional<stdfs::path> grants_record, std::vector<stdfs::path> extra_dirs)
    : grants_(std::move(grants_record), std::move(extra_dirs)) {}

Result<Bubblewrap> OsSandbox::bubblewrap() {
  auto program = shell::find_on_path("bwrap");
  if (!program) {
    return Error(ErrorKind::NotFound,
                 shell::sandbox_unavailable_error(
                     "bubblewrap", "the bwrap program was not found on PATH (install the bubblewrap package)"));
  }
  // The lock is held during the trial run, so concurrent callers wait for it instead of starting
  // their own. A kept failure stays for this object's life, even if the system's settings change;
  // a different path found on PATH is tried afresh.
  std::lock_guard lock(probes_mu_);
  auto it = probes_.find(*program);
  if (it == probes_.end()) it = probes_.emplace(*program, probe_bubblewrap(*program)).first;
  return it->second;
}

// Each step that fails returns before a plan exists, so the caller never gets the host plan back.
// bubblewrap() comes first, so without a working bwrap no folder is granted or created.
Result<shell::LaunchPlan> OsSandbox::wrap(const shell::LaunchPlan& host_plan) {
  auto bw = bubblewrap();
  if (!bw) return bw.error();

  const stdfs::path root = canonical_or_absolute(host_plan.cwd.empty() ? stdfs::current_path() : host_plan.cwd);
  if (auto granted = grants_.grant_folder(root); !granted) return granted.error();
  std::vector<stdfs::path> writable = {root};
  for (const auto& dir : grants_.extra_dirs()) {
    const stdfs::path folder = canonical_or_absolute(dir);
    if (auto granted = grants_.grant_folder(folder); !granted) return granted.error();
    writable.push_back(folder);
  }

  // Lies under the root, which is bound at the same path, so the name is valid inside and outside
  // the sandbox. Files there outlast the command, unlike those in the private /tmp.
  const stdfs::path tmp = platform::WorkspacePaths{root}.sandbox_tmp();
  std::error_code ec;
  stdfs::create_directories(tmp, ec);
  if (ec) {
    return Error(ErrorKind::Io, shell::sandbox_unavailable_error("creating .vessarin/sandbox-tmp", ec.message()),
                 ec.value());
  }

  SandboxLayout layout;
  layout.bwrap = bw->program;
  layout.cwd = root;
  layout.writable = std::move(writable);
  layout.private_tmp = {"/tmp"};
  if (auto folder = existing_folder("/var/tmp")) layout.private_tmp.push_back(*folder);
  if (auto folder = existing_folder("/run")) layout.hidden.push_back(*folder);
  for (auto& p : private_folders()) layout.hidden.push_back(std::move(p));
  layout.always_hidden = application_folders();
  layout.disable_nested_userns = bw->disable_nested_userns;

  shell::LaunchPlan plan;
  plan.argv = bwrap_arguments(layout, host_plan.argv);
  plan.cwd = root;
  plan.env = host_plan.env;
  // Each name is also taken off the removal list, so that the plan does not both set and remove
  // the same variable.
  for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
    plan.env.remove.erase(std::remove(plan.env.remove.begin(), plan.env.remove.end(), name), plan.env.remove.end());
    plan.env.set[name] = tmp.string();
  }
  return plan;
}

shell::SandboxWrapper OsSandbox::wrapper() {
  return [this](const shell::LaunchPlan& host_plan) { return wrap(host_plan); };
}

// Hands over the host-side command together with wrapper(), so containment is built by wrap() and
// not here.
Result<shell::ShellRunOutput> OsSandbox::run(const stdfs::path& cwd, std::string_view command,
                                             std::uint64_t time_limit_ms, const std::optional<CancelFlag>& stop) {
  return shell::run_shell_command(cwd, command, time_limit_ms, shell::SandboxMode::Os, wrapper(), stop);
}

}  // namespace vessarin::sandbox
