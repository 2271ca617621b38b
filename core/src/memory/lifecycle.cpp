/*
 * Moves a project memory into the global store as a gated sequence: both locks, refusals read from
 * the project record, a portable copy, then a duplicate check against the global store. The three
 * ways to succeed are an id already there, an active record with the same text, and a new append;
 * each one ends by superseding the project record through supersede_memory. The twin helpers
 * compare trimmed text only, so they must be given the portable text, the form in which the copy
 * is published.
 */
#include "memory/lifecycle.hpp"

#include <algorithm>

#include "brain/base/maintenance_services.hpp"
#include "brain/base/write_lock.hpp"
#include "memory/edits.hpp"
#include "memory/portable.hpp"
#include "util/text.hpp"

namespace vessarin::memory {

MemoryProvenance promotion_provenance() { return MemoryProvenance{"agent", "migrate:project", {}}; }

// A summary that was written separately survives when the text holds no path to rewrite; once the
// text changes, the summary is derived afresh and the old one is lost. With workspace /work/app,
// the text "See /work/app/src/a.cpp" becomes "See src/a.cpp" and its summary follows.
void make_memory_portable(MemoryRecord& record, const stdfs::path& workspace) {
  std::string text = rewrite_absolute_paths(record.text, workspace);
  if (text != record.text) {
    record.text = std::move(text);
    record.summary = derive_summary(record.text);
  } else {
    std::string summary = rewrite_absolute_paths(record.summary, workspace);
    if (summary != record.summary) record.summary = std::move(summary);
  }
  for (std::string& file : record.related_files) file = portable_path(file, workspace);
}

bool has_inactive_text_twin(const std::vector<MemoryRecord>& records, std::string_view text) {
  const std::string_view wanted = text::trim(text);
  return std::any_of(records.begin(), records.end(), [&](const MemoryRecord& r) {
    return r.status != MemoryStatus::Active && text::trim(r.text) == wanted;
  });
}

// The pointer refers into records, so it is valid only until that vector grows or goes away.
const MemoryRecord* find_text_twin(const std::vector<MemoryRecord>& records, std::string_view text) {
  const std::string_view wanted = text::trim(text);
  const auto it =
      std::find_if(records.begin(), records.end(), [&](const MemoryRecord& r) { return text::trim(r.text) == wanted; });
  return it == records.end() ? nullptr : &*it;
}

namespace lifecycle_detail {

// supersede_memory takes the workspace lock that promotion already holds, so the lock has to admit
// its holder again. A false result, no record with the id, counts as success.
Status retire_project_record(const stdfs::path& workspace, const std::string& id, const MemoryOpsEnv& env) {
  auto retired = supersede_memory(workspace, id, env);
  if (!retired) return retired.error();
  return {};
}

Error refusal(std::string text) { return Error(ErrorKind::InvalidInput, std::move(text)); }

}  // namespace lifecycle_detail

Result<PromoteOutcome> promote_memory_to_global(const stdfs::path& workspace, const stdfs::path& global_root,
                                                std::string_view id, const MemoryOpsEnv& env) {
  using lifecycle_detail::refusal;
  const Clock& clock = env.clock_or_system();
  // Workspace first, always: two promotions can never wait on each other.
  // Declared in this order, the locks are released global first.
  auto workspace_lock = brain::BrainWriteLock::acquire(workspace, clock);
  if (!workspace_lock) return workspace_lock.error();
  auto global_lock = brain::BrainWriteLock::acquire(global_root, clock);
  if (!global_lock) return global_lock.error();

  auto project = load_memory_store(workspace);
  if (!project) return project.error();
  const std::string wanted(id);
  const auto it = std::find_if(project->begin(), project->end(), [&](const MemoryRecord& r) { return r.id == wanted; });
  if (it == project->end()) return refusal("No project memory with id " + wanted + ".");
  if (it->status != MemoryStatus::Active) return refusal("Cannot promote " + wanted + ": inactive project memory.");
  if (it->is_private.value_or(false)) return refusal("Cannot promote " + wanted + ": private records stay local.");
  if (it->sensitivity == MemorySensitivity::Sensitive) {
    return refusal("Cannot promote " + wanted + ": sensitive records cannot be published; git history is not a delete.");
  }

  MemoryRecord copy = *it;
  make_memory_portable(copy, workspace);
  copy.scope = Json("global");
  copy.provenance = promotion_provenance();

  auto global = load_memory_store(global_root);
  if (!global) return global.error();
  // The id is looked up before the text, so a repeated run links to its earlier copy even if that
  // copy's text has since been edited.
  const auto same_id = std::find_if(global->begin(), global->end(), [&](const MemoryRecord& r) { return r.id == wanted; });
  if (same_id != global->end()) {
    if (auto st = lifecycle_detail::retire_project_record(workspace, wanted, env); !st) return st.error();
    return PromoteOutcome{PromoteOutcome::Kind::Linked, *same_id};
  }
  // An archived or superseded global twin is never revived silently.
  if (has_inactive_text_twin(*global, copy.text)) {
    return refusal("Global has an inactive copy of " + wanted + "'s text; explicit review is required.");
  }
  // The inactive check above must come first: find_text_twin accepts any status, and only after
  // that check is a twin found here sure to be active.
  if (const MemoryRecord* twin = find_text_twin(*global, copy.text)) {
    const MemoryRecord incumbent = *twin;
    if (auto st = lifecycle_detail::retire_project_record(workspace, wanted, env); !st) return st.error();
    return PromoteOutcome{PromoteOutcome::Kind::Linked, incumbent};
  }
  copy.status = MemoryStatus::Active;
  copy.invalidated_at.reset();
  global->push_back(copy);
  if (auto saved = save_memory_store(global_root, *global, clock); !saved) return saved.error();
  brain::consolidate_memories_quietly(env.maintenance, global_root);
  if (auto st = lifecycle_detail::retire_project_record(workspace, wanted, env); !st) return st.error();
  return PromoteOutcome{PromoteOutcome::Kind::Promoted, std::move(copy)};
}

}  // namespace vessarin::memory
