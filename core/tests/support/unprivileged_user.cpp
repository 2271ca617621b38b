/*
 * Runs the current gtest test again in a child process under an unprivileged user when this
 * process is root, and turns what happened into a UserRun. The parent prepares a private folder,
 * the arguments and the environment, then forks; the child drops its rights and execs the same
 * test program, filtered to the one test. A close-on-exec pipe tells the parent whether the child
 * got as far as exec. After that, the exit status and gtest's JSON report decide the outcome, and
 * the child's output goes into the message. Trouble in the preparation, the user switch or exec
 * gives kUnavailable.
 */
#include "support/unprivileged_user.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

extern char** environ;

namespace vessarin::testing {
namespace {

namespace stdfs = std::filesystem;

// Set in the child's environment: a child still root after the switch must
// not start another child.
constexpr const char* kChildMark = "VESSARIN_UNPRIVILEGED_CHILD";

// Steps of the child before exec; a failed one reports its number and errno.
enum Step : int { kSetGroups = 1, kSetGid, kSetUid, kDeathSignal, kChdir, kExec };

// Called in the parent with the number the child sent, so the child itself builds no text after
// the fork.
const char* step_name(int step) {
  switch (step) {
    case kSetGroups: return "setgroups";
    case kSetGid: return "setgid";
    case kSetUid: return "setuid";
    case kDeathSignal: return "prctl(PR_SET_PDEATHSIG)";
    case kChdir: return "chdir";
    case kExec: return "exec";
  }
  return "?";
}

// A file that cannot be opened reads as empty text, which read_result then treats as an unreadable
// report.
std::string read_all(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The folder the child owns, removed (as root, through any permission the
// check left) when the run is over.
class ChildFolder {
 public:
  // Does not throw when mkdtemp fails: error() holds the reason and path() stays empty, so callers
  // check error() before using the folder.
  explicit ChildFolder(const std::string& error_prefix) {
    std::string tmpl = (stdfs::temp_directory_path() / "vessarin-as-user-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) {
      error_ = error_prefix + "cannot create a temporary folder in " + stdfs::temp_directory_path().string() +
               ": " + std::strerror(errno);
      return;
    }
    path_ = tmpl;
  }
  ~ChildFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    stdfs::remove_all(path_, ec);
  }
  ChildFolder(const ChildFolder&) = delete;
  ChildFolder& operator=(const ChildFolder&) = delete;

  const stdfs::path& path() const { return path_; }
  const std::string& error() const { return error_; }

 private:
  stdfs::path path_;
  std::string error_;
};

UserRun unavailable(std::string why) { return {UserRunOutcome::kUnavailable, std::move(why)}; }

// What gtest's JSON report says of the one test the child was to run.
UserRun read_result(const stdfs::path& json_file, const std::string& test_name, const std::string& output,
                    const std::string& who) {
  // With exceptions switched off, a missing or cut-off report comes back as a discarded value, for
  // instance when the child ended before gtest wrote it.
  nlohmann::json report = nlohmann::json::parse(read_all(json_file), nullptr, false);
  if (report.is_discarded() || !report.contains("testsuites")) {
    return {UserRunOutcome::kFailed, "the test program left no readable result " + who + ":\n" + output};
  }
  for (const auto& suite : report["testsuites"]) {
    for (const auto& test : suite.value("testsuite", nlohmann::json::array())) {
      // Suite "Files" with test "Locked" gives "Files.Locked", the same form the caller builds
      // from TestInfo.
      const std::string full = suite.value("name", "") + "." + test.value("name", "");
      if (full != test_name) continue;
      if (test.contains("failures")) return {UserRunOutcome::kFailed, "failed " + who + ":\n" + output};
      if (test.value("result", "") == "SKIPPED") return {UserRunOutcome::kSkipped, "skipped " + who + ":\n" + output};
      return {UserRunOutcome::kPassed, output};
    }
  }
  // A filter that matches nothing can still end with status 0, so a missing entry counts as a
  // failure, not a pass.
  return {UserRunOutcome::kFailed, "the test program ran no test named " + test_name + " " + who + ":\n" + output};
}

}  // namespace

// A variable that is set but empty counts as unset.
std::string unprivileged_test_user() {
  const char* name = std::getenv("VESSARIN_TEST_USER");
  return (name != nullptr && *name != '\0') ? std::string(name) : std::string("vessarin-test");
}

// Must be called from inside a running test. Blocks until the child has ended. Without root it
// returns a default UserRun at once, which is also the path the child takes when it reaches this
// call under its new user.
UserRun run_current_test_as_unprivileged_user() {
  if (::geteuid() != 0) return {};
  // Without this check, a child that kept root would fork a child of its own, and so on without
  // end.
  if (const char* mark = std::getenv(kChildMark); mark != nullptr && *mark != '\0') {
    return {UserRunOutcome::kFailed, "still root in the child that was to run as an unprivileged user"};
  }
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (info == nullptr) return {UserRunOutcome::kFailed, "RUN_AS_UNPRIVILEGED_USER() outside a test"};
  const std::string test_name = std::string(info->test_suite_name()) + "." + info->name();

  const std::string user = unprivileged_test_user();
  const std::string prefix = "this test checks what an unprivileged user may not do, and runs as root: ";
  struct passwd pw {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  // An unknown user is no error to getpwnam_r: it returns 0 and leaves `found` null, so both are
  // tested.
  if (::getpwnam_r(user.c_str(), &pw, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return unavailable(prefix + "the user '" + user +
                       "' does not exist (scripts/deps creates it; VESSARIN_TEST_USER names another)");
  }
  const uid_t uid = pw.pw_uid;
  const gid_t gid = pw.pw_gid;
  if (uid == 0) return unavailable(prefix + "the user '" + user + "' is root too");
  const std::string who = "as user '" + user + "' (uid " + std::to_string(uid) + ")";

  // Lives until the function returns, after the output and the report in it have been read.
  ChildFolder folder(prefix);
  if (!folder.error().empty()) return unavailable(folder.error());
  const stdfs::path home = folder.path() / "home";
  const stdfs::path tmp = folder.path() / "tmp";
  const stdfs::path json_file = folder.path() / "result.json";
  const stdfs::path output_file = folder.path() / "output.txt";
  std::error_code ec;
  // Errors are not looked at here; a folder that was not made fails the chown below, which reports
  // it.
  stdfs::create_directories(home, ec);
  stdfs::create_directories(tmp, ec);
  // The outer folder changes owner too, because the child creates result.json directly in it.
  for (const stdfs::path& p : {folder.path(), home, tmp}) {
    if (::chown(p.c_str(), uid, gid) != 0 || ::chmod(p.c_str(), 0700) != 0) {
      return unavailable(prefix + "cannot give " + p.string() + " to '" + user + "': " + std::strerror(errno));
    }
  }

  // Everything the child needs is made before the fork: after it the child
  // only makes system calls, then execs.
  const int exe = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (exe < 0) return unavailable(prefix + "cannot open /proc/self/exe: " + std::strerror(errno));
  // args[0] is only the name the program sees; fexecve starts it from the open descriptor, so
  // folders on the path that the user may not enter do not matter.
  std::vector<std::string> args = {stdfs::read_symlink("/proc/self/exe", ec).string(),
                                   "--gtest_filter=" + test_name, "--gtest_output=json:" + json_file.string(),
                                   "--gtest_color=no"};
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    // An entry without '=' is taken whole as the key.
    const std::string_view key = entry.substr(0, entry.find('='));
    // The parent's folders are root's; gtest's own settings are this process's.
    if (key == "HOME" || key == "TMPDIR" || key == "PWD" || key == "USER" || key == "LOGNAME" ||
        key.starts_with("XDG_") || key.starts_with("GTEST_") || key == kChildMark) {
      continue;
    }
    env.emplace_back(entry);
  }
  // The old values were left out above, so each of these names appears once in the child's
  // environment.
  env.push_back("HOME=" + home.string());
  env.push_back("TMPDIR=" + tmp.string());
  env.push_back("USER=" + user);
  env.push_back("LOGNAME=" + user);
  env.push_back(std::string(kChildMark) + "=1");
  // argv and envp point into the strings of args and env, which must not change from here until
  // exec. Both lists end with a null pointer, as exec requires.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Opened while still root and inherited by the child, so the child needs no right to the file
  // itself. The dup2 copies lose the close-on-exec flag and stay open in the test program.
  const int out = ::open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // A successful exec closes the child's write end and the parent reads 0 bytes; a failed step
  // sends two ints first, its number and errno.
  int status_pipe[2];
  if (out < 0 || ::pipe2(status_pipe, O_CLOEXEC) != 0) {
    // Taken before the closes below, which may change errno.
    const std::string why = std::strerror(errno);
    ::close(exe);
    if (out >= 0) ::close(out);
    return unavailable(prefix + "cannot prepare the child's output: " + why);
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Leaves with _exit, so exit handlers and buffered output copied from the parent do not run a
    // second time.
    auto fail = [&](int step) {
      const int report[2] = {step, errno};
      [[maybe_unused]] const ssize_t n = ::write(status_pipe[1], report, sizeof report);
      ::_exit(127);
    };
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    ::close(STDIN_FILENO);
    ::open("/dev/null", O_RDONLY);
    // Groups go first and the user last, since after setuid the process may no longer change its
    // groups. setgroups also drops root's supplementary groups, which setgid would leave in place.
    if (::setgroups(1, &gid) != 0) fail(kSetGroups);
    if (::setgid(gid) != 0) fail(kSetGid);
    if (::setuid(uid) != 0) fail(kSetUid);
    // A test killed for its time takes its child along (a change of user
    // clears this, so it comes after).
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(kDeathSignal);
    // If the parent died before prctl took effect, no signal would ever come; a changed parent id
    // shows that.
    if (::getppid() != parent) ::_exit(126);
    // Done after the switch, so it is checked with the user's own rights.
    if (::chdir(home.c_str()) != 0) fail(kChdir);
    ::fexecve(exe, argv.data(), envp.data());
    // Reached only when fexecve failed, as it does not return otherwise.
    fail(kExec);
  }
  const int fork_errno = errno;
  ::close(exe);
  ::close(out);
  ::close(status_pipe[1]);
  if (pid < 0) {
    ::close(status_pipe[0]);
    return unavailable(prefix + "fork: " + std::strerror(fork_errno));
  }
  int report[2] = {0, 0};
  ssize_t got = 0;
  // Waits until the child execs or gives up. The parent's own write end had to be closed first, or
  // this read would never see the end of the pipe.
  while ((got = ::read(status_pipe[0], report, sizeof report)) < 0 && errno == EINTR) {
  }
  ::close(status_pipe[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const std::string output = read_all(output_file);
  // A full report means the test program never started, so the test itself has shown nothing:
  // unavailable, not failed.
  if (got == static_cast<ssize_t>(sizeof report)) {
    const std::string step = step_name(report[0]);
    const std::string why = std::strerror(report[1]);
    if (report[0] == kExec) {
      return unavailable(prefix + "cannot start the test program " + args[0] + " " + who + ": " + why);
    }
    return unavailable(prefix + "cannot switch to user '" + user + "' (uid " + std::to_string(uid) + "): " + step +
                       ": " + why);
  }
  // gtest ends with 0 on success and 1 when tests failed; both leave the verdict to the report.
  // Other endings are failures here, such as signal 11, reported as "was killed by signal 11".
  if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 1)) {
    const std::string end = WIFSIGNALED(status) ? "was killed by signal " + std::to_string(WTERMSIG(status))
                                                : "ended with status " + std::to_string(WEXITSTATUS(status));
    return {UserRunOutcome::kFailed, "the test program " + end + " " + who + ":\n" + output};
  }
  UserRun run = read_result(json_file, test_name, output, who);
  // The test can pass while the program still ends with 1, for example after a failure in a global
  // tear-down; that must not count as a pass.
  if (run.outcome == UserRunOutcome::kPassed && WEXITSTATUS(status) != 0) {
    return {UserRunOutcome::kFailed, "the test program failed " + who + ":\n" + output};
  }
  return run;
}

}  // namespace vessarin::testing
