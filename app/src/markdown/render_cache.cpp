/*
 * Turns a text into drawable blocks once and hands the same result back until the text or its key
 * changes. Both public prepare calls end in prepare_with, which rewrites, splits, parses and
 * registers link targets. begin_use must come first in a frame, because it sets the frame number
 * stamped on each text used and sweeps out stale entries.
 */
#include "markdown/render_cache.hpp"

#include <algorithm>
#include <utility>

#include "chat_text/text_helpers.hpp"

namespace vessarin::markdown {

namespace {

std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

MarkdownRenderCache::MarkdownRenderCache(ExternalOpener opener) : opener_(std::move(opener)) {}

PreparedText& MarkdownRenderCache::prepare(ui::WidgetId id, std::string_view text, const view_model::PathIndex* path_index,
                                           std::uint64_t index_generation) {
  return prepare_with(id, text, path_index, index_generation, false);
}

PreparedText& MarkdownRenderCache::prepare_plain(ui::WidgetId id, std::string_view text) {
  return prepare_with(id, text, nullptr, 0, true);
}

// The returned reference holds until this id is prepared with a changed key or swept, so draw it
// before either can happen.
PreparedText& MarkdownRenderCache::prepare_with(ui::WidgetId id, std::string_view text,
                                                const view_model::PathIndex* path_index, std::uint64_t index_generation,
                                                bool plain) {
  const std::uint64_t hash = fnv1a(text);
  Entry& entry = texts_[id];
  // The path index pointer is not compared: a changed index is noticed only through its
  // generation.
  if (entry.prepared == nullptr || entry.plain != plain || entry.length != text.size() || entry.hash != hash ||
      entry.generation != index_generation) {
    ++parses_;
    auto prepared = std::make_unique<PreparedText>();
    view_model::Rewritten rewritten;
    if (plain) {
      rewritten.text = chat_text::replace_unsupported_glyphs(text);
    } else {
      rewritten = view_model::rewrite_markdown(chat_text::replace_unsupported_glyphs(text), path_index);
    }
    prepared->hooks = std::move(rewritten.hooks);
    for (view_model::Block& block : view_model::split_blocks(rewritten.text)) {
      PreparedText::Part part;
      if (const auto* chunk = std::get_if<view_model::ChunkBlock>(&block)) {
        if (plain) {
          part.pieces.push_back(view_model::ChunkPiece{false, chunk->text});
        } else {
          part.pieces = view_model::split_chunk(chunk->text);
        }
        for (const view_model::ChunkPiece& piece : part.pieces) {
          if (piece.link_line) {
            // The null keeps models at the same index as pieces.
            part.models.push_back(nullptr);
            continue;
          }
          auto model = std::make_shared<ViewerModel>();
          model->document = view_model::parse_commonmark(piece.text);
          part.models.push_back(std::move(model));
        }
      }
      // At least one slot, since a code block or table has no pieces but stores its height in slot
      // 0; -1 means not measured.
      part.heights.assign(std::max<std::size_t>(part.pieces.size(), 1), -1.0f);
      if (std::holds_alternative<view_model::TableBlock>(block)) part.table = std::make_shared<TableCache>();
      // Moved last: chunk points into block until here.
      part.block = std::move(block);
      prepared->parts.push_back(std::move(part));
    }
    entry.plain = plain;
    entry.length = text.size();
    entry.hash = hash;
    entry.generation = index_generation;
    entry.prepared = std::move(prepared);
    // The registry only grows, so the targets are registered once per change.
    for (const std::string& target : entry.prepared->hooks) register_hook(target);
  }
  entry.prepared->last_used = frame_;
  return *entry.prepared;
}

bool MarkdownRenderCache::mark_clicked(const std::string& target) {
  auto it = hooks_.find(target);
  if (it == hooks_.end()) return false;
  it->second = true;
  return true;
}

void MarkdownRenderCache::open_external(std::string_view target) const {
  if (!view_model::external_link_allowed(target) || !opener_) return;
  opener_(target);
}

void MarkdownRenderCache::begin_use(std::uint64_t frame) {
  frame_ = frame;
  if (swept_ == frame) return;
  swept_ = frame;
  for (auto it = texts_.begin(); it != texts_.end();) {
    // A text last used in frame 100 survives frame 700 and goes in frame 701.
    if (it->second.prepared != nullptr && it->second.prepared->last_used + kKeepFrames < frame) it = texts_.erase(it);
    else ++it;
  }
}

}  // namespace vessarin::markdown
