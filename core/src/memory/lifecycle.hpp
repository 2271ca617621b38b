// Decisions over memories beyond one record: publication of a project memory
// into the global brain (the cross-project brain) with the rules that keep
// private and sensitive records in their project, the portable copy it
// publishes and the retirement of the project copy.
//
// Promotion holds both brains' write locks for its whole run, always the
// workspace's first, and saves the global copy before it retires the project
// record, so an interrupted promotion is completed by running it again: the
// retry finds the copy saved the first time (same id) and links to it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "memory/ops.hpp"
#include "memory/record.hpp"
#include "util/result.hpp"

namespace vessarin::memory {

// Actor "agent", source "migrate:project", no evidence.
MemoryProvenance promotion_provenance();

// The text with absolute paths made relative to the workspace (and the
// summary derived again from it) when that changes it, else the summary made
// portable; every related file made portable. Nothing else changes.
void make_memory_portable(MemoryRecord& record, const stdfs::path& workspace);

// Texts compare after trimming whitespace at both ends, case-sensitively.
bool has_inactive_text_twin(const std::vector<MemoryRecord>& records, std::string_view text);
// The first record (store order, any status) with the same text.
const MemoryRecord* find_text_twin(const std::vector<MemoryRecord>& records, std::string_view text);

struct PromoteOutcome {
  enum class Kind {
    Promoted,  // the copy now stored in the global brain
    Linked,    // an existing global record (the incumbent) already holds it
  };
  Kind kind = Kind::Promoted;
  MemoryRecord record;
};

// Promotes the workspace memory `id` into the global brain `global_root`.
// Failures (both stores unchanged by a refusal): the lock, load and save
// errors, "No project memory with id {}.", "Cannot promote {}: inactive
// project memory.", "Cannot promote {}: private records stay local.",
// "Cannot promote {}: sensitive records cannot be published; git history is
// not a delete." (private is tested first), "Global has an inactive copy of
// {}'s text; explicit review is required.". A failure to retire the project
// record after a global save is returned as it is; running again completes it.
// Each brain whose records changed gets its consolidation pass.
Result<PromoteOutcome> promote_memory_to_global(const stdfs::path& workspace, const stdfs::path& global_root,
                                                std::string_view id, const MemoryOpsEnv& env = {});

}  // namespace vessarin::memory
