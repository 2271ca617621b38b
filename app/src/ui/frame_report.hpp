// What a frame drew, read back from the toolkit's draw lists: the runs of
// glyphs (one per line of text) with their rectangles. The window tests read
// the window's content from here instead of from its pixels, and the frame
// loop writes one report line per drawn frame when the environment asks for
// it (VESSARIN_FRAME_REPORT), so a test knows when the input it sent has been
// handled and what the frame after it showed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ui/context.hpp"

struct ImDrawData;
struct ImFontAtlas;

namespace vessarin::ui {

// One run of glyphs drawn on one line: texts drawn close together read as one
// run, with the spaces between their words restored from the pen positions.
struct DrawnText {
  std::string text;
  Rect rect;                  // the glyphs' box, in window points
  std::vector<float> words;   // x0, x1 of each word, in order (pairs)
  bool slanted = false;       // every glyph leans (italic text)
};

// The runs of glyphs in `data`, in draw order. Glyphs are recognised by their
// coordinates in `atlas`; with `only_slanted` only leaning (italic) glyphs.
std::vector<DrawnText> drawn_texts(const ImDrawData* data, const ImFontAtlas& atlas, bool only_slanted = false);

// The input of a frame: SDL input events (pointer, buttons, wheel, keys,
// text, files) and typed characters handed to the toolkit so far, the
// pointer where the last pointer event put it (-1 before one), the focus,
// the window's size in points, its top-left corner on the screen and
// whether it is maximized (as the frame saw them).
struct FrameInputFacts {
  std::uint64_t input_events = 0;
  std::uint64_t typed = 0;
  float pointer_x = -1, pointer_y = -1;
  bool focused = false;
  float width = 0, height = 0;
  float x = 0, y = 0;
  bool maximized = false;
  // The names of the textures drawn this frame (not the font atlas), sorted.
  std::vector<std::string> textures;
};

// Writes one JSON line per frame: {"type":"frame_report","frame":N,"input":K,
// "typed":C,"pointer":[x,y],"focused":B,"size":[w,h],"position":[x,y],
// "maximized":B,"texts":[{"text","rect","words","slanted"}],"textures":[names]}.
class GlTextures;
// The names `textures` knows of the textures the draw data uses, sorted,
// each once.
std::vector<std::string> drawn_texture_names(const ImDrawData* data, const GlTextures& textures);

class FrameReportWriter {
 public:
  // From VESSARIN_FRAME_REPORT: "-" is standard output, anything else a file
  // appended to; unset or empty: nullptr (no report, no cost).
  static std::unique_ptr<FrameReportWriter> from_environment();
  ~FrameReportWriter();

  void write(const ImDrawData* data, const ImFontAtlas& atlas, const FrameInputFacts& input);

  // The line write() puts out, without the newline.
  static std::string line(std::uint64_t frame, const std::vector<DrawnText>& texts, const FrameInputFacts& input);

 private:
  explicit FrameReportWriter(std::FILE* out, bool owned) : out_(out), owned_(owned) {}
  std::FILE* out_;
  bool owned_;
  std::uint64_t frames_ = 0;
};

}  // namespace vessarin::ui
