/*
 * Implements the memory graph over a workspace's files by forwarding to the free functions of the
 * same names, supplying the stored clock and notice sink where they are needed. reinforce_edge is
 * handed only the caller's vector and no workspace, so a lasting change takes load_edges,
 * reinforce_edge and then save_edges.
 */
#include "brain/consolidate/memory_graph.hpp"

#include <utility>

#include "brain/base/edge_store.hpp"
#include "brain/consolidate/inferred_edges.hpp"

namespace vessarin::brain::consolidate {

FileMemoryGraph::FileMemoryGraph(const Clock& clock, NoticeSink notices) : clock_(clock), notices_(std::move(notices)) {}

std::vector<Edge> FileMemoryGraph::load_edges(const std::filesystem::path& workspace) {
  return brain::load_edges(workspace, clock_);
}

Status FileMemoryGraph::save_edges(const std::filesystem::path& workspace, const std::vector<Edge>& edges) {
  return brain::save_edges(workspace, edges, clock_, notices_);
}

void FileMemoryGraph::reinforce_edge(std::vector<Edge>& edges, const std::string& from, const std::string& to,
                                     EdgeRelation relation, float delta, const std::string& now) {
  brain::reinforce_edge(edges, from, to, relation, delta, now);
}

std::uint64_t FileMemoryGraph::consolidate_memories_quietly(const std::filesystem::path& root) {
  return consolidate::consolidate_memories_quietly(root, clock_, notices_);
}

}  // namespace vessarin::brain::consolidate
