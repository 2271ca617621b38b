// What the conversation host keeps per chat besides the transcript itself:
// the reveal of the newest reply, the scroll and highlight requests of a jump,
// the row index and the prompt recap, the open question of the chat's run and
// the document an attachment asked to preview. Chat state: it moves with the
// chat record when chats are switched. No toolkit types, so the panel's
// header stays light.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "view_model/focus_rows.hpp"
#include "view_model/row_index.hpp"

namespace vessarin::agent_panel {

// A question the chat's run waits on (its AskUser card), with the operator's
// ticks and typed answer as the bubble edits them.
struct PendingQuestion {
  std::string id;
  std::string question;
  std::vector<std::string> options;
  bool multi = false;
  std::optional<std::size_t> recommended;
  std::vector<bool> selected;  // one per option
  std::string answer;          // the free-text field
  bool operator==(const PendingQuestion&) const = default;
};

// A question as an AskUser event brings it: nothing ticked, nothing typed.
PendingQuestion make_pending_question(std::string id, std::string question, std::vector<std::string> options,
                                      bool multi, std::optional<std::size_t> recommended);

// A document an attachment chip or card asked to preview.
struct DocumentPreviewRequest {
  std::string title;
  std::string text;
  bool operator==(const DocumentPreviewRequest&) const = default;
};

// Values the pane hands the host to keep for its own later frames (two
// flags, two texts and one record); the host stores them as they are.
struct PanePassThrough {
  std::optional<bool> flag_a;
  std::optional<bool> flag_b;
  std::optional<std::string> text_a;
  std::optional<std::string> text_b;
  std::optional<std::string> record;
  bool operator==(const PanePassThrough&) const = default;
};

// The Timeline's height cache (transcript/timeline_pane.hpp): the last pane
// width, the measured heights by row key, one height per display row, their
// running offsets and the key they were built for.
struct PaneHeightCache {
  struct Key {
    std::uint64_t first_row_key = 0;
    std::size_t rows = 0;
    std::int64_t width = 0;
    bool operator==(const Key&) const = default;
  };
  float last_width = 0;
  std::map<std::uint64_t, float> measured;
  std::vector<float> heights;
  std::vector<float> offsets;
  std::optional<Key> key;
};

inline constexpr double kNotStarted = std::numeric_limits<double>::infinity();

struct ConversationView {
  // Live-text reveal of `ChatChannel::last_stream_entry` (the entry the
  // count is for: a new streaming entry starts from 0).
  std::optional<std::size_t> reveal_for;
  double revealed_chars = 0;
  double reveal_clock = 0;
  bool reveal_clock_set = false;
  // A jump: the entry (by key or index) to bring into view and to flash.
  std::optional<std::string> scroll_target;
  // The transcript index of scroll_target's tool entry, resolved when the
  // target is taken (and again only if the entry there no longer has it),
  // so no frame searches the transcript for the key.
  std::optional<std::size_t> scroll_target_entry;
  std::optional<std::size_t> scroll_to_entry;
  std::optional<std::string> highlight_key;
  std::optional<std::size_t> highlight_entry;
  double highlight_until = kNotStarted;
  // The vertical offset the scroll area opens at on the next frame.
  std::optional<float> scroll_request;
  // The chat's running background task, for the pane's status row.
  std::optional<std::string> background_task;
  // Derived lists, rebuilt only when the transcript changed.
  ::vessarin::view_model::RowIndex rows;
  ::vessarin::view_model::RecapState recap;
  // The Timeline's height cache; the host prunes it when the history folds.
  PaneHeightCache pane_heights;
  // The Focus view's rows, open groups and actions, and group bumps.
  ::vessarin::view_model::FocusViewState focus;
};

}  // namespace vessarin::agent_panel
