/*
 * Turns plain facts about a chat into what the codec shows, keeping nothing between calls. The
 * link state comes from the run's timing and the background flags, and label, colour and
 * brightness are looked up from it. The frequency is a hash of the agent's id, moved on past
 * numbers held by other ids, so it depends on the set of ids and not on their order in the roster.
 */
#include "codec/codec_link.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <cstdio>
#include <vector>

#include "chat_text/text_helpers.hpp"
#include "codec/codec_palette.hpp"
#include "editor/base/unicode.hpp"
#include "util/text.hpp"

namespace vessarin::codec {

namespace {

constexpr std::uint16_t kChannels = 3000;
constexpr std::uint16_t kEmptyIdChannel = 1261;
constexpr std::size_t kAgentLabelChars = 14;
constexpr double kDialingSeconds = 1.0;

std::uint16_t home_channel(std::string_view id) {
  if (id.empty()) return kEmptyIdChannel;
  return static_cast<std::uint16_t>(fnv1a_32(id) % kChannels);
}

}  // namespace

const char* codec_link_label(CodecLink link) {
  switch (link) {
    case CodecLink::Dialing:
      return "DIALING";
    case CodecLink::Live:
      return "LIVE";
    case CodecLink::Standby:
      return "STDBY";
    case CodecLink::Offline:
      break;
  }
  return "OFFLINE";
}

ui::Color32 codec_link_color(CodecLink link) {
  // A default palette is used here, so these colours do not follow a palette handed to the
  // painters.
  const CodecPalette palette;
  switch (link) {
    case CodecLink::Dialing:
    case CodecLink::Live:
      return palette.phosphor;
    case CodecLink::Standby:
      return palette.amber;
    case CodecLink::Offline:
      break;
  }
  return ui::Color32::rgba(0, 140, 36, 140);
}

float codec_link_brightness(CodecLink link) {
  switch (link) {
    case CodecLink::Dialing:
    case CodecLink::Standby:
      return 0.55f;
    case CodecLink::Live:
      return 0.95f;
    case CodecLink::Offline:
      break;
  }
  return 0.22f;
}

CodecLink derive_codec_link(const CodecLinkInputs& in) {
  if (in.running) {
    const double age = in.now - in.run_started_at;
    // Both conditions must hold. For a run started at 10 with output at 10.3, the link is Dialing
    // at 10.4 and Live from 11; without output it stays Dialing however long it runs.
    return age >= kDialingSeconds && in.first_output_at ? CodecLink::Live : CodecLink::Dialing;
  }
  return in.parked_on_background && in.chat_job_running ? CodecLink::Standby : CodecLink::Offline;
}

std::uint32_t fnv1a_32(std::string_view bytes) {
  std::uint32_t h = 2166136261u;
  for (const char c : bytes) {
    // Going through unsigned char keeps bytes above 127 from being sign-extended, which would flip
    // the upper bits of the hash. The multiplication wraps at 32 bits as the hash requires.
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

// Ids that sort after the agent cannot change its number, because the walk returns on reaching it;
// ids that sort before it can. With homes 2999, 2999 and 0 in sorted order, the ids get 2999, 0
// and 1.
std::uint16_t channel_number(std::span<const std::string> roster_ids, std::string_view agent_id) {
  std::vector<std::string_view> ids;
  ids.reserve(roster_ids.size() + 1);
  for (const std::string& id : roster_ids) ids.emplace_back(id);
  // Adding the agent lets the walk find it even when the roster lacks it; a duplicate is erased
  // below, or it would take a second number. The views borrow the callers' strings and live only
  // for this call.
  ids.push_back(agent_id);
  // std::string_view compares as unsigned bytes (char_traits<char>), the order the walk is in.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::bitset<kChannels> taken;
  for (const std::string_view id : ids) {
    std::uint16_t n = home_channel(id);
    // At most 3000 numbers exist; with every one taken the walk stops where it began.
    for (std::uint16_t tries = 0; taken.test(n) && tries < kChannels; ++tries) n = n + 1 == kChannels ? 0 : n + 1;
    if (id == agent_id) return n;
    taken.set(n);
  }
  return home_channel(agent_id);  // not reached: the agent's id is in the walk
}

std::string channel_frequency_text(std::uint16_t channel) {
  // The modulo keeps larger inputs in the band. Channel 475 reads "144.75", and the padding turns
  // channel 5 into "140.05".
  const unsigned n = channel % kChannels;
  char out[16];
  std::snprintf(out, sizeof out, "%u.%02u", 140 + n / 100, n % 100);
  return out;
}

std::optional<std::string> channel_frequency(std::span<const std::string> roster_ids,
                                             const std::optional<std::string>& agent_id) {
  if (!agent_id) return std::nullopt;
  return channel_frequency_text(channel_number(roster_ids, *agent_id));
}

float lamp_level(double now, std::optional<double> stamp) {
  if (!stamp) return 0;
  const double elapsed = now - *stamp;
  // Also true when the difference is NaN, so a broken clock leaves the lamp dark. Normally a stamp
  // 0.15 s old gives 0.75.
  if (!(elapsed >= 0)) return 0;
  return static_cast<float>(std::clamp(1.0 - elapsed / kLampFadeSeconds, 0.0, 1.0));
}

bool lights_memory_lamp(std::string_view tool_name) {
  static constexpr std::array<std::string_view, 7> kMemoryTools{
      "MemoryList", "SkillsList", "MemoryRecall", "ProjectEvents", "WikiAppendLog", "MemoryRemember",
      "VessarinPrepare"};
  // Names must match exactly, including case.
  return std::find(kMemoryTools.begin(), kMemoryTools.end(), tool_name) != kMemoryTools.end();
}

std::string codec_agent_label(const std::optional<std::string>& display_name) {
  if (!display_name) return "\u2014";
  std::u32string chars;
  chars.reserve(display_name->size());
  for (std::string_view rest = *display_name; !rest.empty();) {
    const text::DecodedChar d = text::decode_char(rest);
    chars.push_back(d.valid ? d.cp : U'\uFFFD');
    // Removes at least one byte, so the loop ends even if a decode reports length 0. Bad bytes
    // become the replacement character.
    rest.remove_prefix(std::max<std::size_t>(d.length, 1));
  }
  std::string upper;
  upper.reserve(display_name->size());
  for (const char32_t c : editor::to_upper(chars)) text::append_utf8(upper, c);
  // Shortening comes after upper-casing so that the limit applies to the text as shown.
  return chat_text::ellipsize_middle(upper, kAgentLabelChars);
}

}  // namespace vessarin::codec
