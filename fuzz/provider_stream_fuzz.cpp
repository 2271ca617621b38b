// Model replies are outside input: arbitrary bytes, cut at arbitrary places,
// go through the event framer and every family's parser. Nothing may crash,
// and framing must not depend on where the bytes were cut.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "agent/providers/event_parsers.hpp"
#include "agent/providers/sse_framer.hpp"

using namespace vessarin::agent::providers;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t cut_step = 1 + data[0] % 64;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::vector<std::string> whole_events, cut_events;
  SseHandler parse_all = [&](const SseEventView& e) {
    (void)parse_responses_event(e.event, e.data);
    (void)parse_anthropic_event(e.event, e.data);
    (void)parse_chat_completions_event(e.event, e.data);
    whole_events.push_back(std::string(e.event) + '\0' + std::string(e.data));
    return true;
  };
  SseHandler record = [&](const SseEventView& e) {
    cut_events.push_back(std::string(e.event) + '\0' + std::string(e.data));
    return true;
  };
  SseFramer whole(1 << 20), cut(1 << 20);
  bool whole_ok = whole.feed(bytes, parse_all).ok() && whole.finish(parse_all).ok();
  bool cut_ok = true;
  for (std::size_t at = 0; at < bytes.size() && cut_ok; at += cut_step) cut_ok = cut.feed(bytes.substr(at, cut_step), record).ok();
  cut_ok = cut_ok && cut.finish(record).ok();
  if (whole_ok && cut_ok && whole_events != cut_events) std::abort();
  return 0;
}
