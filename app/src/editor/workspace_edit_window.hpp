// The content of the window "editor_workspace_edit": what a language
// server's workspace edit would change, one monospace line each in a list
// that scrolls within 180 points, the check box that allows file operations
// (only when there are any; the editor turns it off each time), Apply and
// Cancel. The editor (workspace_edit_apply.cpp) opens it and acts on the
// choice.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "editor/editor_dialogs.hpp"
#include "ui/context.hpp"

namespace vessarin::editor {

inline constexpr float kWorkspaceEditWidth = 420;
inline constexpr float kWorkspaceEditListHeight = 180;

enum class WorkspaceEditChoice : std::uint8_t { Apply = 0, Cancel = 1, None = 255 };

// Records the buttons (and the check box, under its label) in `buttons`.
WorkspaceEditChoice workspace_edit_prompt(ui::Context& ctx, const std::vector<std::string>& lines,
                                          bool has_file_operations, bool& allow, DialogButtons& buttons);

// The list of changes, scrolling within kWorkspaceEditListHeight points.
void workspace_edit_file_list(const std::vector<std::string>& lines);

}  // namespace vessarin::editor
