/*
 * Runs CMake as child processes to build the program into the sibling build folder, then copies
 * the result into a run folder under a name carrying the time. The two halves are separate calls:
 * build_next_program yields a path and stage_program takes one, and both check that the file is
 * there before going on. Each CMake run goes through run_step, which polls for cancellation while
 * the child's callbacks fill a shared OutputTail. That tail is quoted only when the step fails.
 */
#include "app_control/restart_build.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include <unistd.h>

#include "relaunch/relaunch.hpp"
#include "platform/process.hpp"
#include "util/env.hpp"
#include "util/text.hpp"

namespace vessarin::app_control {

namespace {

// Bytes of output kept while a build runs; comfortably more than the quoted
// tail even for multi-byte text.
constexpr std::size_t kTailBytes = 64 * 1024;

// Keeps the end of a stream of unknown length in bounded memory. The mutex covers both methods
// because the child's output callbacks may add bytes on another thread than the one that reads the
// tail.
class OutputTail {
 public:
  void add(std::string_view bytes) {
    std::lock_guard lock(mu_);
    buf_.append(bytes);
    // Trimming waits until the buffer passes twice the limit, so the bytes are not shifted on each
    // add. With a 64 KiB limit, growing past 128 KiB cuts the buffer back to its last 64 KiB.
    if (buf_.size() > 2 * kTailBytes) buf_.erase(0, buf_.size() - kTailBytes);
  }
  std::string last_chars(std::size_t n) const {
    std::lock_guard lock(mu_);
    std::string_view view = buf_;
    // The buffer may hold up to 128 KiB between trims, so the view is narrowed again here. Either
    // cut can fall inside a multi-byte character, which is why the text goes through lossy_utf8
    // before characters are counted.
    if (view.size() > kTailBytes) view.remove_prefix(view.size() - kTailBytes);
    const std::string text = text::lossy_utf8(view);
    return std::string(text::take_last_chars(text, n));
  }

 private:
  mutable std::mutex mu_;
  std::string buf_;
};

// Looks for an executable regular file in each PATH folder without starting anything. An unset
// PATH gives false.
bool on_path(std::string_view program) {
  const std::optional<std::string> path = env::text("PATH");
  if (!path) return false;
  std::string_view rest = *path;
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    // Empty entries, as in "/a::/b", are skipped; the current directory is not searched for them.
    if (!dir.empty()) {
      std::error_code ec;
      const stdfs::path candidate = stdfs::path(dir) / program;
      if (stdfs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return true;
    }
    // Without a further colon, dir was the whole remainder. Leaving here also keeps npos + 1,
    // which wraps to 0, from removing nothing and looping forever.
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

// Runs one step of the build; `what` names it in the texts.
Status run_step(const std::vector<std::string>& argv, const stdfs::path& cwd, std::string_view what,
                const CancelFlag& cancel, std::chrono::milliseconds poll) {
  // Shared ownership: both callbacks hold the tail as well, so it exists for as long as either the
  // child or this function can use it.
  auto tail = std::make_shared<OutputTail>();
  platform::ChildProcess::Options options;
  options.argv = argv;
  options.cwd = cwd;
  options.pipe_stdin = false;
  // Compilers report on standard error, but CMake's build tools relay a failed
  // command's messages on standard output: both streams are kept.
  options.merge_stderr = true;
  options.kill_grace = std::chrono::milliseconds(500);
  options.on_stdout = [tail](std::string_view bytes) { tail->add(bytes); };
  options.on_stderr = [tail](std::string_view bytes) { tail->add(bytes); };
  auto spawned = platform::ChildProcess::spawn(std::move(options));
  if (!spawned) return Error(spawned.error().kind, "could not start " + std::string(what) + ": " + spawned.error().message);
  std::unique_ptr<platform::ChildProcess> child = std::move(*spawned);
  while (true) {
    // Checked before each wait, so a cancel is noticed within about one poll interval, and one set
    // before the start stops the child at once. The wait after the kill is bounded at five seconds
    // and its result is not used: the step reports Cancelled either way.
    if (cancel.is_cancelled()) {
      child->kill_tree();
      child->wait(std::chrono::milliseconds(5000));
      return Error(ErrorKind::Cancelled, "RestartVessarin cancelled during " + std::string(what) + ".");
    }
    if (child->wait(poll)) break;
  }
  // Both values are read before the reset below, since the child object is gone afterwards. The
  // tail in turn is read only after the reset, when the last output has arrived.
  const std::optional<int> code = child->exit_code();
  const std::optional<int> signal = child->exit_signal();
  child.reset();  // the output readers are done once the child is released
  if (code && *code == 0) return {};
  return Error(ErrorKind::Other, std::string(what) + " failed (status " + exit_status_text(code, signal) + "). " +
                                     tail->last_chars(kBuildTailChars));
}

}  // namespace

bool is_source_root(const stdfs::path& folder) {
  std::error_code ec;
  // A path that cannot be examined counts as missing: the error code is swallowed and the answer
  // is false.
  for (const char* file : {"CMakeLists.txt", "app/CMakeLists.txt", "core/CMakeLists.txt"}) {
    if (!stdfs::is_regular_file(folder / file, ec)) return false;
  }
  return true;
}

std::string exit_status_text(std::optional<int> exit_code, std::optional<int> signal) {
  // The exit code wins if both values are given. run_step puts this text in parentheses, for
  // example "(status exit code: 2)".
  if (exit_code) return "exit code: " + std::to_string(*exit_code);
  if (signal) return "signal: " + std::to_string(*signal);
  return "unknown";
}

Result<stdfs::path> build_next_program(const stdfs::path& source_root, const CancelFlag& cancel,
                                       std::chrono::milliseconds poll) {
  const stdfs::path build_dir = relaunch::next_build_dir(source_root);
  std::error_code ec;
  // CMake writes this file when it configures, so its presence means the folder already has its
  // settings. Later rebuilds skip this block and keep the generator and options of the first
  // configure.
  if (!stdfs::is_regular_file(build_dir / "CMakeCache.txt", ec)) {
    // A first rebuild configures the sibling folder: the program only (no
    // tests or benchmarks), with Ninja when it is installed.
    std::vector<std::string> configure = {"cmake", "-S", source_root.string(), "-B", build_dir.string(),
                                          "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DVESSARIN_TESTS=OFF",
                                          "-DVESSARIN_BENCH=OFF"};
    // The generator has to be chosen now, because CMake records it in the cache and refuses a
    // different one for the same folder later. Without Ninja, CMake picks its default.
    if (on_path("ninja")) {
      configure.push_back("-G");
      configure.push_back("Ninja");
    }
    Status configured = run_step(configure, source_root, "cmake configure", cancel, poll);
    if (!configured.ok()) return configured.error();
  }
  Status built = run_step({"cmake", "--build", build_dir.string(), "--target", "vessarin"}, source_root,
                          "cmake --build", cancel, poll);
  if (!built.ok()) {
    Error e = built.error();
    // The texts name the whole command, as the operator would type it.
    const std::string prefix = "cmake --build failed";
    // Only the failure text of a finished build starts with the prefix, so "cmake --build failed
    // (status exit code: 2)" gains the target name. Cancellation and start errors begin with other
    // words and pass through unchanged.
    if (e.message.starts_with(prefix)) e.message = "cmake --build --target vessarin failed" + e.message.substr(prefix.size());
    return e;
  }
  const stdfs::path program = relaunch::next_build_exe(build_dir);
  if (!stdfs::is_regular_file(program, ec)) {
    return Error(ErrorKind::NotFound, "cmake --build succeeded but " + program.string() + " is missing");
  }
  return program;
}

stdfs::path staging_dir(const stdfs::path& data_dir) { return data_dir / "run"; }

std::vector<stdfs::path> staged_programs(const stdfs::path& dir) {
  std::vector<stdfs::path> out;
  std::error_code ec;
  // If the folder is missing or unreadable, the iterator is at its end with ec set, and the result
  // is an empty list. An error midway ends the scan with what was found so far.
  stdfs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The prefix is 9 characters long, so "vessarin-" alone is left out while "vessarin-0" is
    // taken.
    if (name.size() > 9 && name.starts_with("vessarin-") && text::is_valid_utf8(name)) out.push_back(it->path());
  }
  // Paths compare as text, so the order follows time as long as the numbers have the same count of
  // digits.
  std::sort(out.begin(), out.end());
  return out;
}

Result<stdfs::path> stage_program(const stdfs::path& program, const std::optional<stdfs::path>& data_dir,
                                  std::int64_t now_ms) {
  std::error_code ec;
  // The source is checked before anything in the run folder changes, so a missing build does not
  // cost an earlier staged program.
  if (!stdfs::is_regular_file(program, ec)) {
    return Error(ErrorKind::NotFound, "built Vessarin is missing at " + program.string());
  }
  if (!data_dir || data_dir->empty()) return Error(ErrorKind::NotFound, "cannot resolve Vessarin data dir");
  const stdfs::path dir = staging_dir(*data_dir);
  stdfs::create_directories(dir, ec);
  if (ec) return Error(ErrorKind::Io, "create run dir: " + ec.message(), ec.value());

  std::vector<stdfs::path> staged = staged_programs(dir);
  if (staged.size() > kStagedKept) {
    // Removes from the oldest end: with 5 staged and 3 kept, indexes 0 and 1 go. The new copy
    // comes on top, leaving up to 4. Writing i + kStagedKept avoids an unsigned subtraction, and a
    // file that cannot be deleted does not stop the restart.
    for (std::size_t i = 0; i + kStagedKept < staged.size(); ++i) {
      std::error_code ignored;
      stdfs::remove(staged[i], ignored);
    }
  }
  // A negative clock value is clamped to 0 so that the name holds digits only. Two calls in the
  // same millisecond share a name, and the later copy overwrites the earlier one.
  const stdfs::path target = dir / ("vessarin-" + std::to_string(now_ms < 0 ? 0 : now_ms));
  stdfs::copy_file(program, target, stdfs::copy_options::overwrite_existing, ec);
  if (ec) return Error(ErrorKind::Io, "stage new Vessarin: " + ec.message(), ec.value());
  stdfs::permissions(target, stdfs::perms::owner_all, stdfs::perm_options::add, ec);
  if (ec) return Error(ErrorKind::Io, "stage new Vessarin: " + ec.message(), ec.value());
  return target;
}

}  // namespace vessarin::app_control
