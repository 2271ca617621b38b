// The memory graph's file: "edges.json" in a brain folder, the list of
// weighted, typed edges between memory ids that recall spreads activation
// over, the inferred-edge pass rewrites, recall reinforcement strengthens and
// the reports count.
//
// Using it:
//   - Read: load_edges(root). No lock; never fails: a missing, unreadable or
//     unparsable file is the empty graph, and the reader moves nothing.
//   - Change: hold the root's brain write lock from load to save, change the
//     list (reinforce_edge, or your own appends), then save_edges.
//   - save_edges never replaces a file it cannot parse: such a file (a
//     relation a newer version knows, a hand edit) is moved aside as
//     "edges.json.corrupt-<ms>" and the operator told before the new list is
//     written, so the explicit edges it held are never silently lost.
//
// The file: {"schemaVersion":1,"edges":[{"from":..,"to":..,"relation":..,
// "weight":..,"reinforcedAt":..}, ...]} written compactly with one line feed;
// weights are the shortest decimal that reads back as the same 32-bit float.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "brain/base/edge.hpp"
#include "util/notice_sink.hpp"
#include "util/result.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::brain {

namespace stdfs = std::filesystem;

// Reinforcement never lifts a weight above this.
inline constexpr float kMaxEdgeWeight = 5.0F;
// The decay of a weight per hour since its last reinforcement.
inline constexpr float kEdgeDecayPerHour = 0.995F;

// "<root>/.vessarin/brain/edges.json".
stdfs::path edges_path(const stdfs::path& root);

// The edges of the file's text, in file order: an object {"schemaVersion",
// "edges"} (both optional; other keys ignored) or the sequence form
// [schemaVersion, edges]. Every edge needs all five keys, a relation of the
// nine names exactly (case counts) and a weight that is a finite 32-bit
// number. Errors are InvalidData naming the fault.
Result<std::vector<Edge>> parse_edge_store(std::string_view text);
// The compact file text, one line feed at the end. A weight that is not
// finite is written as 0 (NaN) or the largest float of its sign, never as a
// null that would make the whole file unreadable.
std::string edge_store_text(const std::vector<Edge>& edges);

// The edges of the root's graph; empty on any problem (see the top).
std::vector<Edge> load_edges(const stdfs::path& root, const Clock& clock);
std::vector<Edge> load_edges(const stdfs::path& root);

// Replaces the root's graph with `edges`; the caller holds the brain write
// lock. Ensures the brain layout, refuses a link below the root on the way,
// moves an unparsable current file aside (telling `notices`), then writes
// atomically. Errors: the layout's, the link refusal, a file that could not
// be moved aside (nothing written), the write's.
Status save_edges(const stdfs::path& root, const std::vector<Edge>& edges, const Clock& clock,
                  const NoticeSink& notices);

// The edge's weight decayed to `now`: weight x 0.995^hours, the hours being
// whole seconds since reinforcedAt / 3600 (at least 0), in single precision.
// Undecayed when either time does not parse.
float decayed_weight(const Edge& edge, std::string_view now);

// Strengthens the first edge (from, to, relation) of the list, direction
// counting: its weight becomes min(decayed_weight + delta, 5) and
// reinforcedAt `now`; without one, appends it with min(delta, 5).
void reinforce_edge(std::vector<Edge>& edges, std::string_view from, std::string_view to, EdgeRelation relation,
                    float delta, std::string_view now);

}  // namespace vessarin::brain
