// The editor's two decision windows: the unsaved-changes window of a tab
// being closed and the disk-conflict window of the first tab in tab order
// whose file disagrees with the disk. Each draws its content inside a modal
// frame and reports the operator's choice for this frame; the editor
// (editor_dialogs.cpp) carries the choice out.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "editor/base/file_tab.hpp"
#include "ui/context.hpp"
#include "ui/layout.hpp"

namespace vessarin::editor {

enum class UnsavedChoice : std::uint8_t { Save = 0, DontSave = 1, Cancel = 2, None = 255 };

// What a window drew, for tests: its buttons by label.
using DialogButtons = std::map<std::string, ui::Rect>;

struct UnsavedPromptInput {
  std::string file_name;
  std::string path;
  std::optional<std::string> notice;
};
// "Unsaved changes" with the file's name, its path and its notice; Save,
// Don't Save and Cancel.
UnsavedChoice unsaved_changes_prompt(ui::Context& ctx, const UnsavedPromptInput& input, DialogButtons& buttons);

struct ConflictPromptInput {
  std::string file_name;
  std::string path;
  TabConflict conflict;
  std::string editor_text;  // the tab's text cut for the preview
  bool busy = false;        // a choice's read of the disk is under way: the buttons are off
};
// The Deleted form (Keep local, Close tab) or the Changed form with the disk
// and editor texts (Reload, Keep local, Overwrite disk).
std::optional<ConflictChoice> disk_conflict_prompt(ui::Context& ctx, const ConflictPromptInput& input,
                                                   DialogButtons& buttons);

// The path's last component as text, empty when there is none.
std::string dialog_file_name(const stdfs::path& path);

}  // namespace vessarin::editor
