// A bounded head-and-tail window over one output stream: a command that prints
// gigabytes costs a fixed amount of memory, and the reader still sees how the
// output began and how it ended.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vessarin::shell {

// Budgets of a foreground command's streams.
inline constexpr std::size_t kStdoutCaptureBytes = 100000;
inline constexpr std::size_t kStderrCaptureBytes = 50000;

class OutputWindow {
 public:
  // Keeps the first ceil(cap/2) and the last floor(cap/2) bytes; both buffers
  // are allocated here, once, at full size.
  explicit OutputWindow(std::size_t cap);

  // Accepts a chunk of any size.
  void push(std::string_view chunk);

  // Bytes seen so far (saturating).
  std::uint64_t total() const { return total_; }
  std::size_t cap() const { return head_cap_ + tail_cap_; }

  // The stream as text. Within the cap: the whole stream, invalid UTF-8
  // replaced by U+FFFD. Beyond it: "{head}\n[… truncated {omitted} byte(s);
  // showing first {h} and last {t} …]\n{tail}", head and tail decoded
  // separately (a character cut at either edge shows as U+FFFD there).
  std::string text() const;

 private:
  std::string tail_bytes() const;

  std::size_t head_cap_;
  std::size_t tail_cap_;
  std::string head_;
  std::vector<char> ring_;
  std::size_t ring_start_ = 0;  // index of the oldest byte
  std::size_t ring_len_ = 0;
  std::uint64_t total_ = 0;
};

// The note between head and tail; the condensing of compiler output keeps
// every line that holds kTruncationMarker.
inline constexpr std::string_view kTruncationMarker = "[\u2026 truncated ";
std::string truncation_line(std::uint64_t omitted, std::size_t head_bytes, std::size_t tail_bytes);

}  // namespace vessarin::shell
