// The sleep-time rewrite of learned memories: while the operator is not
// waiting, the maintenance model goes over the 20 most recently updated
// learned memories (lessons, facts, warnings, skills; active and unpinned),
// with some recent conversation when there is any, and proposes at most six
// operations (rewrite, merge, archive). Each is checked against the freshly
// locked store and applied when every memory it names is unchanged since the
// model read it. Every touched record keeps its first pre-rewrite text
// ("preDreamText"), the merge links and the marks "sleep-time", "dream" and
// "dreamed". One pass runs in the process at a time; another call gives up.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "brain/maintenance/context.hpp"

namespace vessarin::brain::maintenance {

inline constexpr std::size_t kSleepShownMemories = 20;
inline constexpr std::size_t kSleepShownTextChars = 400;
inline constexpr std::size_t kSleepContextChars = 8000;
inline constexpr std::size_t kSleepMaxOps = 6;
inline constexpr std::size_t kSleepMaxLosers = 4;

extern const char* const kSleepRewriteSystemPrompt;

struct SleepOp {
  enum class Kind { Rewrite, Merge, Archive };
  Kind kind = Kind::Rewrite;
  std::string id;  // the memory, or the merge's keeper
  std::vector<std::string> losers;
  std::string text;  // rewrite and merge
};

struct SleepChange {
  enum class Kind { Rewrote, Merged, Archived };
  Kind kind = Kind::Rewrote;
  std::string id;
  std::vector<std::string> losers;  // merged: the ones superseded
  std::string summary;
};

std::optional<SleepOp> parse_sleep_op(const Json& value);

// "rewrote: {summary}", "merged: {summary}" or "archived: {summary}".
std::string sleep_change_text(const SleepChange& change);
// "Sleep-time dream: applied {n} reviewable change(s). {items}".
std::string sleep_changes_notice(const std::vector<SleepChange>& changes);

// The changes applied (never empty), or none: switched off, no model,
// another pass running, no candidates, no usable reply, nothing applied, or
// a lock, load or save failure.
std::optional<std::vector<SleepChange>> sleep_rewrite_memories(const MaintenanceContext& ctx,
                                                               const stdfs::path& workspace,
                                                               const std::optional<std::string>& context);

}  // namespace vessarin::brain::maintenance
