// Rewinding a chat's files from its edit checkpoints: one file back to one
// checkpoint (restore_checkpoint), or every file the chat touched from a
// point onward back to what it held before that point. Each file takes the
// saved copy of its first checkpoint inside the range, since that copy is
// the text it had when the range began. All copies are read before anything
// is written, so an unreadable copy leaves every file as it was; the write
// itself (restore_snapshot) checkpoints the current texts first, so a rewind
// can be undone like any edit.
//
// The results are the texts the chat shows as notes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "files/checkpoints.hpp"
#include "util/result.hpp"

namespace vessarin::files {

// Which checkpoints a rewind takes: those at or after a seq (a rewind to
// before checkpoint N), or those after a watermark (a conversation rewind:
// the checkpoints written after its turn was sent).
enum class RewindRange : std::uint8_t { AtOrAfter, After };

// Walks `index` in order and takes, for every path not taken yet, the saved
// copy of its first entry inside the range. A copy that cannot be read (a
// missing blob, a linked one) stops the walk with that error.
Result<std::map<std::string, std::string>> collect_rewind_copies(const std::vector<CheckpointEntry>& index,
                                                                 std::uint64_t bound, RewindRange range);

// Reads the session's index again and writes the copies back; the number of
// files rewound, or the error ("no checkpoints at or after #N", "no
// checkpoints after #W" when nothing lies in the range).
Result<std::size_t> rewind_files_in_range(const stdfs::path& workspace_root, std::string_view session_key,
                                          std::uint64_t bound, RewindRange range);

// "Restored {path} from checkpoint #{seq}." or "Restore failed: {error}".
std::string restore_checkpoint_note(const stdfs::path& workspace_root, std::string_view session_key,
                                    std::uint64_t seq);
// "Rewound {n} file{s} to before checkpoint #{seq}." or "Rewind failed: {error}".
std::string rewind_files_note(const stdfs::path& workspace_root, std::string_view session_key, std::uint64_t seq);
// The file half of a conversation rewind: "Rewound {n} file{s} to
// conversation checkpoint #{watermark}." or "File rewind failed: {error}".
std::string conversation_files_note(const stdfs::path& workspace_root, std::string_view session_key,
                                    std::uint64_t watermark);

}  // namespace vessarin::files
