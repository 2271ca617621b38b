/*
 * Turns source text into a flat list of start, end and source events by walking several syntax
 * trees at once, one layer per injected language region or combined group of regions. A
 * configuration joins the injection patterns and the highlight patterns in one query, and a
 * pattern's index tells which kind a capture belongs to. A run keeps its layers ordered by their
 * next boundary, advances the front one a step at a time and puts it back in order after each
 * step. Injection captures met on the way parse further layers, one level deeper, with the same
 * parser.
 */
#include "editor/highlight/injection_highlighter.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

#include "editor/highlight/highlight_names.hpp"

namespace vessarin::editor::highlight {

namespace {

// Stands for an open end in ranges and points. Highlighter::highlight refuses texts of this size
// or more, so no real offset can equal it.
constexpr std::uint32_t kNoEnd = UINT32_MAX;

// The parts are views into `name`, which must outlive them. An empty name gives one empty part,
// not an empty list.
std::vector<std::string_view> split_dots(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  while (true) {
    std::size_t dot = name.find('.', from);
    parts.push_back(name.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from));
    if (dot == std::string_view::npos) break;
    from = dot + 1;
  }
  return parts;
}

// What one injection match asks for: a language, a content node and
// whether the node's children belong to the region.
struct InjectionAsk {
  std::optional<std::string> language;
  std::optional<code::SyntaxNode> content;
  bool include_children = false;
};

InjectionAsk injection_for_match(const HighlightConfiguration& config, std::string_view parent_name,
                                 const code::SyntaxQuery& query, std::uint32_t pattern,
                                 const std::vector<code::MatchCapture>& captures, std::string_view source) {
  InjectionAsk ask;
  for (const code::MatchCapture& c : captures) {
    if (config.language_capture && c.index == *config.language_capture) {
      ask.language = std::string(c.node.text(source));
    } else if (config.content_capture && c.index == *config.content_capture) {
      ask.content = c.node;
    }
  }
  for (const code::QueryProperty& p : query.pattern_properties(pattern)) {
    if (p.key == "injection.language") {
      if (!ask.language && p.value) ask.language = *p.value;
    } else if (p.key == "injection.self") {
      if (!ask.language) ask.language = config.language_name;
    } else if (p.key == "injection.parent") {
      if (!ask.language && !parent_name.empty()) ask.language = std::string(parent_name);
    } else if (p.key == "injection.include-children") {
      ask.include_children = true;
    }
  }
  return ask;
}

// The ranges an injection parses: the content nodes' ranges (without their
// children's, unless children are included), cut to the parent layer's.
std::vector<code::TextRange> intersect_ranges(const std::vector<code::TextRange>& parents,
                                              const std::vector<code::SyntaxNode>& nodes, bool include_children) {
  // Parents and nodes must both be in text order, since the parent cursor only moves forward. With
  // parents [10,20) and [30,40) and a childless node [15,35), the first parent gives [15,20), the
  // rest moves on to start at 30, and the second gives [30,35).
  std::vector<code::TextRange> result;
  if (parents.empty()) return result;
  std::size_t parent_at = 0;
  code::TextRange parent = parents[0];
  for (const code::SyntaxNode& node : nodes) {
    // An imaginary exclusion before the node: its end opens the first piece, as each excluded
    // child's end opens the next. A node [0,30) with a named child [10,12) yields [0,10) and
    // [12,30).
    code::TextRange preceding{0, node.start_byte(), {0, 0}, node.start_point()};
    std::vector<code::TextRange> excluded;
    // Without its children a region keeps the node's anonymous tokens: the
    // Markdown grammars hang punctuation ("=", ";", "`") under a fence's
    // content and an inline node as tokens, and the injected grammar must
    // see them; named children (a block quote's "> " continuation) are cut.
    if (!include_children) {
      for (const code::SyntaxNode& child : node.children()) {
        if (child.is_named()) excluded.push_back(child.range());
      }
    }
    excluded.push_back(code::TextRange{node.end_byte(), kNoEnd, node.end_point(), {kNoEnd, kNoEnd}});
    for (const code::TextRange& ex : excluded) {
      code::TextRange range{preceding.end_byte, ex.start_byte, preceding.end_point, ex.start_point};
      // Moved on before any skip below, so that a piece dropped for lying ahead of the parent
      // still sets where the next piece starts.
      preceding = ex;
      if (range.end_byte < parent.start_byte) continue;
      while (parent.start_byte <= range.end_byte) {
        if (parent.end_byte > range.start_byte) {
          if (range.start_byte < parent.start_byte) {
            range.start_byte = parent.start_byte;
            range.start_point = parent.start_point;
          }
          if (parent.end_byte < range.end_byte) {
            if (range.start_byte < parent.end_byte) {
              result.push_back(code::TextRange{range.start_byte, parent.end_byte, range.start_point, parent.end_point});
            }
            range.start_byte = parent.end_byte;
            range.start_point = parent.end_point;
          } else {
            // Children that touch leave an empty piece between them, which is dropped here. The
            // parent is kept on leaving the loop, because it may also hold the next piece.
            if (range.start_byte < range.end_byte) result.push_back(range);
            break;
          }
        }
        if (++parent_at < parents.size()) {
          parent = parents[parent_at];
        } else {
          // No parent is left, and later pieces lie further on, so nothing more can intersect.
          return result;
        }
      }
    }
  }
  return result;
}

using SortKey = std::tuple<std::uint32_t, bool, long>;

// One parse of one language over its ranges, with the captures still to be handled. The
// configuration is borrowed, not owned, and must outlive the run.
struct Layer {
  const HighlightConfiguration* config = nullptr;
  std::size_t depth = 0;
  std::vector<code::TextRange> ranges;
  code::SyntaxTree tree;  // before `captures`, which reads it
  std::unique_ptr<code::CaptureStream> captures;
  // Ends of the highlights this layer has open, innermost last. Syntax nodes nest, so the last
  // entry is the nearest end.
  std::vector<std::uint32_t> end_stack;

  // Where the layer's next boundary lies: ends before starts at one offset,
  // deeper layers first.
  std::optional<SortKey> sort_key() {
    // Negated so that the deeper layer compares smaller: at offset 40 a start at depth 2 gives
    // (40, true, -2), ahead of (40, true, -1), while any end at 40 holds false and precedes both.
    const long depth_key = -static_cast<long>(depth);
    const code::CaptureStream::Item* next = captures->peek();
    std::optional<std::uint32_t> start;
    if (next != nullptr) start = next->capture.node.start_byte();
    std::optional<std::uint32_t> end;
    if (!end_stack.empty()) end = end_stack.back();
    // On a tie the end is chosen, in agreement with the `<=` test in step_once; if the two
    // differed, a layer would be ordered by one boundary and then handle another.
    if (start && end) return *start < *end ? SortKey{*start, true, depth_key} : SortKey{*end, false, depth_key};
    if (start) return SortKey{*start, true, depth_key};
    if (end) return SortKey{*end, false, depth_key};
    return std::nullopt;
  }
};

// Serves a single run, as `run` moves the collected events out. It holds the parser and the lookup
// by reference and the source as a view, so all three must outlive it.
class HighlightRun {
 public:
  HighlightRun(code::Parser& parser, std::string_view source, const HighlightConfiguration& root,
               const InjectionLookup& lookup, std::vector<HighlightLayer>* record)
      : parser_(parser), source_(source), root_name_(root.language_name), lookup_(lookup), record_(record) {}

  Result<std::vector<HighlightEvent>> run(const HighlightConfiguration& root) {
    const code::TextRange whole{0, kNoEnd, {0, 0}, {kNoEnd, kNoEnd}};
    auto made = make_layers("", root, 0, {whole});
    if (!made.ok()) return made.error();
    layers_ = std::move(*made);
    sort_layers();
    while (true) {
      // An event parked by `emit` goes out before any other step and before the check for
      // remaining layers; otherwise the last highlight's end could be lost once its layer is gone.
      if (next_event_) {
        events_.push_back(*next_event_);
        next_event_.reset();
        continue;
      }
      if (layers_.empty()) {
        // Text after the last boundary still needs an event: in a 100-byte source whose last
        // highlight closes at 80, this adds 80 to 100.
        if (byte_offset_ < source_.size()) push_source(byte_offset_, static_cast<std::uint32_t>(source_.size()));
        break;
      }
      auto step = step_once();
      if (!step.ok()) return step.error();
    }
    return std::move(events_);
  }

 private:
  void push_source(std::uint32_t from, std::uint32_t to) {
    events_.push_back(HighlightEvent{HighlightEvent::Kind::Source, from, to, 0});
    byte_offset_ = to;
  }

  // Text up to the boundary must come before the event. With 5 bytes covered and a start at 9, the
  // source event 5 to 9 is pushed and the start waits in next_event_; if the boundary is already
  // reached, the event is appended at once.
  void emit(std::uint32_t offset, std::optional<HighlightEvent> event) {
    if (byte_offset_ < offset) {
      push_source(byte_offset_, offset);
      next_event_ = event;
    } else if (event) {
      events_.push_back(*event);
    }
    // The caller has just changed the front layer's next boundary, so its place is worked out
    // again. This may destroy that layer, so callers must not touch it after emitting.
    sort_layers();
  }

  Result<void> step_once() {
    // Refers to the layer itself, not its slot, so it stays valid when insert_layer shifts the
    // vector. Sorting can erase it, which is why each path returns right after sorting or
    // emitting.
    Layer& layer = *layers_[0];
    const code::CaptureStream::Item* peeked = layer.captures->peek();
    if (peeked == nullptr) {
      if (!layer.end_stack.empty()) {
        const std::uint32_t end = layer.end_stack.back();
        layer.end_stack.pop_back();
        emit(end, HighlightEvent{HighlightEvent::Kind::End, 0, 0, 0});
      } else {
        emit(static_cast<std::uint32_t>(source_.size()), std::nullopt);
      }
      return {};
    }
    const std::uint32_t start = peeked->capture.node.start_byte();
    const std::uint32_t end = peeked->capture.node.end_byte();
    // A highlight that ends before this capture starts closes first.
    if (!layer.end_stack.empty() && layer.end_stack.back() <= start) {
      // Just one end is closed per step, because another layer's boundary may come before this
      // layer's next one.
      const std::uint32_t closes = layer.end_stack.back();
      layer.end_stack.pop_back();
      emit(closes, HighlightEvent{HighlightEvent::Kind::End, 0, 0, 0});
      return {};
    }
    code::CaptureStream::Item item = *layer.captures->next();
    const HighlightConfiguration& config = *layer.config;

    if (item.capture.pattern < config.highlights_pattern_index) {
      InjectionAsk ask =
          injection_for_match(config, root_name_, *config.query, item.capture.pattern, item.match, source_);
      // The item carries all captures of its match, so the injection is settled at the first one.
      // Removing the match keeps its remaining captures from asking for the same injection again.
      layer.captures->remove_match(item.match_id);
      if (ask.language && ask.content) {
        if (const HighlightConfiguration* next = lookup_(*ask.language)) {
          auto ranges = intersect_ranges(layer.ranges, {*ask.content}, ask.include_children);
          if (!ranges.empty()) {
            auto made = make_layers(root_name_, *next, layer.depth + 1, std::move(ranges));
            if (!made.ok()) return made.error();
            // New layers go in behind the front one, which is still being handled; the sort below
            // then moves it back if one of them comes first.
            for (auto& l : *made) insert_layer(std::move(l));
          }
        }
      }
      sort_layers();
      return {};
    }

    // The same range already highlighted by a deeper layer stays theirs.
    if (last_highlight_ && std::get<0>(*last_highlight_) == start && std::get<1>(*last_highlight_) == end &&
        layer.depth < std::get<2>(*last_highlight_)) {
      sort_layers();
      return {};
    }
    // The first pattern that captures a node decides its highlight; the
    // later captures of the same node are passed over.
    while (const code::CaptureStream::Item* following = layer.captures->peek()) {
      // This runs before the highlight name is checked, so a node whose first capture has no name
      // stays without a highlight from this layer even if a later capture has one.
      if (!following->capture.node.same_as(item.capture.node)) break;
      (void)layer.captures->next();
    }
    const auto& indices = config.highlight_indices;
    if (item.capture.index < indices.size() && indices[item.capture.index]) {
      last_highlight_ = std::tuple{start, end, layer.depth};
      // The end must be on the stack before `emit` sorts the layers: if this was the last capture,
      // the layer would otherwise have no boundary left, be erased and never close its highlight.
      layer.end_stack.push_back(end);
      emit(start, HighlightEvent{HighlightEvent::Kind::Start, 0, 0, *indices[item.capture.index]});
      return {};
    }
    sort_layers();
    return {};
  }

  // The layer of one configuration over its ranges and, breadth first,
  // the layers its combined injections make.
  Result<std::vector<std::unique_ptr<Layer>>> make_layers(std::string_view parent_name,
                                                          const HighlightConfiguration& first, std::size_t depth,
                                                          std::vector<code::TextRange> ranges) {
    std::vector<std::unique_ptr<Layer>> result;
    struct Pending {
      const HighlightConfiguration* config;
      std::size_t depth;
      std::vector<code::TextRange> ranges;
    };
    std::vector<Pending> queue;
    Pending current{&first, depth, std::move(ranges)};
    while (true) {
      // Ranges the parser refuses cost only this layer; the queue goes on. A refused grammar or a
      // failed parse ends the whole run with an error.
      if (parser_.set_included_ranges(current.ranges)) {
        // The parser is shared by all layers, so the grammar is set anew before each parse.
        if (!parser_.set_grammar(current.config->grammar).ok()) return Error("highlight: grammar refused");
        auto tree = parser_.parse(source_);
        if (!tree.ok()) return tree.error();
        auto layer = std::make_unique<Layer>();
        layer->config = current.config;
        layer->depth = current.depth;
        layer->ranges = current.ranges;
        layer->tree = std::move(*tree);
        const HighlightConfiguration& config = *current.config;
        if (config.combined_injections) {
          struct Combined {
            std::optional<std::string> language;
            std::vector<code::SyntaxNode> nodes;
            bool include_children = false;
          };
          // One slot per pattern, since all matches of a combined pattern feed a single layer:
          // pieces at [0,10) and [50,60) are parsed together as two ranges of one document.
          // Patterns disabled in this query keep their numbers, and their empty slots are skipped
          // below.
          std::vector<Combined> by_pattern(config.combined_injections->pattern_count());
          config.combined_injections->for_each_match(
              layer->tree, source_, [&](std::uint32_t pattern, const std::vector<code::MatchCapture>& captures) {
                Combined& entry = by_pattern[pattern];
                InjectionAsk ask =
                    injection_for_match(config, parent_name, *config.combined_injections, pattern, captures, source_);
                // A later match that names a language replaces the earlier one; a match without a
                // language leaves it.
                if (ask.language) entry.language = std::move(ask.language);
                if (ask.content) entry.nodes.push_back(*ask.content);
                entry.include_children = ask.include_children;
                return true;
              });
          for (const Combined& entry : by_pattern) {
            if (!entry.language || entry.nodes.empty()) continue;
            const HighlightConfiguration* next = lookup_(*entry.language);
            if (next == nullptr) continue;
            auto next_ranges = intersect_ranges(current.ranges, entry.nodes, entry.include_children);
            if (!next_ranges.empty()) queue.push_back(Pending{next, current.depth + 1, std::move(next_ranges)});
          }
        }
        const std::uint32_t injections_end = config.highlights_pattern_index;
        layer->captures = std::make_unique<code::CaptureStream>(
            *config.query, layer->tree, source_, [injections_end](std::uint32_t p) { return p < injections_end; });
        // Recorded as soon as the layer is made, so the list also includes layers without
        // captures, which are dropped before they produce an event.
        if (record_ != nullptr) record_->push_back(HighlightLayer{config.language_name, layer->depth, layer->ranges});
        result.push_back(std::move(layer));
      }
      if (queue.empty()) break;
      // Taking from the front while new entries join at the back gives breadth-first order.
      current = std::move(queue.front());
      queue.erase(queue.begin());
    }
    return result;
  }

  // Only the front layer may be out of place; the others are taken as ordered. Front offsets 12,
  // 8, 10, 15 become 8, 10, 12, 15 by one rotation. A front layer without a boundary left is
  // erased and the next one tried.
  void sort_layers() {
    while (!layers_.empty()) {
      if (auto key = layers_[0]->sort_key()) {
        std::size_t i = 0;
        while (i + 1 < layers_.size()) {
          auto next = layers_[i + 1]->sort_key();
          if (next && *next < *key) {
            ++i;
            continue;
          }
          break;
        }
        if (i > 0) std::rotate(layers_.begin(), layers_.begin() + 1, layers_.begin() + static_cast<long>(i) + 1);
        break;
      }
      layers_.erase(layers_.begin());
    }
  }

  // Starts at slot 1 because slot 0 is the layer being stepped, which the caller sorts afterwards.
  // A layer with nothing to highlight or inject is discarded, one with an equal key goes after
  // those present, and spent layers met on the way are erased.
  void insert_layer(std::unique_ptr<Layer> layer) {
    auto key = layer->sort_key();
    if (!key) return;
    std::size_t i = 1;
    while (i < layers_.size()) {
      if (auto at = layers_[i]->sort_key()) {
        if (*at > *key) {
          layers_.insert(layers_.begin() + static_cast<long>(i), std::move(layer));
          return;
        }
        ++i;
      } else {
        layers_.erase(layers_.begin() + static_cast<long>(i));
      }
    }
    layers_.push_back(std::move(layer));
  }

  code::Parser& parser_;
  std::string_view source_;
  std::string root_name_;
  const InjectionLookup& lookup_;
  std::vector<HighlightLayer>* record_;
  std::vector<std::unique_ptr<Layer>> layers_;
  std::vector<HighlightEvent> events_;
  // Holds at most one event, whose preceding text has already been pushed.
  std::optional<HighlightEvent> next_event_;
  // Start, end and depth of the last highlight opened. Deeper layers come first at one offset, so
  // after depth 1 highlights [10,20), a capture of exactly [10,20) at depth 0 finds the entry and
  // is passed over.
  std::optional<std::tuple<std::uint32_t, std::uint32_t, std::size_t>> last_highlight_;
  // Source events cover everything before this offset; it only grows, so they neither overlap nor
  // leave gaps.
  std::uint32_t byte_offset_ = 0;
};

}  // namespace

// Picks the name with the most parts that all occur in the capture name, in whatever order:
// "string.special.key" fits "string" and "string.special" and takes the latter, index 17. Ties
// keep the earlier entry, so "keyword.function" gives "function" (6), not "keyword" (9). This
// differs from capture_color, which tries prefixes only.
std::optional<std::size_t> fit_highlight_name(std::string_view capture_name) {
  const std::vector<std::string_view> parts = split_dots(capture_name);
  std::optional<std::size_t> best;
  std::size_t best_len = 0;
  for (std::size_t i = 0; i < HIGHLIGHT_NAMES.size(); ++i) {
    std::size_t len = 0;
    bool fits = true;
    for (std::string_view part : split_dots(HIGHLIGHT_NAMES[i])) {
      ++len;
      if (std::find(parts.begin(), parts.end(), part) == parts.end()) {
        fits = false;
        break;
      }
    }
    if (fits && len > best_len) {
      best = i;
      best_len = len;
    }
  }
  return best;
}

Result<HighlightConfiguration> make_highlight_configuration(code::Grammar grammar, std::string_view language_name,
                                                            std::string_view highlights,
                                                            std::string_view injections) {
  std::string joined;
  joined.reserve(injections.size() + highlights.size());
  // The injections must come first: the boundary search below tells the two kinds apart by byte
  // offset, and a pattern keeps the same number in the injections-only query.
  joined.append(injections);
  joined.append(highlights);
  auto query = code::SyntaxQuery::compile(grammar, joined);
  if (!query.ok()) return query.error();
  HighlightConfiguration config;
  config.grammar = grammar;
  config.language_name = std::string(language_name);
  config.query = std::make_unique<code::SyntaxQuery>(std::move(*query));
  code::SyntaxQuery& q = *config.query;
  // Stands when no highlight pattern follows. Otherwise, with 120 bytes of injections and patterns
  // starting at 0, 60 and 120, the loop sets it to 2.
  config.highlights_pattern_index = q.pattern_count();
  for (std::uint32_t p = 0; p < q.pattern_count(); ++p) {
    if (q.pattern_start_byte(p) >= injections.size()) {
      config.highlights_pattern_index = p;
      break;
    }
  }
  // Injection patterns that combine their matches are run apart, once per
  // layer, over a query of their own.
  auto combined = code::SyntaxQuery::compile(grammar, injections);
  if (!combined.ok()) return combined.error();
  bool any_combined = false;
  for (std::uint32_t p = 0; p < combined->pattern_count(); ++p) {
    bool combines = false;
    for (const code::QueryProperty& prop : combined->pattern_properties(p)) combines |= prop.key == "injection.combined";
    if (combines) {
      any_combined = true;
      // Each injection pattern stays enabled in just one of the two queries, combining ones in the
      // separate query and the rest in the main one, so no match is injected twice.
      if (p < config.highlights_pattern_index) q.disable_pattern(p);
    } else {
      combined->disable_pattern(p);
    }
  }
  if (any_combined) config.combined_injections = std::make_unique<code::SyntaxQuery>(std::move(*combined));
  config.content_capture = q.capture_index("injection.content");
  config.language_capture = q.capture_index("injection.language");
  if (config.combined_injections) {
    // The separate query numbers its captures on its own.
    const auto content = config.combined_injections->capture_index("injection.content");
    const auto language = config.combined_injections->capture_index("injection.language");
    // injection_for_match reads both queries' captures with the main query's indices, so differing
    // numbers would pick the wrong nodes; the configuration is refused instead.
    if (content != config.content_capture || language != config.language_capture) {
      return Error("highlight: the combined injections' captures are numbered apart");
    }
  }
  config.highlight_indices.reserve(q.capture_count());
  // One entry per capture, in capture order, because step_once indexes this list with the
  // capture's own index; captures without a fitting name hold an empty entry.
  for (std::uint32_t i = 0; i < q.capture_count(); ++i) config.highlight_indices.push_back(fit_highlight_name(q.capture_name(i)));
  return config;
}

Result<std::vector<HighlightEvent>> Highlighter::highlight(const HighlightConfiguration& config, std::string_view source,
                                                           const InjectionLookup& lookup,
                                                           std::vector<HighlightLayer>* layers) {
  if (source.size() >= kNoEnd) return Error(ErrorKind::InvalidInput, "highlight: text too long");
  // Created on the first call and reused. The grammar given here does not tie it to one language,
  // as make_layers sets the grammar before every parse.
  if (!parser_) {
    auto parser = code::Parser::create(config.grammar);
    if (!parser.ok()) return parser.error();
    parser_.emplace(std::move(*parser));
  }
  HighlightRun run(*parser_, source, config, lookup, layers);
  return run.run(config);
}

}  // namespace vessarin::editor::highlight
