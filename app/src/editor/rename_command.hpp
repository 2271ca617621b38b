// Renaming a symbol through the file's language server: the identifier at
// the caret, the rename box (the editor's `rename_input`, drawn where the
// side panel stands), the request and the reply that becomes a workspace
// edit. The Editor's part is in rename_command.cpp.
#pragma once

#include <cstddef>
#include <string>

#include "editor/base/rope.hpp"

namespace vessarin::editor {

// The ASCII identifier (letters, digits, "_", "$") at `offset`, or just
// before it when the character there is none; empty when there is none.
std::string identifier_at(const Rope& text, std::size_t offset);

}  // namespace vessarin::editor
