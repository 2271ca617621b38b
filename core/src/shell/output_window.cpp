/*
 * Keeps the first bytes of a stream in a head buffer and sends the rest to a ring that holds the
 * latest ones. push counts overwritten bytes too, and text compares that count with the capacity
 * to decide whether head and tail still adjoin or need a note between them.
 */
#include "shell/output_window.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "util/text.hpp"

namespace vessarin::shell {

// A cap of 5 splits into 3 and 2. The ring is sized, not just reserved, because push copies
// straight into its storage.
OutputWindow::OutputWindow(std::size_t cap) : head_cap_((cap + 1) / 2), tail_cap_(cap / 2), ring_(cap / 2) {
  head_.reserve(head_cap_);
}

void OutputWindow::push(std::string_view chunk) {
  const std::uint64_t n = chunk.size();
  total_ = total_ > std::numeric_limits<std::uint64_t>::max() - n ? std::numeric_limits<std::uint64_t>::max()
                                                                  : total_ + n;
  if (head_.size() < head_cap_) {
    const std::size_t take = std::min(chunk.size(), head_cap_ - head_.size());
    head_.append(chunk.substr(0, take));
    chunk.remove_prefix(take);
  }
  // With a cap of 0 or 1 the ring has no room, and the modulo below would divide by zero.
  if (chunk.empty() || tail_cap_ == 0) return;
  if (chunk.size() >= tail_cap_) {
    chunk.remove_prefix(chunk.size() - tail_cap_);
    std::memcpy(ring_.data(), chunk.data(), tail_cap_);
    ring_start_ = 0;
    ring_len_ = tail_cap_;
    return;
  }
  // Write after the newest byte, wrapping; drop the oldest bytes that overflow.
  std::size_t write_at = (ring_start_ + ring_len_) % tail_cap_;
  // With capacity 5, start 0 and length 4, a 3-byte chunk puts one byte at index 4 and two at
  // index 0; grown is 7, so start moves to 2.
  const std::size_t first = std::min(chunk.size(), tail_cap_ - write_at);
  std::memcpy(ring_.data() + write_at, chunk.data(), first);
  std::memcpy(ring_.data(), chunk.data() + first, chunk.size() - first);
  const std::size_t grown = ring_len_ + chunk.size();
  if (grown > tail_cap_) {
    ring_start_ = (ring_start_ + (grown - tail_cap_)) % tail_cap_;
    ring_len_ = tail_cap_;
  } else {
    ring_len_ = grown;
  }
}

std::string OutputWindow::tail_bytes() const {
  std::string out;
  out.reserve(ring_len_);
  const std::size_t first = std::min(ring_len_, tail_cap_ - ring_start_);
  out.append(ring_.data() + ring_start_, first);
  out.append(ring_.data(), ring_len_ - first);
  return out;
}

std::string truncation_line(std::uint64_t omitted, std::size_t head_bytes, std::size_t tail_bytes) {
  std::string line(kTruncationMarker);
  line += std::to_string(omitted) + " byte(s); showing first " + std::to_string(head_bytes) + " and last " +
          std::to_string(tail_bytes) + " \u2026]";
  return line;
}

std::string OutputWindow::text() const {
  const std::string tail = tail_bytes();
  if (total_ > static_cast<std::uint64_t>(cap())) {
    const std::uint64_t kept = head_.size() + tail.size();
    const std::uint64_t omitted = total_ > kept ? total_ - kept : 0;
    return text::lossy_utf8(head_) + "\n" + truncation_line(omitted, head_.size(), tail.size()) + "\n" +
           text::lossy_utf8(tail);
  }
  // Joining before decoding keeps a character whole when it straddles the border between head and
  // tail.
  return text::lossy_utf8(head_ + tail);
}

}  // namespace vessarin::shell
