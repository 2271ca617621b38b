// The agent panel's markdown render cache: per shown text (its id, length,
// hash and the path index generation) the result of the three rewriting
// passes and the block loop, and per ordinary chunk the viewer's document
// model with its last layout, so a text is parsed once per change, not every
// frame; entries not drawn lately are dropped. It also holds the link-hook
// registry (a registered target is never opened by the viewer: a click sets
// its flag instead) and the opener of ordinary links.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "markdown/table.hpp"
#include "markdown/viewer.hpp"
#include "ui/ids.hpp"
#include "view_model/markdown_document.hpp"
#include "view_model/markdown_rewrite.hpp"

namespace vessarin::markdown {

// A chunk for the viewer: its model and the layout of the last width.
struct ViewerModel {
  view_model::Document document;
  ViewerLayout layout;  // width -1: not laid out yet
  std::uint64_t last_used = 0;
};

// One text after the passes and the block loop, with the viewer models of its chunks.
struct PreparedText {
  std::vector<std::string> hooks;
  struct Part {
    view_model::Block block;
    std::vector<view_model::ChunkPiece> pieces;  // chunks only
    std::vector<std::shared_ptr<ViewerModel>> models;  // per viewer piece, parallel to `pieces`
    // The space each piece (or the whole code block or table) took when last
    // drawn at `drawn_width`: out of view it is only reserved, not drawn.
    std::vector<float> heights;
    float drawn_width = -1;
    std::shared_ptr<TableCache> table;
  };
  std::vector<Part> parts;
  std::uint64_t last_used = 0;
};

class MarkdownRenderCache {
 public:
  // Opens a link target through the system. The window hands its opener to
  // the cache's owner (the markdown views know nothing of the window); a
  // cache without one opens no ordinary link.
  using ExternalOpener = std::function<void(std::string_view target)>;

  explicit MarkdownRenderCache(ExternalOpener opener);
  MarkdownRenderCache() = default;
  void set_opener(ExternalOpener opener) { opener_ = std::move(opener); }
  const ExternalOpener& opener() const { return opener_; }

  // The prepared form of `text` under `id` (made now when the key changed).
  // `index_generation` names the path index's contents (0 without one).
  PreparedText& prepare(ui::WidgetId id, std::string_view text, const view_model::PathIndex* path_index,
                        std::uint64_t index_generation);
  // The same without the private-link passes: a document of the operator's
  // own (the editor's preview) names no files or memories of a reply, so
  // every run of lines goes to the viewer as written.
  PreparedText& prepare_plain(ui::WidgetId id, std::string_view text);

  // The link-hook registry.
  void register_hook(const std::string& target) { hooks_.try_emplace(target, false); }
  bool is_hooked(const std::string& target) const { return hooks_.count(target) != 0; }
  // Sets the clicked flag of a registered target; false when not registered.
  bool mark_clicked(const std::string& target);
  std::map<std::string, bool>& hooks() { return hooks_; }

  void open_external(std::string_view target) const;

  // Marks the start of a frame of use; entries not used in the last
  // kKeepFrames frames are dropped (at most once per frame).
  void begin_use(std::uint64_t frame);
  static constexpr std::uint64_t kKeepFrames = 600;

  std::size_t text_count() const { return texts_.size(); }
  std::uint64_t parse_count() const { return parses_; }

 private:
  PreparedText& prepare_with(ui::WidgetId id, std::string_view text, const view_model::PathIndex* path_index,
                             std::uint64_t index_generation, bool plain);
  struct Entry {
    bool plain = false;
    std::size_t length = 0;
    std::uint64_t hash = 0;
    std::uint64_t generation = 0;
    std::unique_ptr<PreparedText> prepared;
  };
  // One entry per id: a changed text (a streaming reply) replaces its own.
  std::unordered_map<ui::WidgetId, Entry> texts_;
  std::map<std::string, bool> hooks_;
  ExternalOpener opener_;
  std::uint64_t frame_ = 0;
  std::uint64_t swept_ = 0;
  std::uint64_t parses_ = 0;
};

}  // namespace vessarin::markdown
