// One terminal tab (`TerminalSession`) and its running part (`LiveTerminal`):
// the shell on a pseudo-terminal, the reader thread that hands its output to
// the UI thread, the emulator the output is fed into, and the input queue.
//
// Output goes through a bounded channel (kOutputChunks chunks of at most
// kReadChunk bytes, 1 MiB): when the UI falls behind, the reader waits, the
// pseudo-terminal fills and the program writing waits too, so a flood costs
// no memory. Input never blocks the UI thread: the master is non-blocking,
// bytes the shell has not read yet wait in the tab's queue and go out as it
// reads. Answers to the program's own queries are dropped while more than
// kAnswerQueueLimit bytes of input wait (a program that floods queries and
// never reads cannot grow the queue).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <map>
#include <mutex>
#include <thread>

#include "platform/pty.hpp"
#include "terminal/emulator.hpp"
#include "terminal/shell_profile.hpp"
#include "util/channel.hpp"
#include "util/result.hpp"
#include "util/unique_fd.hpp"

namespace vessarin::terminal {

inline constexpr std::size_t kReadChunk = 8192;
inline constexpr std::size_t kOutputChunks = 128;  // x kReadChunk = 1 MiB
inline constexpr std::size_t kAnswerQueueLimit = 64 * 1024;
inline constexpr std::size_t kStartupCaptureLimit = 4096;
inline constexpr std::chrono::milliseconds kRepaintThrottle{16};

// Asks the window for a frame after the delay (0: at once); any thread.
using RepaintWaker = std::function<void(std::chrono::milliseconds delay)>;

// The reader thread's body: reads `fd` in kReadChunk pieces into `output`
// until a read fails or ends, the channel closes or `stop_fd` (an eventfd)
// becomes readable; each chunk counts the wake cause "terminal" and asks for
// a frame, at most one at once per kRepaintThrottle, the rest delayed to the
// end of the window.
void terminal_reader_loop(int fd, int stop_fd, ChannelPtr<std::string> output, RepaintWaker waker);

class LiveTerminal;

// Between a shell's start on the blocking pool and the frame that takes it:
// the job leaves its outcome here; a tab stopped meanwhile marks it
// abandoned and the job drops the shell itself.
struct ShellStart {
  std::mutex mu;
  bool abandoned = false;
  std::optional<Result<std::unique_ptr<LiveTerminal>>> answer;
};

class LiveTerminal {
 public:
  LiveTerminal() = default;
  LiveTerminal(const LiveTerminal&) = delete;
  LiveTerminal& operator=(const LiveTerminal&) = delete;
  // Stops the reader (it is woken, never left blocked) and the shell.
  ~LiveTerminal();

  std::unique_ptr<TerminalEmulator> emulator;
  std::unique_ptr<platform::PtyChild> child;
  UniqueFd reader_fd;
  UniqueFd writer_fd;
  UniqueFd reader_stop;  // eventfd
  ChannelPtr<std::string> output;
  std::jthread reader;
  std::filesystem::path working_folder;
  std::uint64_t bytes_received = 0;
  std::string startup_capture;
  std::size_t display_offset = 0;  // the emulator's, mirrored after each change
  float scroll_accumulator = 0.0f;
  ShellProfile profile = ShellProfile::Sh;
  // Input not yet taken by the shell, from input_offset on.
  std::string input;
  std::size_t input_offset = 0;
  // A chunk fed only in part (the frame's budget ran out inside it).
  std::string pending_output;
  std::size_t pending_offset = 0;

  // Set while the shell starts on the blocking pool: the emulator and the
  // input queue are there at once (keys typed meanwhile wait in `input`),
  // the child, the descriptors and the reader come with the answer.
  std::shared_ptr<ShellStart> start;

  std::size_t queued_input() const { return input.size() - input_offset; }
  bool starting() const { return start != nullptr; }
  // Writes what the shell takes now; the rest waits (all of it while the
  // shell starts). A write error (the shell is gone) drops the queue.
  void flush_input();
  // Takes the start's answer once it is there: nothing while it is pending
  // (or there was none), success when the shell now runs (the waiting input
  // is written and the pseudo-terminal gets the emulator's size), else the
  // start's error.
  std::optional<Status> settle_start();
  // Feeds at most `budget` bytes of waiting output into the emulator (the
  // startup capture, bytes received and the offset mirror kept); returns the
  // bytes fed.
  std::size_t feed_output(std::size_t budget);
  // Whether output waits (in the channel or part of a chunk).
  bool output_waiting() const;
};

struct TerminalSession {
  std::uint64_t id = 0;
  std::string title = "Terminal";
  bool custom_name = false;
  ShellProfile profile = ShellProfile::Sh;
  std::optional<std::string> error;
  std::unique_ptr<LiveTerminal> live;

  // Ends the tab's shell, if any, and clears its error. The shell is ended
  // on the blocking pool (the kill waits for it to go); the tab is without
  // it at once.
  void stop();
};

// Queues `bytes` for the tab's shell and writes what it takes now; nothing
// without a shell.
void write_to_pty(TerminalSession& session, std::string_view bytes);

// Resizes the tab's emulator and its pseudo-terminal (TIOCSWINSZ); a size of
// 0 is taken as 1. Errors are dropped.
void resize_session(TerminalSession& session, std::uint16_t rows, std::uint16_t cols);

// Returns the view to the live screen.
void scroll_to_bottom(TerminalSession& session);

struct StartRequest {
  LaunchCommand command;
  std::map<std::string, std::string> env;
  std::filesystem::path cwd;
  std::uint16_t rows = 24;
  std::uint16_t cols = 80;
  RepaintWaker waker;
};

// Starts a shell for `profile` and waits for it (the blocking pool's half
// of `begin_live_terminal`); the error is one of the start texts
// ("Failed to open PTY: ", "Failed to spawn shell: ", "Failed to attach
// terminal reader: ", "Failed to attach terminal writer: ") and the system's.
Result<std::unique_ptr<LiveTerminal>> start_live_terminal(const StartRequest& request, ShellProfile profile);

// The frame's half: a live terminal with its emulator, working folder and
// profile, starting (`LiveTerminal::starting`); the start runs on the
// blocking pool and the waker asks for a frame when it answers.
std::unique_ptr<LiveTerminal> begin_live_terminal(const StartRequest& request, ShellProfile profile);

// Ends a live terminal off the calling thread (its destructor joins the
// reader and waits for the shell to go).
void retire_live_terminal(std::unique_ptr<LiveTerminal> live);

}  // namespace vessarin::terminal
