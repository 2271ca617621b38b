// What the codec's bubbles list, apart from drawing: the operator's own
// prompts of a chat (newest first), the sub-agents the chat's run delegated
// work to (the codec's tiles and the delegate bubble's rows), the prompt
// bubble's titles and stepping, the "Earlier" rows' previews, and the one
// placement and animation shape the three bubbles share.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent/roster/roster.hpp"
#include "codec/codec_view.hpp"
#include "sessions/transcript.hpp"
#include "ui/context.hpp"
#include "view_model/row_index.hpp"

namespace vessarin::agent_panel::codec_bubbles {

// One operator prompt: which part of the chat holds it and where.
struct PromptRef {
  view_model::TranscriptPart part = view_model::TranscriptPart::Live;
  std::size_t index = 0;
  bool operator==(const PromptRef&) const = default;
};

// The user entries of `live` (last to first), then of `earlier` (last to
// first), that are not automatic prompts and have text after trimming, or
// images, or documents.
std::vector<PromptRef> prompt_list(std::span<const sessions::TranscriptEntry> live,
                                   std::span<const sessions::TranscriptEntry> earlier);
const sessions::TranscriptEntry* prompt_entry(const PromptRef& ref, std::span<const sessions::TranscriptEntry> live,
                                              std::span<const sessions::TranscriptEntry> earlier);

struct PromptTitles {
  std::string title;
  std::optional<std::string> subtitle;
  bool operator==(const PromptTitles&) const = default;
};
PromptTitles prompt_bubble_titles(std::size_t count, std::size_t index);

// `index` moved by `step`, kept within 0..count − 1 (0 for an empty list).
std::size_t step_prompt_index(std::size_t index, long long step, std::size_t count);

// An "Earlier" row's preview: the text trimmed with its whitespace runs made
// one space, cut to 69 characters and "..." past 72; without text the
// attachment counts ("2 images · 1 doc").
std::string history_row_preview(std::string_view text, std::size_t images, std::size_t documents);

// The detail of a Delegate summary: what follows the first ":" of the task
// line (the text after the arrow), trimmed, or the whole task line.
std::optional<std::string> delegate_detail(std::string_view summary);

// The tiles of a chat's live entries: every Delegate call started at or after
// `window_start` (seconds of the panel clock), one tile per roster agent (the
// first call wins), oldest first, at most 8. None while `active` is false.
struct DelegateInputs {
  std::span<const sessions::TranscriptEntry> live;
  std::span<const agent::roster::Agent> roster;
  double window_start = 0;
  bool active = false;
  // The loaded avatar of an agent by id, or none.
  std::function<std::optional<codec::CodecImage>(const std::string& id)> avatar;
};
std::vector<codec::DelegateTile> delegate_tiles(const DelegateInputs& in);

inline constexpr std::size_t kMaxDelegateTiles = 8;
inline constexpr std::string_view kWorkingDetail = "Working...";

// The delegate bubble's rows, one per tile.
struct DelegateRow {
  std::string name;
  std::string detail;
  bool working = false;
  bool operator==(const DelegateRow&) const = default;
};
std::vector<DelegateRow> delegate_rows(std::span<const codec::DelegateTile> tiles);
std::string_view delegate_bubble_title(std::span<const DelegateRow> rows);

// ---- placement ----

enum class BubbleKind { Prompt, Delegate, Ask };

// The shape of a bubble at animation value `t` (0 closed, 1 open).
struct BubbleShape {
  float s = 1;  // size
  float a = 1;  // alpha
  float d = 0;  // slide
  float settle = 0;  // what the slide is scaled by: (1 − s) opening, (1 − t) otherwise
};
BubbleShape bubble_shape(float t, bool opening, bool suppressed);

float bubble_final_width(BubbleKind kind, float available_width);

struct BubblePlacement {
  float left = 0;
  float top = 0;
  float width = 0;
  ui::Rect anchor;
};
// `panel` is the panel's rectangle; without an anchor the bubble hangs from a
// 96-point square at the panel's top-left (prompt) or 16 points inside its
// right edge (the others).
BubblePlacement place_bubble(BubbleKind kind, const BubbleShape& shape, const ui::Rect& panel,
                             const std::optional<ui::Rect>& anchor);

// The seconds the animation takes from closed to open.
inline float bubble_seconds(bool suppressed) { return suppressed ? 0.12f : 0.24f; }

}  // namespace vessarin::agent_panel::codec_bubbles
