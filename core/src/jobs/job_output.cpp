/*
 * Collects one job's output under a single mutex: raw chunks pass through their stream's decoder
 * into one shared text, which readers copy out whole, from its end, or from a read offset that
 * only moves forward.
 */
#include "jobs/job_output.hpp"

#include <algorithm>

namespace vessarin::jobs {

void JobOutput::append(JobStream stream, std::string_view bytes) {
  std::lock_guard lock(mu_);
  if (capped_ || bytes.empty()) return;
  // Cannot wrap, because accepted_ stays below the cap while capped_ is false. With 199990 bytes
  // accepted, a 25-byte chunk keeps its first 10 and then sets the cap.
  const std::size_t room = kJobOutputCapBytes - static_cast<std::size_t>(accepted_);
  const std::string_view taken = bytes.substr(0, std::min(bytes.size(), room));
  accepted_ += taken.size();
  auto& decoder = stream == JobStream::Stdout ? out_decoder_ : err_decoder_;
  text_ += decoder.push(taken);
  if (accepted_ >= kJobOutputCapBytes) {
    capped_ = true;
    text_ += kOutputCappedMarker;
  }
}

void JobOutput::finish() {
  std::lock_guard lock(mu_);
  // Once capped, the decoders stay unflushed so that nothing follows the marker.
  if (capped_) return;
  text_ += out_decoder_.finish();
  text_ += err_decoder_.finish();
}

std::string JobOutput::take_unread() {
  std::lock_guard lock(mu_);
  std::string out = text_.substr(read_offset_);
  read_offset_ = text_.size();
  return out;
}

std::string JobOutput::unread() const {
  std::lock_guard lock(mu_);
  return text_.substr(read_offset_);
}

std::string JobOutput::whole() const {
  std::lock_guard lock(mu_);
  return text_;
}

std::string JobOutput::tail(std::size_t max_bytes) const {
  std::lock_guard lock(mu_);
  if (text_.size() <= max_bytes) return text_;
  const std::size_t start = text::ceil_char_boundary(text_, text_.size() - max_bytes);
  return text_.substr(start);
}

bool JobOutput::capped() const {
  std::lock_guard lock(mu_);
  return capped_;
}

}  // namespace vessarin::jobs
