// The run-settings chip in the composer box's footer row, left of the action
// row: what the next prompt runs with (model, thinking effort, permission
// mode); a click opens the run-settings popup ("composer_ctx_popup"). The
// chip's text rules are a pure function so they can be checked without a
// frame.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin::app {
class CommandList;
}

namespace vessarin::agent_panel {
struct ModelListState;
struct ModelPickerView;
struct ComposerFocus;

// What the chip is made of.
struct RunSettingsChipFacts {
  std::string_view composer_text;
  bool running = false;
  std::optional<std::string> run_label;  // the running chat's route label, when known
  bool connected = false;                // a model connection exists
  std::string model_label;               // model_chip_label of the choice
  std::optional<std::string> effort;     // the effort label, when the route takes effort
  std::string mode;                      // the short mode label
};

struct RunSettingsChip {
  std::string text;   // without the glyph
  std::string hover;
};

// The chip's text and hover text. While the composer is empty (after
// trimming) the route label is cut to 24 characters, the model label to 18,
// the effort to 10 and the whole text to 42; otherwise to 16, 12, 6 and 28
// (cut in the middle).
RunSettingsChip run_settings_chip(const RunSettingsChipFacts& facts);

// The chip at the cursor (its row's height is `row_height`, its right edge
// at most `right`) and the popup it opens; returns the chip's right edge.
// `grok_model` and `mode` are the caller's Grok model text and permission
// mode, handed to the popup. A pill 22 high, at least 148 wide (118 while
// the composer holds text), its text in the accent once a model is
// connected; hovered it shows the "ctx-hover" glow.
float draw_run_settings_footer(ui::Context& ctx, PanelServices& panel, ComposerFocus& focus, ChatChannel& chat,
                               ModelListState& lists, ModelPickerView& picker, app::CommandList& commands, std::string& grok_model,
                              settings::PermissionMode& mode, ui::Color32 accent, float row_height, float right);

}  // namespace vessarin::agent_panel
