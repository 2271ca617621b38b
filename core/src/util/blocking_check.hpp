// The window's thread only drains channels and draws: file reads and writes,
// processes, git, locks, sleeps and network calls belong on the blocking pool.
// The calls that block say so through note_blocking(); while a thread draws a
// frame (a FrameThreadScope is held) and the check is switched on, each such
// call site is reported once, and with "fail" the program aborts after the
// report, so a test that reaches one goes red.
//
// VESSARIN_BLOCKING_CHECK, read once: unset or empty, off; "report", a report
// on standard error per call site; "fail", the report, then abort. Call sites
// VESSARIN_BLOCKING_PENDING lists are reported and never aborted on: they wait
// for their work to move to the pool. Its lines ("#" starts a comment) name the
// calling function as the report does, "vessarin::area::Type::function", or
// end in "::" for a whole namespace or class. Names, not files: the test
// programs keep no line tables. VESSARIN_BLOCKING_LOG, a path, gets a line
// per reported call site too.
//
// Off a marked frame the cost is one thread_local read.
#pragma once

#include <string_view>

namespace vessarin {

// The only reasons a frame may block: a picture the run was asked for
// (screenshot and probe modes) and the last saves before a restart or an
// update hands the window over.
enum class BlockingReason { ProgramOutput, HandOver };

enum class BlockingCheckMode { Off, Report, Fail };

namespace blocking_detail {
// Greater than zero while this thread draws a checked frame outside any
// AllowBlocking.
extern thread_local int frame_marks;
void report(std::string_view what, std::string_view subject);
}  // namespace blocking_detail

// The mode from the environment, read once per process.
BlockingCheckMode blocking_check_mode();

// Says that the calling thread is about to block on `what` (a short name of the
// call, "read file", "git") about `subject` (a path, a program, the git
// arguments; never a secret).
inline void note_blocking(std::string_view what, std::string_view subject = {}) {
  if (blocking_detail::frame_marks > 0) [[unlikely]] blocking_detail::report(what, subject);
}

// Whether a call now would be reported: for a subject that costs work to build.
inline bool blocking_is_checked() { return blocking_detail::frame_marks > 0; }

// Held by the window's loop from the frame's first work to the end of its
// drawing, and by the headless test frame.
class FrameThreadScope {
 public:
  FrameThreadScope();
  ~FrameThreadScope();
  FrameThreadScope(const FrameThreadScope&) = delete;
  FrameThreadScope& operator=(const FrameThreadScope&) = delete;

 private:
  int saved_;
};

// Lets the frame block for one of the two reasons above.
class AllowBlocking {
 public:
  explicit AllowBlocking(BlockingReason reason);
  ~AllowBlocking();
  AllowBlocking(const AllowBlocking&) = delete;
  AllowBlocking& operator=(const AllowBlocking&) = delete;

 private:
  int saved_;
};

}  // namespace vessarin
