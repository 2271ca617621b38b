// What the codec shows of the foreground chat, worked out from plain values
// without the toolkit: the link state and how it reads, the agent's channel
// frequency, the two activity lamps and the agent's name as the codec
// prints it. The agent panel gathers the inputs once per frame.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ui/color.hpp"

namespace vessarin::codec {

// The foreground chat's link: no run; a run connecting (its first second,
// or until its first output); a run answering; or no run while the last one
// waits parked on a background job of the chat that still runs.
enum class CodecLink : std::uint8_t { Offline = 0, Dialing = 1, Live = 2, Standby = 3 };

// "OFFLINE", "DIALING", "LIVE", "STDBY".
const char* codec_link_label(CodecLink link);
// The label's colour in the collapsed strip.
ui::Color32 codec_link_color(CodecLink link);
// How bright the centre display glows: 0.22, 0.55, 0.95, 0.55.
float codec_link_brightness(CodecLink link);

// The facts the link is derived from, all times in seconds on one clock.
struct CodecLinkInputs {
  bool running = false;
  double run_started_at = 0;
  std::optional<double> first_output_at;
  double now = 0;
  // The last run ended parked on a background job, and a job the chat
  // started in the workspace still runs.
  bool parked_on_background = false;
  bool chat_job_running = false;
};

// Live once the run is a second old and has produced output, Dialing before
// (a clock that runs backwards keeps it Dialing); without a run Standby when
// parked on a running job of the chat, else Offline.
CodecLink derive_codec_link(const CodecLinkInputs& in);

// The 32-bit FNV-1a hash of the bytes.
std::uint32_t fnv1a_32(std::string_view bytes);

// The channel number (0..2999) of `agent_id` among `roster_ids`: the ids
// with the agent's own, each once, in ascending byte order, each taking its
// hash modulo 3000 (1261 for an empty id), moved up by one (2999 wraps to 0)
// while an id earlier in that order holds the number.
std::uint16_t channel_number(std::span<const std::string> roster_ids, std::string_view agent_id);
// "{140 + n / 100}.{n % 100:02}": 140.00 .. 169.99.
std::string channel_frequency_text(std::uint16_t channel);
// The frequency text of the foreground agent; none without one.
std::optional<std::string> channel_frequency(std::span<const std::string> roster_ids,
                                             const std::optional<std::string>& agent_id);

// How long a lamp takes to fade once stamped.
inline constexpr double kLampFadeSeconds = 0.6;
// 1 − (now − stamp) / 0.6 clamped to 0..1; 0 without a stamp, and for a
// stamp later than now (a clock that ran backwards) so a lamp never stays lit.
float lamp_level(double now, std::optional<double> stamp);

// Tools whose start lights the memory lamp rather than the tool lamp: the
// ones that consult or record the project's memory.
bool lights_memory_lamp(std::string_view tool_name);

// The agent's name in the codec: its display name in upper case, shortened
// in the middle to 14 characters; "—" without an agent.
std::string codec_agent_label(const std::optional<std::string>& display_name);

}  // namespace vessarin::codec
