/*
 * Reads, checks, reweights and rewrites the edge list kept under one root. A confined file read
 * feeds parse_edge_store, which turns JSON into edges or one error. load_edges flattens that error
 * into an empty list, while save_edges uses the same parser to decide whether the current file
 * must be moved aside first. A save runs in a fixed order: link check, folder layout, damaged-file
 * check, second link check, atomic write. No state is kept between calls.
 */
#include "brain/base/edge_store.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "brain/base/confine.hpp"
#include "brain/base/layout.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"
#include "util/json_float.hpp"
#include "util/time.hpp"

namespace vessarin::brain {

namespace edge_store_detail {

// Relative, because the confined read and write calls take the root and the path below it
// separately. It must name the same file as edges_path.
stdfs::path edges_below_root() { return stdfs::path(".vessarin") / "brain" / "edges.json"; }

Error invalid(std::string message) { return Error(ErrorKind::InvalidData, std::move(message)); }

std::string relation_names() {
  std::string out;
  // Relies on the relations being numbered without gaps from 0 with Supersedes last; one added
  // after it would be missing from the message.
  for (int i = 0; i <= static_cast<int>(EdgeRelation::Supersedes); ++i) {
    out += (out.empty() ? "`" : ", `") + std::string(to_text(static_cast<EdgeRelation>(i))) + "`";
  }
  return out;
}

Result<Edge> edge_from_json(const Json& value) {
  json::RecordReader r(value, "edge");
  Edge edge;
  std::string relation;
  double weight = 0.0;
  r.required("from", edge.from);
  r.required("to", edge.to);
  r.required("relation", relation);
  r.required("weight", weight);
  r.required("reinforcedAt", edge.reinforced_at);
  if (!r.ok()) return r.error();
  const auto parsed = parse_edge_relation(relation);
  if (!parsed) return invalid("unknown variant `" + relation + "` for `relation`, expected one of " + relation_names());
  edge.relation = *parsed;
  edge.weight = static_cast<float>(weight);
  // Tested after the narrowing, because a finite double can be too large for a float: 1e39 becomes
  // infinity and is refused here.
  if (!std::isfinite(edge.weight)) return invalid("edge: \"weight\" is not a 32-bit number");
  return edge;
}

Result<std::vector<Edge>> edges_from_json(const Json& list) {
  if (!list.is_array()) return invalid("invalid type for `edges`: expected a list of edges");
  std::vector<Edge> edges;
  edges.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto edge = edge_from_json(list[i]);
    // One bad edge refuses the whole list instead of being skipped, so a save moves the file aside
    // rather than dropping that edge.
    if (!edge) return invalid("edges[" + std::to_string(i) + "]: " + edge.error().message);
    edges.push_back(std::move(*edge));
  }
  return edges;
}

// Any value is accepted as long as it is an unsigned 32-bit integer.
Status check_version(const Json& value) {
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()) return {};
  // The same range for a non-negative value that is stored as a signed integer.
  if (value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() >= 0 &&
      value.get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max()) {
    return {};
  }
  return invalid("invalid type for `schemaVersion`: expected an integer from 0 to 4294967295");
}

void append_text(std::string& out, std::string_view text) { out += json::dump_compact(Json(std::string(text))); }

float writable_weight(float weight) {
  if (std::isnan(weight)) return 0.0F;
  // lowest() is the most negative float; min() would be the smallest positive normal one.
  if (std::isinf(weight)) return weight > 0 ? std::numeric_limits<float>::max() : std::numeric_limits<float>::lowest();
  return weight;
}

// The file as it stands before a save: parsable (or absent), or moved aside
// with the operator told. An error means nothing may be written.
Status keep_damaged_file(const stdfs::path& root, const Clock& clock, const NoticeSink& notices) {
  auto text = read_inside_with_retry(root, root, edges_below_root(), clock);
  if (!text && text.error().kind == ErrorKind::NotFound) return {};
  // Folds a failed read and a failed parse into one result, so a file that exists but cannot be
  // read is also moved aside, unless the error is InvalidInput.
  const Result<std::vector<Edge>> parsed = text ? parse_edge_store(*text) : Result<std::vector<Edge>>(text.error());
  if (parsed) return {};
  // A link is refused by the write that follows, with its own text.
  if (parsed.error().kind == ErrorKind::InvalidInput) return {};
  const stdfs::path file = edges_path(root);
  auto moved = fs::move_aside_corrupt(file, clock);
  if (!moved) {
    std::string message = "The memory graph " + file.string() + " cannot be read (" + parsed.error().message +
                          ") and could not be moved aside (" + moved.error().message +
                          "); the memory graph is not saved until it is repaired.";
    notices.notify(message);
    // This error makes save_edges return before its write, so the file that could not be moved
    // stays as it is.
    return invalid(std::move(message));
  }
  notices.notify("The memory graph " + file.string() + " could not be read (" + parsed.error().message +
                 "); it was moved aside to " + moved->string() + " and a new graph was saved in its place.");
  return {};
}

}  // namespace edge_store_detail

stdfs::path edges_path(const stdfs::path& root) { return brain_dir(root) / "edges.json"; }

Result<std::vector<Edge>> parse_edge_store(std::string_view text) {
  using edge_store_detail::check_version;
  using edge_store_detail::edges_from_json;
  using edge_store_detail::invalid;
  auto doc = json::parse(text);
  if (!doc) return doc.error();
  if (doc->is_array()) {
    if (doc->size() > 2) return invalid("invalid length " + std::to_string(doc->size()) + ", expected 2 elements");
    if (doc->size() >= 1) {
      if (auto st = check_version((*doc)[0]); !st) return st.error();
    }
    // In the sequence form [] and [1] are both an empty graph, [1, [...]] yields its edges, and
    // three elements are refused above.
    if (doc->size() < 2) return std::vector<Edge>{};
    return edges_from_json((*doc)[1]);
  }
  if (!doc->is_object()) return invalid("invalid type: expected an edge store object");
  if (auto it = doc->find("schemaVersion"); it != doc->end()) {
    if (auto st = check_version(*it); !st) return st.error();
  }
  auto it = doc->find("edges");
  // A missing key is an empty graph, but "edges": null is present and fails the list check.
  if (it == doc->end()) return std::vector<Edge>{};
  return edges_from_json(*it);
}

std::string edge_store_text(const std::vector<Edge>& edges) {
  using edge_store_detail::append_text;
  std::string out = "{\"schemaVersion\":1,\"edges\":[";
  out.reserve(64 + edges.size() * 160);
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const Edge& e = edges[i];
    if (i > 0) out.push_back(',');
    out += "{\"from\":";
    append_text(out, e.from);
    out += ",\"to\":";
    append_text(out, e.to);
    out += ",\"relation\":\"";
    // Written without escaping, so relation names must hold no character that JSON would escape.
    out += to_text(e.relation);
    out += "\",\"weight\":";
    out += json::format_f32(edge_store_detail::writable_weight(e.weight));
    out += ",\"reinforcedAt\":";
    append_text(out, e.reinforced_at);
    out.push_back('}');
  }
  out += "]}\n";
  return out;
}

std::vector<Edge> load_edges(const stdfs::path& root, const Clock& clock) {
  auto text = read_inside_with_retry(root, root, edge_store_detail::edges_below_root(), clock);
  if (!text) return {};
  auto edges = parse_edge_store(*text);
  // The caller cannot tell a damaged file from an empty graph. If it then saves, keep_damaged_file
  // parses the file again and moves it aside before the shorter list replaces it.
  if (!edges) return {};
  return std::move(*edges);
}

std::vector<Edge> load_edges(const stdfs::path& root) { return load_edges(root, system_clock()); }

Status save_edges(const stdfs::path& root, const std::vector<Edge>& edges, const Clock& clock,
                  const NoticeSink& notices) {
  const stdfs::path below = edge_store_detail::edges_below_root();
  // Refuses a link anywhere below the root on the way to the file before
  // anything is created there.
  if (auto target = write_target_inside(root, root, below); !target) return target.error();
  if (auto st = ensure_brain_layout(root, clock); !st) return st;
  if (auto st = edge_store_detail::keep_damaged_file(root, clock, notices); !st) return st;
  // Checked again because the layout step and a possible move have touched the folders since the
  // first check; the write uses this later answer.
  auto target = write_target_inside(root, root, below);
  if (!target) return target.error();
  return write_file_atomically(*target, edge_store_text(edges), clock);
}

float decayed_weight(const Edge& edge, std::string_view now) {
  const auto reinforced = timefmt::parse_rfc3339(edge.reinforced_at);
  const auto at = timefmt::parse_rfc3339(now);
  if (!reinforced || !at) return edge.weight;
  // Whole seconds, truncated toward zero; a reinforcement in the future does not decay.
  const std::int64_t seconds = (*at - *reinforced) / 1000;
  // A reinforcement two hours ahead gives -2, raised to 0, and the power below is then 1.
  const float hours = std::max(0.0F, static_cast<float>(seconds) / 3600.0F);
  // For example, weight 2.0 after 24 hours is 2.0 x 0.995^24, about 1.77.
  return edge.weight * std::pow(kEdgeDecayPerHour, hours);
}

void reinforce_edge(std::vector<Edge>& edges, std::string_view from, std::string_view to, EdgeRelation relation,
                    float delta, std::string_view now) {
  for (Edge& e : edges) {
    if (e.from != from || e.to != to || e.relation != relation) continue;
    // Decay is applied before reinforced_at moves to now, otherwise the hours already passed would
    // never count. Weight 2.0 from 24 hours ago with delta 0.5 becomes about 2.27.
    e.weight = std::min(decayed_weight(e, now) + delta, kMaxEdgeWeight);
    e.reinforced_at = std::string(now);
    return;
  }
  // Appending may reallocate the list, so references into it do not survive this call.
  edges.push_back(Edge{std::string(from), std::string(to), relation, std::min(delta, kMaxEdgeWeight), std::string(now)});
}

}  // namespace vessarin::brain
