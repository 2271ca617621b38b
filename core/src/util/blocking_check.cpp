#include "util/blocking_check.hpp"

// libbacktrace reads the symbol table, and the line tables where the build
// keeps them (the program, not the test programs): each frame names its
// function and, where it can, its source line.
#define BOOST_STACKTRACE_USE_BACKTRACE
#include <boost/stacktrace.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "util/env.hpp"
#include "util/text.hpp"

namespace vessarin {

namespace blocking_detail {
thread_local int frame_marks = 0;
}  // namespace blocking_detail

namespace {

struct Checker {
  std::mutex mu;
  bool pending_loaded = false;
  std::vector<std::string> pending;
  std::unordered_set<std::size_t> seen_stacks;
  std::unordered_set<std::string> seen_sites;
};

Checker& checker() {
  static Checker state;
  return state;
}

BlockingCheckMode read_mode() {
  const auto raw = env::text("VESSARIN_BLOCKING_CHECK");
  if (!raw || raw->empty()) return BlockingCheckMode::Off;
  if (*raw == "fail") return BlockingCheckMode::Fail;
  // Any other value asks for the report: a misspelt "fail" still shows what it finds.
  return BlockingCheckMode::Report;
}

// The path from the repository's root: the part from the last "core", "app",
// "companion", "bench" or "fuzz" folder that holds "src" or "tests". Empty
// when the program carries no line tables (the test programs drop them).
std::string repository_path(std::string_view file) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= file.size()) {
    const std::size_t slash = file.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? file.size() : slash;
    parts.push_back(file.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  for (std::size_t i = parts.size(); i-- > 1;) {
    const std::string_view top = parts[i - 1];
    const bool known_top = top == "core" || top == "app" || top == "companion" || top == "bench" || top == "fuzz";
    if (known_top && (parts[i] == "src" || parts[i] == "tests" || top == "bench" || top == "fuzz")) {
      std::string out;
      for (std::size_t j = i - 1; j < parts.size(); ++j) {
        if (!out.empty()) out += '/';
        out += parts[j];
      }
      return out;
    }
  }
  return std::string(file);
}

// A frame's function without its parameters, so a lambda names the function
// that holds it: "vessarin::a::B::draw()::{lambda()#1}::operator()" gives
// "vessarin::a::B::draw". Every program has these names (the symbol table),
// also the test programs, which keep no line tables.
std::string function_of(std::string_view name) {
  int angle = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '<') ++angle;
    if (name[i] == '>' && angle > 0) --angle;
    if (name[i] == '(' && angle == 0 && !name.substr(i).starts_with("(anonymous namespace)")) {
      return std::string(name.substr(0, i));
    }
  }
  return std::string(name);
}

// The calls that block themselves (the file, process, lock and network
// layers) and everything not ours (the standard library, the C library): the
// call site is the first frame above them.
bool is_blocking_layer(std::string_view function) {
  if (!function.starts_with("vessarin::")) return true;
  constexpr std::string_view kLayers[] = {
      "vessarin::fs::",          "vessarin::platform::",      "vessarin::FileLock::",
      "vessarin::Channel<",      "vessarin::SystemClock::",   "vessarin::git::run_git",
      "vessarin::git::git_command", "vessarin::git::(anonymous namespace)::", "vessarin::brain::BrainWriteLock::",
      "vessarin::credentials::(anonymous namespace)::", "vessarin::blocking_detail::", "vessarin::note_blocking",
  };
  for (std::string_view layer : kLayers) {
    if (function.starts_with(layer)) return true;
  }
  return false;
}

void load_pending(Checker& st) {
  if (st.pending_loaded) return;
  st.pending_loaded = true;
  const auto file = env::non_empty("VESSARIN_BLOCKING_PENDING");
  if (!file) return;
  std::ifstream in(*file);
  if (!in) {
    std::fprintf(stderr, "[vessarin] blocking check: the pending list %s could not be read\n", file->c_str());
    return;
  }
  std::string line;
  while (std::getline(in, line)) {
    const std::string_view entry = text::trim(line);
    if (entry.empty() || entry.front() == '#') continue;
    st.pending.emplace_back(entry);
  }
}

// An entry names a function ("vessarin::a::B::draw") or, ending in "::", every
// function of a namespace or class.
bool is_pending(const Checker& st, std::string_view function) {
  for (const std::string& entry : st.pending) {
    if (entry.ends_with("::") ? function.starts_with(entry) : function == entry) return true;
  }
  return false;
}

// How many frames from the call site up may name a pending entry: the
// instrumented builds inline less, so their call site can be a helper of the
// function the optimised build names.
constexpr std::size_t kPendingReach = 4;

}  // namespace

BlockingCheckMode blocking_check_mode() {
  static const BlockingCheckMode mode = read_mode();
  return mode;
}

namespace blocking_detail {

void report(std::string_view what, std::string_view subject) {
  // The report itself reads files (the pending list, the binary's line
  // tables): no frame marks while it runs.
  const int saved = frame_marks;
  frame_marks = 0;
  struct Restore {
    int saved;
    ~Restore() { frame_marks = saved; }
  } restore{saved};

  const boost::stacktrace::stacktrace trace(1, 48);
  std::size_t key = 0;
  for (const auto& frame : trace) {
    key = key * 1'000'003u ^ std::hash<const void*>{}(frame.address());
  }
  Checker& st = checker();
  std::lock_guard lock(st.mu);
  if (!st.seen_stacks.insert(key).second) return;
  load_pending(st);

  std::vector<std::string> functions;
  std::vector<std::string> files;
  functions.reserve(trace.size());
  files.reserve(trace.size());
  std::size_t site = trace.size();
  for (std::size_t i = 0; i < trace.size(); ++i) {
    functions.push_back(function_of(trace[i].name()));
    files.push_back(repository_path(trace[i].source_file()));
    if (site == trace.size() && !is_blocking_layer(functions.back())) site = i;
  }
  const auto place = [&](std::size_t i) {
    return files[i].empty() ? std::string() : " (" + files[i] + ":" + std::to_string(trace[i].source_line()) + ")";
  };
  const std::string site_text = site < trace.size() ? functions[site] + place(site) : std::string("(unknown)");
  if (!st.seen_sites.insert(site_text).second) return;

  bool pending = false;
  for (std::size_t i = site, reached = 0; i < trace.size() && reached < kPendingReach; ++i) {
    if (is_blocking_layer(functions[i])) continue;
    ++reached;
    if (is_pending(st, functions[i])) pending = true;
  }
  const bool fail = blocking_check_mode() == BlockingCheckMode::Fail && !pending;
  std::string out = "[vessarin] blocking work on the window's thread: ";
  out += what;
  if (!subject.empty()) {
    out += ' ';
    out += subject;
  }
  out += "\n  call site: " + site_text + (pending ? " (pending)" : "") + "\n";
  for (std::size_t i = 0; i < trace.size(); ++i) {
    out += "  #" + std::to_string(i) + ' ' + trace[i].name() + place(i) + '\n';
  }
  std::fputs(out.c_str(), stderr);
  std::fflush(stderr);
  // A copy of the call site for whoever gathers them across many programs
  // (window tests read the program's standard error only when they fail).
  if (const auto log = env::non_empty("VESSARIN_BLOCKING_LOG")) {
    const int fd = ::open(log->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
      const std::string line = std::string(pending ? "pending\t" : "new\t") + site_text + "\t" + std::string(what) + "\n";
      (void)!::write(fd, line.data(), line.size());
      ::close(fd);
    }
  }
  if (fail) {
    std::fputs("[vessarin] blocking check: aborting (VESSARIN_BLOCKING_CHECK=fail)\n", stderr);
    std::fflush(stderr);
    std::abort();
  }
}

}  // namespace blocking_detail

FrameThreadScope::FrameThreadScope() : saved_(blocking_detail::frame_marks) {
  if (blocking_check_mode() != BlockingCheckMode::Off) blocking_detail::frame_marks = 1;
}

FrameThreadScope::~FrameThreadScope() { blocking_detail::frame_marks = saved_; }

AllowBlocking::AllowBlocking(BlockingReason reason) : saved_(blocking_detail::frame_marks) {
  (void)reason;
  blocking_detail::frame_marks = 0;
}

AllowBlocking::~AllowBlocking() { blocking_detail::frame_marks = saved_; }

}  // namespace vessarin
