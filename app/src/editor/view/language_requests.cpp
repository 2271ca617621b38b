/*
 * Sends the editor's completion, hover and signature help requests to the language server, takes
 * in the replies and draws the hover and signature popups. What links these steps is the view's
 * popup state: sending stores a token and a document version, and a reply is used only if it
 * matches both and the text has not changed since. Sending relies on the document having been
 * synchronised earlier in the frame, since the version it names must be one the server knows.
 * Accepting a completion either inserts it at once or parks it until the server has resolved it.
 * Forgetting the state drops the stored tokens, so replies still under way match nothing.
 */
#include "editor/view/language_requests.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <memory>
#include <utility>

#include "editor/lsp/language_features.hpp"
#include "editor/view/completion_popup.hpp"
#include "editor/view/editor_view.hpp"
#include "lsp/file_uri.hpp"
#include "ui/fonts.hpp"
#include "ui/visuals.hpp"

namespace vessarin::editor {

namespace {

constexpr float kRequestPopupLabelSize = 13;
constexpr float kSmallSize = 12;
// Limit on the documentation shown under a signature, applied with `first_chars`; the label is
// limited by its clip rectangle instead.
constexpr std::size_t kSignatureDocChars = 600;

Json position_json(std::uint32_t line, std::uint32_t character) {
  Json p = Json::object();
  p["line"] = line;
  p["character"] = character;
  return p;
}

Json range_json(const lsp::LspRange& r) {
  Json j = Json::object();
  j["start"] = position_json(r.start_line, r.start_character);
  j["end"] = position_json(r.end_line, r.end_character);
  return j;
}

// An absent text becomes an explicit null, so the key is present in the item either way.
Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// The head of the first selection, held to the document's size so that it can index the text even
// if the selection lies past the end. With no selection it is 0.
std::size_t request_primary_caret(const EditorTab& tab) {
  return tab.selections.selections.empty() ? 0 : std::min(tab.selections.selections.front().head, tab.document.size());
}

// Rounded up, so the repaint does not come just before the wait is over and find nothing to do:
// 0.0304 s gives 31 ms, not 30. A negative remainder gives 0.
std::chrono::milliseconds remaining_ms(double seconds) {
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(std::max(seconds, 0.0) * 1000.0)));
}

// The request may go out: the client is on with a worker and the file has a server.
std::optional<ServerTarget> target_of(const EditorView& view, LanguageFeatures& client) {
  // The path is tested first because the call below dereferences it. The result can still be empty
  // when the client finds no target, so callers test it before taking a request token.
  if (!view.path || !client.switched_on() || !client.connected()) return std::nullopt;
  return client.target_for(view.language, *view.path);
}

// The entry applied at `anchor` (its word start when it was accepted), then
// the commit character at the caret it leaves.
void apply_entry(EditorView& view, EditorTab& tab, const complete::CompletionEntry& entry, std::size_t anchor,
                 const std::optional<std::string>& commit) {
  // For a resolved entry the popup was closed while the reply was awaited and its anchor may have
  // moved since, so the one saved at acceptance is put back before the entry is applied.
  view.popups.completion.state.anchor = anchor;
  view.apply_completion(tab, entry);
  if (!commit) return;
  tab.selections.insert_text(tab.document, std::string_view(*commit));
  // The commit character is inserted by code, so the signature trigger is set here by hand;
  // `send_language_requests` picks it up on its next run. Clearing the drop flag keeps help
  // already shown in place until the new reply replaces it.
  if (*commit == "(" || *commit == ",") {
    view.popups.triggers.signature = *commit;
    view.popups.triggers.drop_signature = false;
  }
}

// Both ends count: the view's hover column is the nearest caret slot, so the
// right half of a range's last character reads as the range's end. A range
// ending before its start holds nothing.
bool diagnostic_under(const lsp::LspDiagnostic& d, std::size_t line, std::size_t column) {
  const lsp::LspRange& r = d.range;
  const auto before = [](std::size_t l1, std::size_t c1, std::size_t l2, std::size_t c2) {
    return l1 < l2 || (l1 == l2 && c1 < c2);
  };
  return !before(line, column, r.start_line, r.start_character) && !before(r.end_line, r.end_character, line, column);
}

// NoInputs lets the pointer reach the text beneath, so a popup cannot end the hover that shows it,
// and NoFocusOnAppearing leaves the keyboard with the editor. The size follows the content, within
// the limits each popup sets before Begin.
constexpr ImGuiWindowFlags kPopupFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                                         ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                                         ImGuiWindowFlags_NoInputs;

}  // namespace

// The protocol has two forms of edit: one range, or an insert and a replace range side by side.
// When `insert` is set, `range` is the replace half; the two forms do not share keys.
Json completion_edit_to_json(const lsp::LspCompletionEdit& edit) {
  Json j = Json::object();
  j["newText"] = edit.new_text;
  if (edit.insert) {
    j["insert"] = range_json(*edit.insert);
    j["replace"] = range_json(edit.range);
  } else {
    j["range"] = range_json(edit.range);
  }
  return j;
}

// Rebuilds the item the server listed so that it can be sent back for resolving. `data` is
// returned untouched, as the server uses it to recognise its own entry.
Json completion_item_to_json(const complete::CompletionEntry& entry) {
  Json j = Json::object();
  j["label"] = entry.label;
  j["insertText"] = entry.insert_text;
  // The category is ours, not the server's kind: a neutral kind goes back.
  j["kind"] = 1;
  j["detail"] = text_or_null(entry.detail);
  j["documentation"] = text_or_null(entry.documentation);
  j["filterText"] = text_or_null(entry.filter_text);
  j["sortText"] = text_or_null(entry.sort_text);
  j["commitCharacters"] = entry.commit_characters;
  // In the protocol 2 marks a snippet and 1 plain text.
  j["insertTextFormat"] = entry.is_snippet ? 2 : 1;
  j["textEdit"] = entry.text_edit ? completion_edit_to_json(*entry.text_edit) : Json(nullptr);
  // Empty without loss: `accept_completion` asks for a resolve only when the entry has no
  // additional edits.
  j["additionalTextEdits"] = Json::array();
  j["data"] = entry.data ? *entry.data : Json(nullptr);
  return j;
}

// Handles the entry the popup left in `accepted`, and does nothing without one. A resolve is worth
// asking for only when the entry carries server data and has no additional edits yet. With a null
// client, or no target for the file, the entry is applied as it stands.
void accept_completion(EditorView& view, EditorTab& tab, LanguageFeatures* client) {
  if (!view.popups.completion.accepted) return;
  // Entry and commit character are moved out and their slots reset, so one acceptance is not
  // handled again in the next frame.
  complete::CompletionEntry entry = std::move(*view.popups.completion.accepted);
  view.popups.completion.accepted.reset();
  std::optional<std::string> commit = std::move(view.popups.completion.commit_character);
  view.popups.completion.commit_character.reset();
  // Read before the popup state is closed below, and kept with the waiting entry.
  const std::size_t anchor = view.popups.completion.state.anchor;
  if (client != nullptr && entry.data && entry.additional_edits.empty()) {
    if (std::optional<ServerTarget> target = target_of(view, *client)) {
      const std::uint64_t token = client->take_request_token();
      lsp::command::ResolveCompletion r;
      r.server_id = std::move(target->server_id);
      r.root_uri = std::move(target->root_uri);
      r.uri = lsp::file_uri_from_path(*view.path);
      // The JSON is built before `entry` is moved into the waiting state further down; the other
      // order would send an emptied item.
      r.item = std::make_shared<const Json>(completion_item_to_json(entry));
      r.request_token = token;
      r.version = lsp_document_version(tab.document.version());
      client->send(std::move(r));
      // Nothing is inserted until the reply; the popup's work is done.
      view.popups.completion.awaiting_resolve =
          AwaitingResolve{std::move(entry), token, tab.document.version(), anchor, std::move(commit)};
      view.popups.completion.state.close();
      return;
    }
  }
  apply_entry(view, tab, entry, anchor, commit);
}

// Looks at completion, hover and signature help in turn, each with its own trigger and pending
// state. A wait that is not over asks for a delayed repaint, because without input no other frame
// may come to send the request.
void send_language_requests(EditorView& view, ui::Context& ctx, EditorTab& tab, LanguageFeatures& client) {
  if (!view.path) return;
  const EditorDocument& doc = tab.document;
  complete::CompletionState& c = view.popups.completion.state;
  const double now = ctx.time();
  const std::int32_t version = lsp_document_version(doc.version());
  // Completion: the word's request goes out 100 ms after the need arose
  // (not restarted by typing); a trigger character at once.
  const std::optional<std::string> trigger = view.popups.triggers.completion;
  // Completion needs exactly one selection. With several carets and an open list neither branch
  // runs, and the request and throttle stay as they are.
  if (view.text.focused && tab.selections.selections.size() == 1 && (trigger || c.open || c.awaiting_results)) {
    const std::optional<CompletionRequest>& out = view.popups.completion.request;
    // This word at this version has been asked for already. The request stays stored after its
    // reply, so an answered one also stops a repeat; a trigger character asks regardless.
    if (out && out->anchor == c.anchor && out->version == doc.version() && !trigger) {
      view.popups.completion.throttle.reset();
    } else {
      // Set only when empty, so it keeps the moment the need arose. With a need at 10.00 s and
      // another key at 10.06 s, 0.06 s have passed and a repaint is asked for in about 40 ms, not
      // 100.
      if (!view.popups.completion.throttle) view.popups.completion.throttle = now;
      const double waited = now - *view.popups.completion.throttle;
      if (!trigger && waited < kCompletionThrottleSeconds) {
        ctx.request_repaint_after(remaining_ms(kCompletionThrottleSeconds - waited), "completion throttle");
      } else {
        const auto [line, character] = cursor_lsp_position(tab.selections, doc);
        // Protocol trigger kinds: 2 for a trigger character, 3 for asking again after an
        // incomplete list, 1 for an ordinary request. A trigger wins over an incomplete list.
        const std::uint32_t kind = trigger ? 2 : c.results_incomplete ? 3 : 1;
        const auto [sent, token] =
            client.request_completion(view.language, *view.path, version, line, character, kind, trigger);
        // A trigger typed behind other text in one frame starts a word of
        // its own: the reply is filed for that word.
        const std::size_t anchor =
            trigger ? complete::word_before_caret(doc, request_primary_caret(tab)).first : c.anchor;
        // The token is stored only if the request went out. Throttle and trigger are cleared
        // either way, so a failed send starts a fresh wait and does not retry in every frame.
        if (sent) view.popups.completion.request = CompletionRequest{token, anchor, doc.version()};
        view.popups.completion.throttle.reset();
        view.popups.triggers.completion.reset();
      }
    }
  } else if (!c.open && !c.awaiting_results) {
    // With the list closed and nothing awaited, forgetting the request makes a late reply find no
    // match, so it cannot open the list again.
    view.popups.completion.request.reset();
    view.popups.completion.throttle.reset();
  }

  // Hover: once per rest of 350 ms on one character; the delayed repaint
  // sends it while nothing moves.
  if (view.popups.hover.unasked && view.popups.hover.pos) {
    const double waited = now - view.popups.hover.since;
    if (waited >= kHoverRestSeconds) {
      if (std::optional<ServerTarget> target = target_of(view, client)) {
        const std::uint64_t token = client.take_request_token();
        lsp::command::Hover h;
        h.server_id = std::move(target->server_id);
        h.root_uri = std::move(target->root_uri);
        h.uri = lsp::file_uri_from_path(*view.path);
        h.request_token = token;
        h.version = version;
        h.line = static_cast<std::uint32_t>(view.popups.hover.pos->first);
        h.character = static_cast<std::uint32_t>(view.popups.hover.pos->second);
        client.send(std::move(h));
        // Replaces the token of an earlier hover, whose reply will then be skipped.
        view.popups.hover.pending = PendingReply{token, version};
        view.popups.hover.version.mark(doc.version());
      }
      // Cleared even when there was no target, so one rest gives at most one attempt.
      view.popups.hover.unasked = false;
    } else {
      ctx.request_repaint_after(remaining_ms(kHoverRestSeconds - waited), "hover rest");
    }
  }

  // Signature help: ")" or ";" drops it, "(" or "," asks again.
  if (view.popups.triggers.drop_signature) {
    // Runs before the trigger below: when both are set in one frame, the old help goes first and
    // the new request still goes out.
    view.popups.signature.help.reset();
    view.popups.triggers.drop_signature = false;
  }
  // The exchange empties the trigger whether or not a target is found, so an old "(" does not send
  // a request later, at another caret.
  if (std::optional<std::string> typed = std::exchange(view.popups.triggers.signature, std::nullopt)) {
    if (std::optional<ServerTarget> target = target_of(view, client)) {
      const auto [line, character] = cursor_lsp_position(tab.selections, doc);
      const std::uint64_t token = client.take_request_token();
      lsp::command::SignatureHelp s;
      s.server_id = std::move(target->server_id);
      s.root_uri = std::move(target->root_uri);
      s.uri = lsp::file_uri_from_path(*view.path);
      s.trigger_character = std::move(typed);
      s.request_token = token;
      s.version = version;
      s.line = line;
      s.character = character;
      // 2 is the protocol's kind for help asked for by a trigger character.
      s.trigger_kind = 2;
      client.send(std::move(s));
      view.popups.signature.pending = PendingReply{token, version};
    }
  }
}

// Files each reply under the request it answers. Replies for another document, token or version
// are skipped, which matters because typing goes on while the server works and positions in an old
// reply may no longer fit the text.
void take_language_replies(EditorView& view, EditorTab& tab, LanguageFeatures& client, const ViewReplies& replies) {
  (void)client;
  if (!view.path) return;
  const std::string uri = lsp::file_uri_from_path(*view.path);
  complete::CompletionState& c = view.popups.completion.state;
  for (const lsp::event::Completion& e : replies.completion) {
    if (!lsp::same_document_uri(e.uri, uri)) continue;
    const std::uint64_t now_version = tab.document.version();
    if (e.resolved) {
      if (!view.popups.completion.awaiting_resolve) continue;
      // Taken out before the token is compared, so a resolved reply for this document ends the
      // wait whatever it holds, and the entry is inserted at most once. If the text has changed
      // since acceptance, neither branch below inserts anything.
      AwaitingResolve waiting = std::move(*view.popups.completion.awaiting_resolve);
      view.popups.completion.awaiting_resolve.reset();
      if (e.request_token == waiting.request_token && e.version == lsp_document_version(waiting.version) &&
          waiting.version == now_version) {
        if (e.items.empty()) continue;  // the server took the entry back
        complete::CompletionEntry item;
        // Only the protocol part is assigned; what the entry type adds to it keeps its default
        // values.
        static_cast<lsp::LspCompletionItem&>(item) = e.items.front();
        apply_entry(view, tab, item, waiting.anchor, waiting.commit_character);
      } else if (waiting.version == now_version) {
        // Another token: the entry as the list gave it, while the text is the same.
        apply_entry(view, tab, waiting.entry, waiting.anchor, waiting.commit_character);
      }
      continue;
    }
    const std::optional<CompletionRequest>& asked = view.popups.completion.request;
    // The stored request alone is not enough: the reply must also carry the document's present
    // version, or its list belongs to text that has since changed.
    if (!asked || e.request_token != asked->request_token || e.version != lsp_document_version(now_version)) continue;
    c.results.clear();
    c.results.reserve(e.items.size());
    for (const lsp::LspCompletionItem& item : e.items) {
      complete::CompletionEntry entry;
      static_cast<lsp::LspCompletionItem&>(entry) = item;
      c.results.push_back(std::move(entry));
    }
    // The results are filed under the word they were asked for, while anchor and prefix below are
    // read afresh at the caret.
    c.results_anchor = asked->anchor;
    c.results_incomplete = e.is_incomplete;
    c.awaiting_results = false;
    const std::size_t caret = request_primary_caret(tab);
    auto [start, word] = complete::word_before_caret(tab.document, caret);
    c.anchor = start;
    c.prefix = std::move(word);
    // Needs the new results, anchor and prefix in place; the list in `items` is looked at only
    // afterwards.
    c.refresh(tab.document, caret);
    if (!c.items.empty()) {
      c.open = true;
      // A shorter list may end before the old selection: with 3 items, a selected index of 7
      // becomes 2. The subtraction relies on the list not being empty.
      c.selected = std::min(c.selected, c.items.size() - 1);
      c.scroll_to_selected = true;
    } else if (!c.explicit_request) {
      c.open = false;
    }
  }
  const std::int32_t version = lsp_document_version(tab.document.version());
  // A repeated reply for the same request is taken again; an empty one
  // removes the text.
  for (const lsp::event::Hover& e : replies.hover) {
    if (!lsp::same_document_uri(e.uri, uri) || !view.popups.hover.pending) continue;
    // Two version tests: the reply must match the request, and the text must still be at that
    // version. A reply for version 12 is skipped once the document is at 13, even with the right
    // token.
    if (e.request_token != view.popups.hover.pending->request_token ||
        e.version != view.popups.hover.pending->version || e.version != version) {
      continue;
    }
    view.popups.hover.text = e.hover;
  }
  for (const lsp::event::SignatureHelp& e : replies.signature) {
    if (!lsp::same_document_uri(e.uri, uri) || !view.popups.signature.pending) continue;
    if (e.request_token != view.popups.signature.pending->request_token ||
        e.version != view.popups.signature.pending->version || e.version != version) {
      continue;
    }
    // Assigned as it comes, so a reply without help takes the popup away.
    view.popups.signature.help = e.help;
  }
}

// Drops results, waits and shown texts when the view has no file or no server. An entry awaiting
// its resolve is discarded without being inserted. The hover position and the typed triggers are
// not touched.
void forget_language_requests(EditorView& view) {
  view.popups.completion.state.clear_results();
  view.popups.completion.request.reset();
  view.popups.completion.throttle.reset();
  view.popups.completion.awaiting_resolve.reset();
  view.popups.hover.pending.reset();
  view.popups.hover.text.reset();
  view.popups.signature.pending.reset();
  view.popups.signature.help.reset();
}

// Joins the messages of the diagnostics under the pointer, one to a line, then the server's hover
// text after a blank line. Either part may be missing; an empty result tells `show_hover_popup` to
// draw nothing.
std::string hover_popup_text(const EditorView& view) {
  std::string text;
  if (view.popups.hover.pos) {
    for (const lsp::LspDiagnostic& d : view.language_state.diagnostics) {
      if (!diagnostic_under(d, view.popups.hover.pos->first, view.popups.hover.pos->second)) continue;
      if (!text.empty()) text += "\n";
      text += d.message;
    }
  }
  if (view.popups.hover.text && !view.popups.hover.text->text.empty()) {
    if (!text.empty()) text += "\n\n";
    text += view.popups.hover.text->text;
  }
  // The limit covers the joined text, so long diagnostics leave less room for the server's part.
  // The copy is needed because the cut is a view into the local string.
  return std::string(first_chars(text, kHoverShownChars));
}

// Draws the label of the current signature, its active parameter marked, with the documentation
// below. Nothing appears without focus, a valid caret position and a label.
void show_signature_popup(EditorView& view, ui::Context& ctx) {
  if (!view.text.focused || !view.text.caret_valid || !view.popups.signature.help ||
      view.popups.signature.help->label.empty())
    return;
  const lsp::LspSignatureHelp& help = *view.popups.signature.help;
  const ui::Visuals& visuals = ctx.visuals();
  ImFont* font = ui::monospace_font(kRequestPopupLabelSize);
  const float lh = std::max(1.0f, view.line_height());
  const ImGuiViewport* screen = ImGui::GetMainViewport();
  // The inner max keeps the upper bound from falling below the lower one, which `std::clamp`
  // requires. On a screen starting at 0 and 150 wide, 150 - 200 gives -50, so both bounds become
  // 4.
  const float x = std::clamp(view.text.caret_pos.x, screen->Pos.x + 4,
                             std::max(screen->Pos.x + 4, screen->Pos.x + screen->Size.x - 200));
  // Above the caret's row, so the completion list under it stays in sight.
  ImGui::SetNextWindowPos(ImVec2(x, std::max(screen->Pos.y, view.text.caret_pos.y - lh - 2)), ImGuiCond_Always,
                          ImVec2(0, 1));
  ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(kSignatureMaxWidth, FLT_MAX));
  const std::string id(kSignaturePopupId);
  if (ImGui::Begin(id.c_str(), nullptr, kPopupFlags)) {
    // The window does not take focus when it appears, so it is brought to the front explicitly in
    // each frame.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    const float inner = kSignatureMaxWidth - 2 * ImGui::GetStyle().WindowPadding.x;
    ImGui::PushFont(font);
    const std::string& label = help.label;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The label is drawn as one line without wrapping; whatever goes past the inner width is cut
    // off here.
    ImGui::PushClipRect(at, ImVec2(at.x + inner, at.y + lh * 2), true);
    const float width = std::min(font->CalcTextSizeA(kRequestPopupLabelSize, FLT_MAX, 0, label.c_str()).x, inner);
    // Text put straight on the draw list takes no room in the layout. The dummy item reserves it,
    // so the window sizes itself to the label and the documentation starts below.
    ImGui::Dummy(ImVec2(width, font->FontSize));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddText(font, kRequestPopupLabelSize, at, visuals.text_color().packed(), label.data(), label.data() + label.size());
    if (help.active_span) {
      const auto [start, end] = *help.active_span;
      // Only a range inside the label is marked; another is left plain.
      if (start < end && end <= label.size()) {
        const char* base = label.data();
        // Both edges are measured from the label's start, in bytes. In "f(int a, int b)" the span
        // 2 to 7 is "int a": x0 is the width of "f(" and x1 that of "f(int a".
        const float x0 = at.x + font->CalcTextSizeA(kRequestPopupLabelSize, FLT_MAX, 0, base, base + start).x;
        const float x1 = at.x + font->CalcTextSizeA(kRequestPopupLabelSize, FLT_MAX, 0, base, base + end).x;
        const ui::Color32 strong = visuals.active.fg_stroke.color;
        // Painted over the same glyphs of the plain label, so only the colour changes; the bar
        // below is two pixels high and starts one pixel under the text.
        draw->AddText(font, kRequestPopupLabelSize, ImVec2(x0, at.y), strong.packed(), base + start, base + end);
        const float y = at.y + font->FontSize + 1;
        draw->AddRectFilled(ImVec2(x0, y), ImVec2(x1, y + 2), strong.packed());
      }
    }
    ImGui::PopClipRect();
    ImGui::PopFont();
    if (help.documentation && !help.documentation->empty()) {
      ImGui::PushFont(ui::proportional_font(kSmallSize));
      ImGui::PushStyleColor(ImGuiCol_Text, visuals.weak_text_color().to_float());
      ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + inner);
      // A view into the help's own string, so it is drawn by its start and end pointers and needs
      // no terminator.
      const std::string_view doc = first_chars(*help.documentation, kSignatureDocChars);
      ImGui::TextUnformatted(doc.data(), doc.data() + doc.size());
      ImGui::PopTextWrapPos();
      ImGui::PopStyleColor();
      ImGui::PopFont();
    }
  }
  // ImGui needs End after Begin even when Begin returns false, so it stands outside the condition.
  ImGui::End();
}

void show_hover_popup(EditorView& view, ui::Context& ctx) {
  // At the last place the pointer rested on text: the row painting keeps it
  // while the pointer is off the text, and changes it (dropping the old
  // text) only over another character.
  if (!view.text.focused || !view.popups.hover.pointer) return;
  const ImVec2 at = *view.popups.hover.pointer;
  // Put together anew in each frame, so diagnostics show at once and the server's text joins them
  // when its reply arrives.
  const std::string text = hover_popup_text(view);
  if (text.empty()) return;
  const ui::Visuals& visuals = ctx.visuals();
  const ImGuiViewport* screen = ImGui::GetMainViewport();
  // The right bound leaves room for the widest popup; as above, the inner max keeps the bounds in
  // order on a narrow screen.
  const float x = std::clamp(at.x + kHoverOffsetX, screen->Pos.x + 4,
                             std::max(screen->Pos.x + 4, screen->Pos.x + screen->Size.x - kHoverMaxWidth));
  ImGui::SetNextWindowPos(ImVec2(x, at.y + kHoverOffsetY));
  // Height is held to 60 percent of the screen; with no scrollbar and no input, text beyond that
  // is not shown.
  ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(kHoverMaxWidth, screen->Size.y * 0.6f));
  const std::string id(kHoverPopupId);
  if (ImGui::Begin(id.c_str(), nullptr, kPopupFlags)) {
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    const float inner = kHoverMaxWidth - 2 * ImGui::GetStyle().WindowPadding.x;
    ImGui::PushFont(ui::proportional_font(kSmallSize));
    ImGui::PushStyleColor(ImGuiCol_Text, visuals.text_color().to_float());
    // The wrap position is measured within the window, so the cursor's own offset is added to the
    // inner width.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + inner);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
  }
  ImGui::End();
}

}  // namespace vessarin::editor
