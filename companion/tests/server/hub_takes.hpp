// What a test takes from the phone hub's queue: every frame queued now, the
// prompts among them, or whether a Resync came (the other frames taken with
// them are dropped).
#pragma once

#include <algorithm>
#include <vector>

#include "server/hub.hpp"

namespace vessarin::remote::mod::testing {

inline std::vector<ClientFrame> take_frames(PhoneHub& hub) {
  std::vector<ClientFrame> out;
  for (ClientFrame& f : hub.frames()->take_all()) out.push_back(std::move(f));
  return out;
}

inline std::vector<client::Prompt> take_prompts(PhoneHub& hub) {
  std::vector<client::Prompt> out;
  for (ClientFrame& f : take_frames(hub)) {
    if (auto* p = std::get_if<client::Prompt>(&f)) out.push_back(std::move(*p));
  }
  return out;
}

inline bool take_resync(PhoneHub& hub) {
  const std::vector<ClientFrame> frames = take_frames(hub);
  return std::any_of(frames.begin(), frames.end(),
                     [](const ClientFrame& f) { return std::holds_alternative<client::Resync>(f); });
}

}  // namespace vessarin::remote::mod::testing
