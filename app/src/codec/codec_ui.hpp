// The codec: the call-screen strip at the top of the agent panel. The
// panel's pass fills a CodecView once per frame and calls codec_ui, which
// draws the codec across the top of the region it is given (collapsed: a
// 24-point strip of status labels with a show button; expanded: the
// operator's and the agent's portraits around a tuning display with the
// channel frequency, the signal meter and the memory row) and returns the
// rectangles of its parts, so the panel can handle their clicks and anchor
// its bubbles to them.
//
// What this part of the window holds (the maps, core/ and app/ARCHITECTURE.md, point here):
// The codec (`app/src/codec/`): `codec_ui` (`codec_ui.hpp`) over a `CodecView` returning a `CodecLayout`
// (`codec_view.hpp`); the link state, channel frequencies, lamps and agent label as plain functions
// (`codec_link.hpp`); its flicker (`codec_effects.hpp`, the pseudo-random `codec_unit`); where its parts go
// (`codec_geometry.hpp`); its painters (`codec_painters.hpp`) and palette (`codec_palette.hpp`).
#pragma once

#include "codec/codec_view.hpp"
#include "ui/context.hpp"

namespace vessarin::codec {

// Draws the codec at the top of `region` (its width is the codec's; its
// height is not used) into the current toolkit window, within the profiling
// scope "codec.ui", and asks for its animation repaints (wake cause
// "codec"): after the view's interval while a link is up or a delegate
// works, none in static mode.
CodecLayout codec_ui(ui::Context& ctx, const ui::Rect& region, const CodecView& view);

}  // namespace vessarin::codec
