// The Editor page: typing aids, completion, indentation, the save actions
// and the formatter, the reading aids ("Editing"), and which language
// servers the editor starts, with whether each program is installed here
// ("Language servers"). The rows only edit the values; the page hands its
// section back once after both sections when anything changed, with the
// indent width kept within 1 to 8.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "lsp/servers.hpp"
#include "settings/settings.hpp"
#include "settings_pages/page_frame.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin::app::settings_pages {

inline constexpr ui::Color32 kLspNoteAccent = ui::Color32::rgb(0x5a, 0xd1, 0xe6);
inline constexpr std::uint8_t kIndentWidthMin = 1;
inline constexpr std::uint8_t kIndentWidthMax = 8;

struct EditorPageParts {
  settings::EditorSection* settings = nullptr;  // the section the page edits (a copy)
  // Takes the section back when a row changed it.
  SectionSink store;
  // The language servers and whether each program was found, this frame.
  std::vector<lsp::LanguageServerRow> servers;
  // Where the controls were drawn: the check boxes by their text, "use
  // {server id}" for the table's switches, "indent" for the slider.
  ControlRects* controls = nullptr;
};

// The indent width as the page stores it: 0 -> 1, above 8 -> 8.
std::uint8_t settled_indent_width(std::uint8_t width);

// Stores a "Use" switch under its server id; false for an unknown id.
bool store_lsp_switch(settings::EditorLspSettings& lsp, std::string_view id, bool on);

// The tier cell's text for a server and its switch.
std::string_view language_server_tier(const lsp::LanguageServerRow& row, bool enabled);

void draw_editor_page(ui::Context& ctx, const EditorPageParts& parts);

}  // namespace vessarin::app::settings_pages
