// Folding two overlapping project memories into one: the keeper takes the
// combined text and both records' tags, the loser is archived with a pointer
// to the keeper. Nothing is deleted, so MemoryRestore can bring the loser back.
#pragma once

#include <filesystem>
#include <string_view>

#include "memory/ops.hpp"
#include "memory/record.hpp"
#include "util/result.hpp"

namespace vessarin::memory {

// Under the workspace's brain write lock, every check before the one save:
// blank merged text "Merged text must not be empty."; equal ids "Cannot merge
// a memory into itself."; the store's load error; "Keeper memory {} not
// found.", then "Loser memory {} not found." (any status matches). The keeper
// gets the trimmed text, its derived summary, its tags followed by the
// loser's (normalized), the loser id in supersedes (once), no retirement with
// its mission; the loser is archived with supersededBy the keeper. Both share
// one updatedAt. After the save the consolidation pass runs. Returns the keeper
// as saved.
Result<MemoryRecord> merge_memories(const stdfs::path& workspace, std::string_view keeper_id,
                                    std::string_view loser_id, std::string_view merged_text,
                                    const MemoryOpsEnv& env = {});

}  // namespace vessarin::memory
