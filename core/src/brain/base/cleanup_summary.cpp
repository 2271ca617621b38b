/*
 * Appends the six counts in field order to one string; the first five are each followed by the
 * middle-dot separator, the last by nothing.
 */
#include "brain/base/cleanup_summary.hpp"

namespace vessarin::brain {

std::string format_cleanup_summary(const MemoryCleanupCounts& c) {
  constexpr const char* kSep = " \u00b7 ";
  std::string out;
  out += std::to_string(c.duplicate_pairs) + " dup pairs" + kSep;
  out += std::to_string(c.prune) + " prune" + kSep;
  out += std::to_string(c.promote) + " promote" + kSep;
  out += std::to_string(c.isolated) + " isolated" + kSep;
  out += std::to_string(c.derived) + " derived" + kSep;
  out += std::to_string(c.edges_evaporated) + " edges evaporated";
  return out;
}

}  // namespace vessarin::brain
