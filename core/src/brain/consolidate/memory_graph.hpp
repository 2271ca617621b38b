// The programs' memory graph: brain::MemoryGraph over each brain root's
// "edges.json" (brain/base/edge_store.hpp) and the inferred-edge pass
// (brain/consolidate/inferred_edges.hpp). Both programs' engines hold one,
// set by engine::add_brain_services; an edge file that cannot be parsed is
// moved aside before a save and the operator told through its notice sink.
//
// What the area holds (core/ARCHITECTURE.md points here):
// The memory graph's maintenance (`brain::consolidate`): the inferred edges and the quiet consolidation after every
// memory change (`inferred_edges.hpp`: entities, `canonical_pair`, the pairwise similarities, `find_supersession_pairs`,
// `rebuild_inferred_edges`), the per-memory usefulness measures (`usefulness.hpp`: tier names, token estimate,
// label, score and aged rows, link counts, `build_usefulness_rows`) and the production `FileMemoryGraph`; the
// model-free maintenance: the review report (`review_report.hpp`: `lsh_hyperplanes`, `near_duplicate_candidates`,
// `union_find_root`, `is_retrospective_artifact`, `memory_staleness`, `build_memory_review_report`), the usefulness
// scorecard (`scorecard.hpp`: `scorecard_counts`, `episode_tag_clusters`, `passive_credit_hub`, `memory_scorecard`),
// the closeout review (`closeout_review.hpp`: the evidence parser, `build_closeout_review`, `format_closeout_review`,
// `memory_closeout_review`), the tidy pass (`tidy.hpp`: `tidy_due`, `run_tidy_pass`, `maintenance-state.json`,
// `evaporate_dead_edges`, `refresh_brain_health`) and the production `FileBrainMaintenance` (`file_maintenance.hpp`).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "brain/base/maintenance_services.hpp"
#include "util/notice_sink.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::brain::consolidate {

class FileMemoryGraph final : public MemoryGraph {
 public:
  // The clock paces the lock's retries and dates the edges; it must outlive
  // the graph.
  FileMemoryGraph(const Clock& clock, NoticeSink notices);

  std::vector<Edge> load_edges(const std::filesystem::path& workspace) override;
  Status save_edges(const std::filesystem::path& workspace, const std::vector<Edge>& edges) override;
  void reinforce_edge(std::vector<Edge>& edges, const std::string& from, const std::string& to,
                      EdgeRelation relation, float delta, const std::string& now) override;
  std::uint64_t consolidate_memories_quietly(const std::filesystem::path& root) override;

 private:
  const Clock& clock_;
  NoticeSink notices_;
};

}  // namespace vessarin::brain::consolidate
