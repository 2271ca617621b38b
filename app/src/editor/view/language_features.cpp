// `EditorView::update_language_features`: the shown view's part of the
// language server link, once per frame after its keys. The completion,
// hover and signature steps join here in their places as they come.
#include <algorithm>
#include <string>
#include <utility>

#include "editor/lsp/language_features.hpp"
#include "editor/view/editor_view.hpp"
#include "editor/view/language_requests.hpp"
#include "editor/view/semantic.hpp"
#include "lsp/file_uri.hpp"

namespace vessarin::editor {

namespace {

// The folds of a reply: empty and inverted ranges dropped, the rest by
// start then end; collapsed lines that no longer start a range open.
void apply_fold_reply(FoldState& folds, const std::vector<lsp::LspFoldingRange>& reply) {
  std::vector<FoldRange> ranges;
  ranges.reserve(reply.size());
  for (const lsp::LspFoldingRange& r : reply) {
    if (r.end_line > r.start_line) ranges.push_back(FoldRange{r.start_line, r.end_line});
  }
  std::sort(ranges.begin(), ranges.end(), [](const FoldRange& a, const FoldRange& b) {
    return a.start_line != b.start_line ? a.start_line < b.start_line : a.end_line < b.end_line;
  });
  for (auto it = folds.collapsed.begin(); it != folds.collapsed.end();) {
    const bool starts =
        std::any_of(ranges.begin(), ranges.end(), [&](const FoldRange& r) { return r.start_line == *it; });
    it = starts ? std::next(it) : folds.collapsed.erase(it);
  }
  folds.ranges = std::move(ranges);
}

void sync_document(EditorView& view, ui::Context& ctx, const EditorDocument& doc, LanguageFeatures& client) {
  const std::filesystem::path& path = *view.path;
  if (!view.language_state.opened) {
    if (client.switched_on() && doc.size() <= kMaxLspDocument && client.server_available(view.language)) {
      if (std::optional<ServerTarget> target = client.target_for(view.language, path)) {
        if (!client.connected()) {
          const ui::Context handle = ctx;
          client.connect([handle] { handle.request_repaint("language server reply"); });
        }
        lsp::command::DidOpen open;
        open.server_id = std::move(target->server_id);
        open.root_uri = std::move(target->root_uri);
        open.workspace_root = std::move(target->root);
        open.uri = lsp::file_uri_from_path(path);
        // A snapshot: the worker makes the text the server is sent, and
        // drops a document over the limit in bytes (a character is up to
        // four of them).
        open.text = doc.snapshot();
        open.max_bytes = kMaxLspDocument;
        open.version = lsp_document_version(doc.version());
        client.send(std::move(open));
      }
    }
    view.language_state.opened = true;
    view.language_state.sent_version.mark(doc.version());
    return;
  }
  if (view.language_state.sent_version.is_for(doc.version())) return;
  if (client.switched_on() && client.connected() && doc.size() <= kMaxLspDocument) {
    if (std::optional<ServerTarget> target = client.target_for(view.language, path)) {
      lsp::command::DidChange change;
      change.server_id = std::move(target->server_id);
      change.root_uri = std::move(target->root_uri);
      change.uri = lsp::file_uri_from_path(path);
      change.text = doc.snapshot();
      change.version = lsp_document_version(doc.version());
      client.send(std::move(change));
    }
  }
  // A change not sent is not sent later: the next one carries the whole text.
  view.language_state.sent_version.mark(doc.version());
}

}  // namespace

void EditorView::update_language_features(ui::Context& ctx, EditorTab& tab, LanguageFeatures& client) {
  // 1. A view without a file has no server.
  if (!path) {
    forget_language_requests(*this);
    return;
  }
  const EditorDocument& doc = tab.document;
  // 2. The gate: no server, or switched off, keeps nothing of one.
  if (!client.switched_on() || !client.server_available(language)) {
    language_state.diagnostics.clear();
    forget_language_requests(*this);
    return;
  }
  // 2b. The file's root is still being looked for on the pool (a file
  // renamed into another folder): nothing is opened, asked or marked asked
  // until it is known, a frame or two later.
  if (!client.lookup_target(language, *path)) return;
  // 3. The document on the server side.
  sync_document(*this, ctx, doc, client);
  const std::int32_t version = lsp_document_version(doc.version());
  // 5-7. Completion, hover and signature help requests.
  send_language_requests(*this, ctx, tab, client);
  // 8. The outline, once per version.
  if (!language_state.outline_version.is_for(doc.version())) {
    const auto [line, character] = cursor_lsp_position(tab.selections, doc);
    (void)client.send_navigation(language, *path, version, line, character, lsp::NavigationKind::FoldingRanges, {});
    (void)client.send_navigation(language, *path, version, line, character, lsp::NavigationKind::DocumentSymbols, {});
    language_state.outline_version.mark(doc.version());
  }
  // 9. The caret never sits in folded text.
  if (!tab.selections.selections.empty()) {
    const std::size_t head = std::min(tab.selections.selections.front().head, doc.size());
    unfold_line(text.folds, doc.line_of_char(head));
  }
  // 10. The worker's events.
  ViewReplies replies;
  if (client.connected()) replies = client.take_view_replies();
  const std::string uri = lsp::file_uri_from_path(*path);
  // 11-12. Completion lists and resolutions, hover and signature replies.
  take_language_replies(*this, tab, client, replies);
  // 12b. What the server let go unanswered at this version is asked again:
  // the outline in the next frame, the lines in sight in this one's step 15.
  for (const lsp::event::Unanswered& e : replies.unanswered) {
    if (e.version != version || !lsp::same_document_uri(e.uri, uri)) continue;
    if (e.kind == lsp::PendingKind::FoldingRanges || e.kind == lsp::PendingKind::DocumentSymbols) {
      language_state.outline_version.reset();
      ctx.request_repaint("outline unanswered");
    } else if (e.kind == lsp::PendingKind::SemanticTokens || e.kind == lsp::PendingKind::InlayHints) {
      language_state.range_request.reset();
    }
  }
  // 13. Folding ranges for this document and version.
  for (const lsp::event::Navigation& reply : replies.navigation) {
    if (reply.kind != lsp::NavigationKind::FoldingRanges || reply.version != version) continue;
    if (!lsp::same_document_uri(reply.uri, uri)) continue;
    apply_fold_reply(text.folds, reply.folding_ranges);
  }
  // 14. Diagnostics.
  const std::span<const lsp::LspDiagnostic> published = client.diagnostics_for(uri);
  language_state.diagnostics.assign(published.begin(), published.end());
  drop_stale_overlays(*this, doc.version());
  // 15. Semantic tokens and inlay hints of the lines in sight.
  update_semantic_overlays(*this, ctx, doc, tab.selections, client, uri);
}

}  // namespace vessarin::editor
