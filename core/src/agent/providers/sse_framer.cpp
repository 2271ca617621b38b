#include "agent/providers/sse_framer.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "util/text.hpp"

namespace vessarin::agent::providers {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The first CR or LF at or after `from`, or npos. LF-only streams are the
// common case: one memchr finds the line end and a second, bounded by it, rules
// out an earlier CR.
std::size_t find_line_end(std::string_view s, std::size_t from) {
  const char* base = s.data();
  std::size_t n = s.size();
  const void* lf = std::memchr(base + from, '\n', n - from);
  std::size_t lf_at = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - base) : n;
  const void* cr = std::memchr(base + from, '\r', lf_at - from);
  if (cr) return static_cast<std::size_t>(static_cast<const char*>(cr) - base);
  return lf ? lf_at : std::string_view::npos;
}

// Most event data is plain ASCII; only text with a byte above 0x7F needs the
// full UTF-8 check, and then only from that byte on.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if ((word & 0x8080808080808080ULL) != 0) break;
  }
  while (i < n && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i == n || text::is_valid_utf8(s.substr(i));
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

void SseFramer::reset() {
  line_.clear();
  bom_.clear();
  bom_done_ = false;
  pending_cr_ = false;
  event_.clear();
  data_.clear();
  has_data_ = false;
  last_id_.clear();
  retry_ms_.reset();
  stopped_ = false;
  failure_.reset();
}

Status SseFramer::overflow() {
  failure_ = "server-sent event larger than " + std::to_string(max_event_bytes_ >> 20) + " MiB";
  return Error(ErrorKind::InvalidData, *failure_);
}

Status SseFramer::feed(std::string_view bytes, const SseHandler& on_event) {
  if (failure_) return Error(ErrorKind::InvalidData, *failure_);
  if (stopped_ || bytes.empty()) return {};
  if (!bom_done_) {
    // The mark may itself arrive in pieces: hold the first bytes until they
    // either complete it or stop matching it.
    std::size_t take = std::min(bytes.size(), kBom.size() - bom_.size());
    bom_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (!kBom.starts_with(bom_)) {
      bom_done_ = true;
      std::string held = std::move(bom_);
      bom_.clear();
      if (auto st = feed_lines(held, on_event); !st || stopped_) return st;
    } else if (bom_.size() == kBom.size()) {
      bom_done_ = true;
      bom_.clear();
    } else {
      return {};
    }
  }
  return feed_lines(bytes, on_event);
}

Status SseFramer::feed_lines(std::string_view s, const SseHandler& on_event) {
  std::size_t pos = 0;
  const std::size_t n = s.size();
  if (n == 0) return {};
  if (pending_cr_) {
    pending_cr_ = false;
    if (s[0] == '\n') pos = 1;
  }
  while (pos < n) {
    std::size_t end = find_line_end(s, pos);
    if (end == std::string_view::npos) {
      if (line_.size() + (n - pos) + data_.size() > max_event_bytes_) return overflow();
      line_.append(s.substr(pos));
      break;
    }
    bool go_on;
    if (line_.empty()) {
      go_on = take_line(s.substr(pos, end - pos), on_event);
    } else {
      if (line_.size() + (end - pos) + data_.size() > max_event_bytes_) return overflow();
      line_.append(s.substr(pos, end - pos));
      go_on = take_line(line_, on_event);
      line_.clear();
    }
    if (failure_) return Error(ErrorKind::InvalidData, *failure_);
    if (s[end] == '\r') {
      if (end + 1 < n) {
        if (s[end + 1] == '\n') ++end;
      } else {
        pending_cr_ = true;
      }
    }
    pos = end + 1;
    if (!go_on) {
      stopped_ = true;
      break;
    }
  }
  return {};
}

bool SseFramer::take_line(std::string_view line, const SseHandler& on_event) {
  if (line.empty()) return dispatch(on_event);
  if (line[0] == ':') return true;  // a comment (keep-alive)
  std::string_view field = line;
  std::string_view value;
  if (auto colon = line.find(':'); colon != std::string_view::npos) {
    field = line.substr(0, colon);
    value = line.substr(colon + 1);
    if (!value.empty() && value[0] == ' ') value.remove_prefix(1);
  }
  if (field == "data") {
    if (data_.size() + value.size() + 1 > max_event_bytes_) {
      (void)overflow();
      return false;
    }
    if (!has_data_ && line.data() == line_.data() && !value.empty()) {
      // A first data line that was carried over several reads (a large
      // payload): take the carried buffer over instead of copying it again.
      const std::size_t offset = static_cast<std::size_t>(value.data() - line_.data());
      data_.swap(line_);
      data_.erase(0, offset);
    } else {
      if (has_data_) data_.push_back('\n');
      data_.append(value);
    }
    has_data_ = true;
  } else if (field == "event") {
    event_.assign(value);
  } else if (field == "id") {
    if (value.find('\0') == std::string_view::npos) last_id_.assign(value);
  } else if (field == "retry") {
    if (all_digits(value)) {
      std::uint64_t ms = 0;
      for (char c : value) {
        if (ms > (UINT64_MAX - 9) / 10) {
          ms = UINT64_MAX;  // saturate: an absurd reconnection time, never a wrapped one
          break;
        }
        ms = ms * 10 + static_cast<std::uint64_t>(c - '0');
      }
      retry_ms_ = ms;
    }
  }
  return true;
}

bool SseFramer::dispatch(const SseHandler& on_event) {
  if (!has_data_) {
    event_.clear();
    return true;
  }
  SseEventView view;
  view.event = event_.empty() ? std::string_view("message") : std::string_view(event_);
  view.data = data_;
  view.id = last_id_;
  if (!valid_utf8(view.data)) {
    scratch_data_ = text::lossy_utf8(view.data);
    view.data = scratch_data_;
  }
  if (!valid_utf8(view.event)) {
    scratch_event_ = text::lossy_utf8(view.event);
    view.event = scratch_event_;
  }
  std::string lossy_id;
  if (!valid_utf8(view.id)) {
    lossy_id = text::lossy_utf8(view.id);
    view.id = lossy_id;
  }
  bool go_on = on_event(view);
  event_.clear();
  data_.clear();
  has_data_ = false;
  return go_on;
}

Status SseFramer::finish(const SseHandler& on_event) {
  Status result;
  if (failure_) {
    result = Error(ErrorKind::InvalidData, *failure_);
  } else if (!stopped_) {
    if (!bom_done_ && !bom_.empty()) {
      // A stream shorter than the mark: its bytes are ordinary text.
      std::string held = std::move(bom_);
      bom_.clear();
      bom_done_ = true;
      result = feed_lines(held, on_event);
    }
    if (result && !stopped_) {
      bool go_on = true;
      if (!line_.empty()) {
        go_on = take_line(line_, on_event);
        line_.clear();
      }
      if (failure_) {
        result = Error(ErrorKind::InvalidData, *failure_);
      } else if (go_on) {
        dispatch(on_event);
      }
    }
  }
  // Whatever happened, the next stream starts clean, except that a failure
  // stays reported until reset().
  auto failure = failure_;
  auto retry = retry_ms_;
  reset();
  failure_ = failure;
  retry_ms_ = retry;
  return result;
}

Result<std::vector<SseEvent>> frame_all(const std::vector<std::string>& pieces, std::size_t max_event_bytes) {
  SseFramer framer(max_event_bytes);
  std::vector<SseEvent> events;
  SseHandler collect = [&](const SseEventView& e) {
    events.push_back(SseEvent::from(e));
    return true;
  };
  for (const std::string& piece : pieces) {
    if (auto st = framer.feed(piece, collect); !st) return st.error();
  }
  if (auto st = framer.finish(collect); !st) return st.error();
  return events;
}

}  // namespace vessarin::agent::providers
