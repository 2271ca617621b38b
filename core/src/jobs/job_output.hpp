// The in-memory output of one background job: both streams interleave in
// arrival order, chunk by chunk, into one bounded text that only grows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "util/text.hpp"

namespace vessarin::jobs {

// Bytes of job output kept; the rest is read (so the job never blocks on a
// full pipe) and dropped.
inline constexpr std::size_t kJobOutputCapBytes = 200000;
inline constexpr std::string_view kOutputCappedMarker = "\n[output capped]";

enum class JobStream { Stdout, Stderr };

// Thread-safe. Each stream is decoded as UTF-8 incrementally, so a character
// split across two reads arrives whole; invalid bytes become U+FFFD.
class JobOutput {
 public:
  // Accepts raw bytes of one stream. The first kJobOutputCapBytes bytes (of
  // both streams together) are kept; when the cap is reached the marker is
  // appended once, and a character cut by the cap is dropped rather than
  // shown broken.
  void append(JobStream stream, std::string_view bytes);
  // End of both streams: an incomplete trailing character becomes U+FFFD.
  void finish();

  // The text after the read offset; moves the offset to the end.
  std::string take_unread();
  // The text after the read offset; leaves the offset.
  std::string unread() const;
  std::string whole() const;
  // The last `max_bytes` bytes, cut forward to a character boundary.
  std::string tail(std::size_t max_bytes) const;
  bool capped() const;

 private:
  mutable std::mutex mu_;
  std::string text_;
  std::size_t read_offset_ = 0;
  std::uint64_t accepted_ = 0;  // raw bytes taken in, both streams
  bool capped_ = false;
  text::Utf8StreamDecoder out_decoder_;
  text::Utf8StreamDecoder err_decoder_;
};

}  // namespace vessarin::jobs
