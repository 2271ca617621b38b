/*
 * Computes each flicker from the clock alone and keeps no state, so the same time gives the same
 * picture. Jumpy effects cut time into numbered slots, hash the slot number into a pseudo-random
 * unit and change only when the slot does; breathing effects follow a sine instead.
 */
#include "codec/codec_effects.hpp"

#include <algorithm>
#include <cmath>

namespace vessarin::codec {

namespace {

constexpr double kBurstSlotSeconds = 0.6;

float sin_at(double t, double rate) { return static_cast<float>(std::sin(rate * t)); }
float wave(double t, double rate) { return 0.5f + 0.5f * sin_at(t, rate); }

// A time that is not a finite number reads as 0, so a broken clock gives the
// fixed look instead of NaN colours.
double finite_time(double t) { return std::isfinite(t) ? t : 0.0; }

}  // namespace

// The second shift is 4 to 19 bits, so it stays defined. `w >> 22` has at most 10 bits, which
// keeps the XOR within 24 bits: a float holds it exactly and the result can be 1.0 itself.
float codec_unit(std::uint32_t x) {
  const std::uint32_t s = x * 747796405u - 1403630843u;
  const std::uint32_t w = ((s >> ((s >> 28u) + 4u)) ^ s) * 277803737u;
  return static_cast<float>((w & 0xFFFFFFu) ^ (w >> 22u)) / 16777215.0f;
}

std::uint32_t codec_slot(double t, double per_second) {
  const double v = std::floor(t * per_second);
  // The negated comparison also catches NaN. The fmod below wraps huge counts at 2^32 so that the
  // integer casts stay defined; 2.5 s at 12 per second is slot 30.
  if (!(v >= 0) || !std::isfinite(v)) return 0;
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::fmod(v, 4294967296.0)));
}

float codec_burst(double t) {
  t = finite_time(t);
  const std::uint32_t k = codec_slot(t, 1.0 / kBurstSlotSeconds);
  // Each XOR constant draws a separate number from the same slot: whether it bursts (about one in
  // seven), how long, and how strongly.
  if (codec_unit(k ^ 1374497439u) < 0.86f) return 0;
  const double slots = t / kBurstSlotSeconds;
  // At t = 1.23 the slot is 2 and f is 0.05; with n = 0.2 the burst has faded to 0.75 of its
  // starting strength.
  const float f = static_cast<float>(slots - std::floor(slots));
  const float n = 0.1f + 0.16f * codec_unit(k ^ 0xBEEFu);
  if (!(f < n)) return 0;
  return (0.55f + 0.45f * codec_unit(k ^ 0x1234u)) * (1.0f - f / n);
}

float operator_level(const CodecLevels& levels) { return 0.42f + 0.5f * levels.online; }

float agent_portrait_level(CodecLink link, double t, const CodecLevels& levels, bool animated) {
  t = finite_time(t);
  switch (link) {
    case CodecLink::Dialing:
      return animated ? 0.18f + 0.14f * wave(t, 7.0) : 0.25f;
    case CodecLink::Standby:
      return animated ? std::clamp(0.5f + 0.06f * sin_at(t, 1.4), 0.4f, 0.6f) : 0.5f;
    case CodecLink::Live:
    case CodecLink::Offline:
      break;
  }
  // Only a live link sways. A burst darkens the portrait: talk 0.92 with burst 0.5 gives about
  // 0.81 before the sway.
  const float w = link == CodecLink::Live && animated ? 0.04f * sin_at(t, 1.6) : 0.0f;
  const float burst = animated ? levels.burst : 0.0f;
  return std::clamp(levels.talk + w - 0.22f * burst, 0.16f, 0.96f);
}

float glitch_intensity(CodecLink link, bool has_agent, double t, float burst, bool animated) {
  if (link != CodecLink::Offline && !has_agent) {
    return animated ? 0.62f + 0.33f * codec_unit(codec_slot(finite_time(t), 13.0)) : 0.7f;
  }
  return animated ? burst : 0.0f;
}

std::array<ui::Color32, 6> signal_bar_colors(CodecLink link, double t, bool animated, const CodecPalette& p) {
  t = animated ? finite_time(t) : 0.0;
  std::array<ui::Color32, 6> bars;
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const auto i32 = static_cast<std::uint32_t>(i);
    switch (link) {
      case CodecLink::Dialing:
        // Multiplying the slot by 8 leaves room for six bar indexes, so no two bars share an
        // input: slot 3 uses 24 to 29.
        bars[i] = codec_unit(codec_slot(t, 12.0) * 8u + i32) > 0.5f ? p.phosphor : p.phosphor_dark;
        break;
      case CodecLink::Live:
        // The first three bars stay lit; the others light when their unit exceeds about 0.714.
        bars[i] = i < 3 || 0.7f * codec_unit(codec_slot(t, 6.0) * 8u + i32) > 0.5f ? p.phosphor : p.phosphor_dark;
        break;
      case CodecLink::Standby:
        bars[i] = i < 2 ? codec_lerp_color(p.amber_dark, p.amber, animated ? wave(t, 1.4) : 1.0f) : p.amber_dark;
        break;
      case CodecLink::Offline:
        bars[i] = p.phosphor_dark;
        break;
    }
  }
  return bars;
}

DisplayText frequency_display(CodecLink link, const std::optional<std::string>& frequency, double t, bool animated,
                              const CodecPalette& p) {
  t = animated ? finite_time(t) : 0.0;
  switch (link) {
    case CodecLink::Dialing: {
      const std::uint32_t slot = codec_slot(t, 15.0);
      std::string digits;
      for (std::uint32_t j = 0; j < 5; ++j) {
        if (j == 3) digits += '.';
        // The unit can reach 1.0, which would give 10 and print a character past '9'; min holds it
        // to one digit.
        const int d = std::min(9, static_cast<int>(10.0f * codec_unit(slot * 16u + j)));
        digits += static_cast<char>('0' + d);
      }
      return {digits, ui::Color32::rgb(0, 191, 51)};
    }
    case CodecLink::Live:
      return {frequency.value_or("144.75"), p.phosphor};
    case CodecLink::Standby:
      return {" STDBY", codec_lerp_color(p.amber_dark, p.amber, 0.45f + 0.55f * (animated ? wave(t, 1.4) : 1.0f))};
    case CodecLink::Offline:
      break;
  }
  return {"---.--", p.phosphor_dark};
}

float static_strength(CodecLink link) {
  switch (link) {
    case CodecLink::Dialing:
      return 0.18f;
    case CodecLink::Live:
      return 0.26f;
    case CodecLink::Standby:
      return 0.12f;
    case CodecLink::Offline:
      break;
  }
  return 0;
}

std::uint32_t static_speck_count(CodecLink link, float area, bool animated) {
  if (!animated || link == CodecLink::Offline) return 0;
  // A live area of 240000 gives 26 specks. An area that is not finite counts as 0 and so ends at
  // the minimum of 4.
  const float n = std::isfinite(area) ? std::max(area, 0.0f) / 2400.0f * static_strength(link) : 0.0f;
  return static_cast<std::uint32_t>(std::clamp(n, 4.0f, 40.0f));
}

}  // namespace vessarin::codec
