// A row of items that wraps onto further lines when the next item does not
// fit: the caller measures each item, asks where it goes, draws it there and
// ends the row, which then takes its whole height as one block.
#pragma once

#include <string_view>

#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin::tool_cards {

class ChipFlow {
 public:
  // Starts at the cursor, as wide as the available width (at least 1).
  ChipFlow(float gap_x, float gap_y);
  // Moves the cursor to where an item `width` × `height` goes.
  void place(float width, float height);
  // The same for an accent chip of `text`, then draws it.
  void chip(ui::Context& ctx, std::string_view text, ui::Color32 colour);
  // Takes the rows' space at the starting point.
  void end();

  int rows() const { return rows_; }

 private:
  float left_ = 0, top_ = 0, right_ = 0;
  float x_ = 0, y_ = 0, line_h_ = 0;
  float gap_x_ = 0, gap_y_ = 0;
  int rows_ = 0;
};

// The width an accent chip of `text` takes.
float accent_chip_width(std::string_view text);

}  // namespace vessarin::tool_cards
