// The codec's flicker, as plain functions of the toolkit clock (t, seconds)
// and the link: the pseudo-random unit every effect draws from, the bursts
// of a live link, the portraits' levels, the glitch strength, the signal
// meter, the frequency display and the amount of static. With `animated`
// false (the codec's static mode) each gives its fixed value.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "codec/codec_link.hpp"
#include "codec/codec_palette.hpp"
#include "ui/color.hpp"

namespace vessarin::codec {

// The pseudo-random unit u(x) in 0..1: s = x × 747796405 − 1403630843,
// w = ((s >> ((s >> 28) + 4)) ^ s) × 277803737, u = ((w & 0xFFFFFF) ^ (w >> 22)) ÷ 16777215,
// in 32-bit wrapping arithmetic.
float codec_unit(std::uint32_t x);

// The slot number floor(t × per_second) as the unit's input; 0 for a time
// that is not a finite number at or above 0.
std::uint32_t codec_slot(double t, double per_second);

// A live link's burst at t: per 0.6 s slot k, when u(k ^ 1374497439) ≥ 0.86,
// (0.55 + 0.45 u(k ^ 0x1234)) × (1 − f ÷ N) for the first fraction
// N = 0.1 + 0.16 u(k ^ 0xBEEF) of the slot (f the fraction gone), else 0.
float codec_burst(double t);

// The animated values the levels are made of: `online` (0..1, link not
// Offline) and `talk` (0.16 + 0.76 × the talking animation).
struct CodecLevels {
  float online = 0;
  float talk = 0.16f;
  float burst = 0;
};
// The operator portrait's level: 0.42 + 0.5 × online.
float operator_level(const CodecLevels& levels);
// The agent portrait's level by link: Dialing pulses around 0.25, Standby
// breathes around 0.5, Offline and Live follow the talk value.
float agent_portrait_level(CodecLink link, double t, const CodecLevels& levels, bool animated);
// The glitch over the agent portrait: the burst; 0.7 (flickering from 0.62
// to 0.95 when animated) while a link is up without an agent.
float glitch_intensity(CodecLink link, bool has_agent, double t, float burst, bool animated);

// The six bars of the signal meter, first to last.
std::array<ui::Color32, 6> signal_bar_colors(CodecLink link, double t, bool animated, const CodecPalette& palette);

// The centre display's text and colour: "---.--" Offline, five digits
// re-drawn 15 times a second while Dialing, the frequency (or "144.75")
// Live, " STDBY" breathing in amber on Standby.
struct DisplayText {
  std::string text;
  ui::Color32 color;
};
DisplayText frequency_display(CodecLink link, const std::optional<std::string>& frequency, double t, bool animated,
                              const CodecPalette& palette);

// The specks of static per 1/24 s: area ÷ 2400 × a (a = 0.18 Dialing, 0.26
// Live, 0.12 Standby) held to 4..40; none Offline or without animation.
float static_strength(CodecLink link);
std::uint32_t static_speck_count(CodecLink link, float area, bool animated);

}  // namespace vessarin::codec
