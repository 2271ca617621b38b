// The blueprint's painting, back to front: background and grid, lane
// frames, edges, cards; and the small rules the layers follow (edge
// strokes, card borders, flash strength), kept apart so they can be
// checked without reading pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "board_tab/blueprint_canvas.hpp"
#include "ui/painter.hpp"

namespace vessarin::board_tab {

inline constexpr ui::Color32 kBlueprintCyan = ui::Color32::rgb(0x5A, 0xD1, 0xE6);
inline constexpr ui::Color32 kBlueprintRed = ui::Color32::rgb(0xFF, 0x6B, 0x6B);
inline constexpr ui::Color32 kParentViolet = ui::Color32::rgb(0x9D, 0x8C, 0xFF);
inline constexpr ui::Color32 kStandaloneGrey = ui::Color32::rgb(0x8C, 0x93, 0xA1);

// One row of text in the proportional font, cut to `max_width` (a cut ends
// in "."); the anchor is placed by `align`. Nothing for an empty text.
void paint_text_line(const ui::Painter& painter, ImVec2 anchor, ui::Align2 align, std::string_view text, float size,
                     float max_width, ui::Color32 color);
// The text `paint_text_line` paints for `text` (the cut form).
std::string fitted_text_line(std::string_view text, float size, float max_width);
// A track with the done share in green, then the other share in amber.
void paint_progress_bar(const ui::Painter& painter, const ui::Rect& r, std::uint64_t done, std::uint64_t other,
                        std::uint64_t total);
// A filled triangle of fixed size pointing along the unit direction.
void paint_arrow_head(const ui::Painter& painter, ImVec2 tip, ImVec2 unit, ui::Color32 color);

// A frame's base colour and intensity.
struct FrameTint {
  ui::Color32 base;
  float intensity = 1;
};
FrameTint frame_tint(const LaneFrame& frame);
// The texts a frame shows: the expanded subtitle, and a collapsed box's
// two summary lines.
std::string expanded_subtitle(const LaneFrame& frame);
std::string collapsed_summary(const LaneFrame& frame);
std::string collapsed_counts(const LaneFrame& frame);

// The stroke of a dependency edge by the status of the mission depended on
// (none: it is not shown).
struct EdgeLook {
  float width = 0;
  ui::Color32 color;
  bool satisfied = false;
};
EdgeLook dependency_edge_look(std::optional<brain::rpg::QuestStatus> dependency);

// A card's flash: its strength (1 at the start, 0 at the end) and colour.
struct CardFlash {
  float strength = 0;
  ui::Color32 color;
};
ui::Color32 flash_color(brain::rpg::QuestStatus status);
// The border drawn inside a card.
ui::Stroke card_border(bool open, const std::optional<CardFlash>& flash, bool selected, ui::Color32 accent);

// The status memory: a status that differs from the one last seen starts a
// flash at `now`; a first sighting starts none; expired flashes go.
void note_statuses(const board::BoardTab& board, BlueprintState& state, double now);

// Painting inputs of one frame.
struct BlueprintPaint {
  const board::BoardTab& board;
  const BlueprintState& state;
  const std::vector<std::size_t>& visible;
  const BlueprintCamera& camera;
  const std::optional<std::string>& selection;
  const std::unordered_set<std::string>& open;
  const AgentAvatars* avatars = nullptr;
  double now = 0;
};

void paint_background(const ui::Painter& painter, const BlueprintCamera& camera);
void paint_lane_frames(const ui::Painter& painter, const BlueprintCamera& camera, const std::vector<LaneFrame>& frames,
                       const std::optional<std::string>& hovered_toggle);
// True when a flow dot was drawn.
bool paint_edges(const ui::Painter& painter, const BlueprintPaint& in);
// True when an open or flashing card was drawn.
bool paint_cards(const ui::Painter& painter, const BlueprintPaint& in);

// An agent's avatar filling `square`: its loaded texture from `avatars`,
// else (none handed in, none loaded, or a load that failed) a disc in the
// agent's colour with its class icon at `icon_size`. The cards and the
// mission list's rows share it so an agent looks the same in both.
void paint_agent_avatar(const ui::Painter& painter, const ui::Rect& square, std::string_view agent_id,
                        const board::BoardAgent& agent, const AgentAvatars* avatars, float icon_size);

}  // namespace vessarin::board_tab
