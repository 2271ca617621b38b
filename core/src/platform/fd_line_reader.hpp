// FdLineReader: reads lines from a descriptor (a program's standard input, a
// pipe) on a thread it owns and hands each one to a callback. Unlike a thread
// blocked in a read, it stops when asked: the destructor wakes the thread and
// joins it, so a program can end while nobody has closed its input.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

namespace vessarin::platform {

class FdLineReader {
 public:
  // Called on the reader's thread with each line, without its "\n" (a last
  // line without one is delivered at end of input). A "\r" before the "\n"
  // is kept: the caller decides what a line means.
  using LineHandler = std::function<void(std::string_view line)>;

  // Starts reading `fd` (not owned; it must stay open while the reader
  // lives). Throws std::system_error when no thread or wake-up descriptor can
  // be had.
  FdLineReader(int fd, LineHandler on_line);
  ~FdLineReader();  // stops the thread (mid-line input is dropped) and joins it
  FdLineReader(const FdLineReader&) = delete;
  FdLineReader& operator=(const FdLineReader&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vessarin::platform
