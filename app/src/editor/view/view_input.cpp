/*
 * Turns one frame of input into caret moves and edits on the focused tab, taking key presses
 * first, then held-key repeats, input-method events and typed text. A key goes to the completion
 * popup and then to the view's key table, and a press is consumed only when one of them acts on
 * it. Per-selection edits are collected against the unchanged text and then written together as
 * one undo step, while line edits rewrite whole lines and reselect them. In both cases the new
 * selections are set before the step closes, because closing it records them. Requests for
 * completion, signature help and formatting are left in view.popups.triggers.
 */
#include "editor/view/view_input.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "editor/base/motion.hpp"
#include "editor/base/typing.hpp"
#include "editor/base/unicode.hpp"
#include "editor/view/completion_popup.hpp"
#include "editor/view/editor_view.hpp"
#include "ui/input.hpp"

namespace vessarin::editor {

namespace {

// Enter looks this far into the document for its line ending.
constexpr std::size_t kNewlineProbe = 8000;
// Outdenting a line that starts with spaces under a tab unit removes this many.
constexpr std::size_t kOutdentSpaces = 4;

// Lets copy_selections write to the ImGui clipboard. An ImGui context must exist when copy_text
// runs.
class ToolkitClipboard final : public Clipboard {
 public:
  void copy_text(std::string text) override { ImGui::SetClipboardText(text.c_str()); }
};

// One selection's replacement: [start, end) becomes `text`, the caret goes
// `caret` characters into it.
struct SelectionEdit {
  // Both offsets count characters in the document as it was before the batch's first edit;
  // vi_apply_edits maps them to where the text has moved since.
  std::size_t start = 0;
  std::size_t end = 0;
  std::u32string text;
  // Clamped to the length of the text when applied, so 0 with empty text leaves the caret where
  // the removed range began.
  std::size_t caret = 0;
};

// Only sets requests, nothing scrolls here. The goal column is dropped because it belonged to the
// place the caret has just left.
void vi_reveal(ViewSelections& sel) {
  sel.goal_column.reset();
  sel.reveal_caret = true;
  sel.reveal_mode = RevealMode::Both;
  sel.blink_reset = true;
}

// The edits, one per selection in ascending order, as one undo step; each
// lands shifted by what the earlier ones changed.
void vi_apply_edits(EditorDocument& doc, ViewSelections& sel, const std::vector<SelectionEdit>& edits) {
  doc.begin_edit(sel.snapshot());
  SelectionSnapshot after;
  std::int64_t shift = 0;
  // End of the text the previous edit wrote. A later edit may not start before it, so it cannot
  // overwrite that result.
  std::size_t floor = 0;
  for (const SelectionEdit& e : edits) {
    const auto moved = [&](std::size_t p) {
      const std::int64_t v = std::max<std::int64_t>(0, static_cast<std::int64_t>(p) + shift);
      return std::min(static_cast<std::size_t>(v), doc.size());
    };
    // Neighbouring carets may reach into each other's ranges.
    const std::size_t start = std::max(moved(e.start), floor);
    // Take Ctrl+Backspace with carets at 5 and 6 in a word that starts at 3, giving [3,5) and
    // [3,6). After the first removal the second maps to 1 and 4, the floor lifts its start to 3,
    // and just the one remaining character in [3,4) goes.
    const std::size_t end = std::max(start, moved(e.end));
    doc.replace_range(start, end, std::u32string_view(e.text));
    const std::size_t caret = start + std::min(e.caret, e.text.size());
    // This position is already final: later edits start at or after the floor, which is never left
    // of this caret, so they cannot move it.
    after.push_back({caret, caret});
    floor = start + e.text.size();
    shift += static_cast<std::int64_t>(e.text.size()) - static_cast<std::int64_t>(end - start) +
             static_cast<std::int64_t>(start) - static_cast<std::int64_t>(moved(e.start));
  }
  // The carets must be in place before end_edit, whose snapshot is the selection side of the
  // finished undo step.
  sel.set_selection_ranges(after, doc.size());
  sel.normalize();
  doc.end_edit(sel.snapshot());
  vi_reveal(sel);
}

// Selections sorted by start, each turned into an edit by `make` (nothing:
// the selection stays as it is, as an empty edit at its caret).
template <typename Make>
void vi_edit_each(EditorDocument& doc, ViewSelections& sel, Make make) {
  sel.normalize();
  std::vector<SelectionEdit> edits;
  bool changed = false;
  // `make` runs for all selections before the first change is written, so the offsets and
  // characters it reads belong to one unedited text.
  for (const Selection& s : sel.selections) {
    if (std::optional<SelectionEdit> e = make(s)) {
      // An edit that removes nothing and inserts nothing does not count. Backspace with a lone
      // caret at the start of the document therefore opens no undo step.
      changed = changed || e->start != e->end || !e->text.empty();
      edits.push_back(std::move(*e));
    } else {
      // The new selections are built from the edits alone, so a selection without an entry here
      // would lose its caret.
      edits.push_back({s.head, s.head, {}, 0});
    }
  }
  if (changed) vi_apply_edits(doc, sel, edits);
}

void vi_select_lines(ViewSelections& sel, const EditorDocument& doc, std::size_t first, std::size_t last) {
  const std::size_t start = doc.line_start(first);
  const std::size_t end = doc.line_start(last) + doc.line_len(last);
  sel.set_selection_ranges({{start, end}}, doc.size());
  vi_reveal(sel);
}

void vi_indent(EditorView& view, EditorDocument& doc, ViewSelections& sel) {
  // One non-empty selection is enough to switch the whole command to indenting lines; with bare
  // carets only, the unit is inserted as text.
  const bool any = std::any_of(sel.selections.begin(), sel.selections.end(), [](const Selection& s) { return !s.empty(); });
  if (!any) {
    sel.insert_text(doc, std::string_view(view.options.indent_unit));
    return;
  }
  const std::vector<std::size_t> lines = selected_lines(sel.selections, doc);
  if (lines.empty()) return;
  doc.begin_edit(sel.snapshot());
  // Each line's start is looked up afresh and the walk goes bottom up, so an insert does not move
  // a line that is still to be handled.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it)
    doc.insert(doc.line_start(*it), std::string_view(view.options.indent_unit));
  vi_select_lines(sel, doc, lines.front(), lines.back());
  doc.end_edit(sel.snapshot());
}

// Unlike indenting, this works on lines even when there are only bare carets.
void vi_outdent(EditorView& view, EditorDocument& doc, ViewSelections& sel) {
  const std::vector<std::size_t> lines = selected_lines(sel.selections, doc);
  if (lines.empty()) return;
  const bool tab_unit = view.options.indent_unit == "\t";
  doc.begin_edit(sel.snapshot());
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    const std::size_t start = doc.line_start(*it);
    const std::size_t len = doc.line_len(*it);
    std::size_t n = 0;
    // A leading tab counts as one whole level, whatever the indent unit is.
    if (len > 0 && doc.char_at(start) == U'\t') {
      n = 1;
    } else {
      // An upper limit, not a requirement. With a unit of four spaces, a line indented by six
      // loses four and a line indented by two loses two. The length test comes before the
      // character is read, so the scan stays inside the line.
      const std::size_t most = tab_unit ? kOutdentSpaces : view.options.indent_unit.size();
      while (n < most && n < len && doc.char_at(start + n) == U' ') ++n;
    }
    if (n > 0) doc.remove(start, start + n);
  }
  vi_select_lines(sel, doc, lines.front(), lines.back());
  doc.end_edit(sel.snapshot());
}

void vi_toggle_comment(EditorView& view, EditorDocument& doc, ViewSelections& sel) {
  const std::u32string token = decode_utf8(line_comment_token(view.language));
  // A language without a line comment token leaves the document and the undo history alone.
  if (token.empty()) return;
  const std::vector<std::size_t> lines = selected_lines(sel.selections, doc);
  if (lines.empty()) return;
  bool any_text = false;
  bool all_commented = true;
  for (const std::size_t l : lines) {
    const std::u32string text = doc.line_text(l);
    // Blank lines have no say in the direction, otherwise an empty line between commented ones
    // would keep them from being uncommented.
    if (doc.leading_whitespace(l) == text.size()) continue;
    any_text = true;
    if (!comment_prefix_len(text, token)) all_commented = false;
  }
  // `all_commented` is still true when there were only blank lines, hence the test for text; such
  // a selection gets comments added. For "// a" and "b" this is false, so both lines get a prefix
  // and the first becomes "// // a". That keeps a comment that was already there distinct when the
  // command is run again.
  const bool remove = any_text && all_commented;
  std::u32string prefix = token;
  prefix += U' ';
  doc.begin_edit(sel.snapshot());
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    const std::size_t at = doc.line_start(*it) + doc.leading_whitespace(*it);
    if (!remove) {
      doc.insert(at, std::u32string_view(prefix));
    } else if (const std::optional<std::size_t> n = comment_prefix_len(doc.line_text(*it), token)) {
      // The length counts from the first character after the indentation, which is why the removal
      // starts there and not at the line's start.
      doc.remove(at, at + *n);
    }
  }
  vi_select_lines(sel, doc, lines.front(), lines.back());
  doc.end_edit(sel.snapshot());
}

void vi_enter(EditorView& view, EditorDocument& doc, ViewSelections& sel) {
  const std::u32string newline(newline_of(doc));
  const std::u32string unit = decode_utf8(view.options.indent_unit);
  const Rope& rope = doc.text();
  vi_edit_each(doc, sel, [&](const Selection& s) -> std::optional<SelectionEdit> {
    const std::size_t start = s.min();
    const std::size_t end = s.max();
    const std::size_t line = doc.line_of_char(start);
    const std::size_t line_start = doc.line_start(line);
    // Copies no more indentation than lies left of the caret. With eight leading spaces and the
    // caret after the third, three are copied and the other five follow the caret down, so the new
    // line still has eight.
    const std::size_t ind_len = std::min(doc.leading_whitespace(line), start - line_start);
    const std::u32string indent = rope.slice(line_start, line_start + ind_len);
    // At either end of the document 0 stands for the missing neighbour and matches no bracket.
    const char32_t before = start > 0 ? rope.char_at(start - 1) : 0;
    const char32_t after = end < rope.size() ? rope.char_at(end) : 0;
    const bool pair = (before == U'(' && after == U')') || (before == U'[' && after == U']') ||
                      (before == U'{' && after == U'}');
    SelectionEdit e{start, end, newline + indent, 0};
    if (pair && !in_comment_or_string(rope, start)) {
      e.text += unit;
      // The caret is fixed before the closing line is added. For "  {}" with the caret between the
      // braces, a two-space unit and "\n", the text up to here is 1 + 2 + 2 = 5 characters, so the
      // caret is 5. Another 3 then put the closing brace on its own line at the old indentation.
      e.caret = e.text.size();
      e.text += newline + indent;
    } else {
      e.caret = e.text.size();
    }
    return e;
  });
  // Formatting is asked for with "\n" even where the document itself received "\r\n".
  view.popups.triggers.on_type_format = "\n";
}

void vi_backspace(EditorDocument& doc, ViewSelections& sel, bool by_word) {
  const Rope& rope = doc.text();
  vi_edit_each(doc, sel, [&](const Selection& s) -> std::optional<SelectionEdit> {
    if (!s.empty()) return SelectionEdit{s.min(), s.max(), {}, 0};
    const std::size_t h = std::min(s.head, rope.size());
    if (h == 0) return std::nullopt;
    // Tested before the bracket pair, so deleting by word does not look at a closer after the
    // caret.
    if (by_word) return SelectionEdit{prev_word_start(rope, h), h, {}, 0};
    if (h < rope.size()) {
      const std::optional<char32_t> closer = closing_pair(rope.char_at(h - 1));
      // With the caret between "(" and ")" at offset 1 this removes [0,2), both brackets at once.
      if (closer && *closer == rope.char_at(h)) return SelectionEdit{h - 1, h + 1, {}, 0};
    }
    // A grapheme can span several code points, such as a letter with a combining accent, and goes
    // as a whole.
    return SelectionEdit{prev_grapheme_boundary(rope, h), h, {}, 0};
  });
}

void vi_delete(EditorDocument& doc, ViewSelections& sel, bool by_word) {
  const Rope& rope = doc.text();
  vi_edit_each(doc, sel, [&](const Selection& s) -> std::optional<SelectionEdit> {
    if (!s.empty()) return SelectionEdit{s.min(), s.max(), {}, 0};
    const std::size_t h = std::min(s.head, rope.size());
    // At the end of the document there is nothing ahead to delete; the caret is kept and nothing
    // changes.
    if (h >= rope.size()) return std::nullopt;
    return SelectionEdit{h, by_word ? next_word_end(rope, h) : next_grapheme_boundary(rope, h), {}, 0};
  });
}

void vi_cut(EditorDocument& doc, ViewSelections& sel) {
  ToolkitClipboard clipboard;
  // Has to come before the removal, while the selections still cover the text.
  sel.copy_selections(doc, clipboard);
  vi_edit_each(doc, sel, [](const Selection& s) -> std::optional<SelectionEdit> {
    if (s.empty()) return std::nullopt;
    return SelectionEdit{s.min(), s.max(), {}, 0};
  });
}

void vi_paste(EditorView& view, EditorDocument& doc, ViewSelections& sel, const std::string& text) {
  sel.normalize();
  // Read before the insertion, which moves the selections. The list must hold at least one
  // selection. With several, the recorded range describes the first one only.
  const std::size_t from = sel.selections.front().min();
  sel.insert_text(doc, std::string_view(text));
  view.popups.triggers.last_paste = std::make_pair(from, sel.selections.front().head);
  vi_reveal(sel);
}

// Undo or redo has already run when this is called, so the size passed on is that of the restored
// text. No snapshot means the selections stay put.
void vi_restore(EditorDocument& doc, ViewSelections& sel, const std::optional<SelectionSnapshot>& snap) {
  if (!snap) return;
  sel.set_selection_ranges(*snap, doc.size());
  vi_reveal(sel);
}

bool vi_trigger_char(std::string_view ext, char32_t c) {
  if (c == U'.') return true;
  static constexpr std::string_view kScripts[] = {"ts", "js", "tsx", "jsx", "mjs", "cjs", "mts", "cts"};
  if (std::find(std::begin(kScripts), std::end(kScripts), ext) == std::end(kScripts)) return false;
  return c == U'"' || c == U'#' || c == U'\'' || c == U'/' || c == U'<' || c == U'@';
}

void vi_typed(EditorView& view, EditorDocument& doc, ViewSelections& sel, std::u32string_view text) {
  // Control characters come as keys (Enter, Tab, Backspace), never as text.
  std::u32string clean;
  for (const char32_t c : text) {
    // Drops the range below 0x20 and DEL, so a tab or newline arriving as text is not inserted a
    // second time beside its key.
    if (c >= 0x20 && c != 0x7f) clean += c;
  }
  // What is typed stays in sight: past the right edge of a long line the
  // view scrolls along with the caret, as for a paste.
  if (!clean.empty()) sel.reveal_mode = RevealMode::Both;
  // Characters go in one by one because each may pair a bracket or set a trigger, and the last one
  // to touch a trigger wins. Typing "f(a)" in one frame asks for signature help at "(" and
  // withdraws it at ")", which leaves `signature` empty and `drop_signature` true.
  for (const char32_t c : clean) {
    const std::u32string one(1, c);
    sel.type_char(doc, std::u32string_view(one));
    const std::string utf8 = encode_utf8(one);
    if (c == U';' || c == U'}') view.popups.triggers.on_type_format = utf8;
    if (vi_trigger_char(view.language, c)) {
      view.popups.triggers.completion = utf8;
      view.popups.triggers.explicit_request = false;
    }
    if (c == U'(' || c == U',') {
      view.popups.triggers.signature = utf8;
      view.popups.triggers.drop_signature = false;
    } else if (c == U')' || c == U';') {
      view.popups.triggers.signature.reset();
      view.popups.triggers.drop_signature = true;
    }
  }
}

// One key press of the view's table; false when the view leaves it to others.
bool vi_key(EditorView& view, ui::Context& ctx, EditorTab& tab, const ui::KeyPress& k, std::size_t& paste_index) {
  EditorDocument& doc = tab.document;
  ViewSelections& sel = tab.selections;
  const ui::Mods m = k.mods;
  const bool ctrl = m.ctrl;
  const bool word = ctrl && !m.alt;
  // At least one row, so the page keys still move the caret when no rows are visible.
  const auto page = static_cast<std::int32_t>(std::max<std::size_t>(view.text.visible_rows, 1));
  using ui::Key;
  switch (k.key) {
    case Key::Up:
    case Key::Down:
      sel.move_vertical(doc, k.key == Key::Up ? -1 : 1, m.shift);
      return true;
    case Key::PageUp:
    case Key::PageDown:
      sel.move_vertical(doc, k.key == Key::PageUp ? -page : page, m.shift);
      return true;
    case Key::Left:
    case Key::Right:
      // Alt alone with them goes back and forward through the places visited.
      if (m.alt && !ctrl) return false;
      sel.move_horizontal(doc, m.shift, word, k.key == Key::Right);
      return true;
    case Key::Home:
    case Key::End:
      if (ctrl) {
        sel.set_caret(k.key == Key::Home ? 0 : doc.size(), m.shift);
        vi_reveal(sel);
      } else {
        sel.move_line_edge(doc, m.shift, k.key == Key::End);
      }
      return true;
    case Key::Escape:
      // With a single selection there is nothing to collapse, and the key stays available to other
      // readers.
      if (sel.selections.size() <= 1) return false;
      sel.selections.resize(1);
      vi_reveal(sel);
      return true;
    case Key::Tab:
      // Ctrl+Tab moves between tabs.
      if (ctrl) return false;
      if (m.shift) {
        vi_outdent(view, doc, sel);
      } else {
        vi_indent(view, doc, sel);
      }
      // ImGui moves its own keyboard focus with Tab, so the press is hidden from it as well as
      // consumed in the context.
      ui::hide_key_press_from_toolkit(Key::Tab);
      return true;
    case Key::Backspace:
      vi_backspace(doc, sel, word);
      return true;
    case Key::Delete:
      vi_delete(doc, sel, word);
      return true;
    case Key::Enter:
      vi_enter(view, doc, sel);
      return true;
    default:
      break;
  }
  const bool paste_key = (k.key == Key::V && m == ui::Mods::ctrl_only()) ||
                         (k.key == Key::Insert && m == ui::Mods{false, true, false, false});
  if (paste_key) {
    const std::vector<std::string>& pastes = ctx.input().pastes;
    // The index pairs the frame's first paste key with its first pasted text, the second with the
    // second, and so on. A paste key with no text left is still taken.
    if (paste_index < pastes.size()) vi_paste(view, doc, sel, pastes[paste_index++]);
    return true;
  }
  // The remaining commands all need Ctrl without Alt or Super; most of them also turn down Shift.
  if (!ctrl || m.alt || m.super) return false;
  switch (k.key) {
    case Key::Space:
      if (m.shift) return false;
      // An explicit request carries no trigger character, so one left by earlier typing is
      // cleared.
      view.popups.triggers.completion.reset();
      view.popups.triggers.explicit_request = true;
      return true;
    case Key::Slash:
      vi_toggle_comment(view, doc, sel);
      return true;
    case Key::A:
      if (m.shift) return false;
      sel.set_selection_ranges({{0, doc.size()}}, doc.size());
      vi_reveal(sel);
      return true;
    case Key::Z:
      vi_restore(doc, sel, m.shift ? doc.redo() : doc.undo());
      return true;
    case Key::Y:
      if (m.shift) return false;
      vi_restore(doc, sel, doc.redo());
      return true;
    case Key::C: {
      if (m.shift) return false;
      ToolkitClipboard clipboard;
      sel.copy_selections(doc, clipboard);
      return true;
    }
    case Key::X:
      if (m.shift) return false;
      vi_cut(doc, sel);
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string_view line_comment_token(std::string_view extension) {
  static constexpr std::string_view kSlashes[] = {"c",  "h",  "cc",  "cpp", "cxx", "hpp", "rs",   "go",   "js",
                                                  "ts", "mjs", "cjs", "jsx", "tsx", "java", "json", "jsonc"};
  static constexpr std::string_view kHashes[] = {"py", "sh", "bash", "rb", "yml", "yaml", "toml"};
  static constexpr std::string_view kDashes[] = {"hs", "lua", "sql"};
  // Generic over the list because the three arrays differ in length and so in type.
  const auto in = [&](const auto& list) { return std::find(std::begin(list), std::end(list), extension) != std::end(list); };
  if (in(kSlashes)) return "//";
  if (in(kHashes)) return "#";
  if (in(kDashes)) return "--";
  return {};
}

std::u32string_view newline_of(const EditorDocument& doc) {
  const std::size_t n = std::min(doc.size(), kNewlineProbe);
  const std::u32string head = doc.text().slice(0, n);
  // One "\r\n" in the probed part decides, even among plain "\n" endings; an empty document gets
  // "\n". The views point at literals and not into `head`, which is gone on return.
  return head.find(U"\r\n") != std::u32string::npos ? std::u32string_view(U"\r\n") : std::u32string_view(U"\n");
}

void handle_view_input(EditorView& view, ui::Context& ctx, EditorTab& tab) {
  const ui::FrameInput& input = ctx.input();
  // Shared by the presses and the repeats below, so a pasted text is used once.
  std::size_t paste_index = 0;
  CompletionInput asked;
  asked.any = !input.keys.empty() || !input.repeats.empty() || !input.text.empty() || !input.ime.empty();
  for (const ui::KeyPress& k : input.keys) {
    // A press an earlier reader took is not the view's; one the view acts
    // on is hidden from the readers after it. The open completion popup
    // reads its keys first.
    if (!ctx.key_pending(k.key, k.mods)) continue;
    if (completion_takes_key(view, k)) {
      (void)ctx.consume_key(k.key, k.mods);
      continue;
    }
    // Noted only for a press the popup did not take, and not for repeats.
    if (k.key == ui::Key::Space && k.mods == ui::Mods::ctrl_only()) asked.explicit_ask = true;
    if (vi_key(view, ctx, tab, k, paste_index)) (void)ctx.consume_key(k.key, k.mods);
  }
  // Held keys repeat their motion or edit; no other reader sees repeats.
  for (const ui::KeyPress& k : input.repeats) {
    if (!completion_takes_key(view, k)) (void)vi_key(view, ctx, tab, k, paste_index);
  }
  // An input method's events: its composition is painted at the caret and
  // leaves the text alone; its commit is inserted as it is, without pairs.
  for (const ui::ImeEvent& e : input.ime) {
    switch (e.kind) {
      case ui::ImeEvent::Kind::Preedit: {
        view.text.preedit = e.text;
        const std::size_t chars = decode_utf8(e.text).size();
        // The cursor is held between 0 and the composition's length in characters, not bytes. "né"
        // is three bytes but two characters, so a cursor of 5 becomes 2 and a negative one becomes
        // 0.
        view.text.preedit_cursor = std::min<std::size_t>(static_cast<std::size_t>(std::max(e.cursor, 0)), chars);
        break;
      }
      case ui::ImeEvent::Kind::Commit:
        view.text.preedit.clear();
        view.text.preedit_cursor = 0;
        // An empty commit just ends the composition and leaves the document as it is.
        if (!e.text.empty()) tab.selections.insert_text(tab.document, std::string_view(e.text));
        break;
      case ui::ImeEvent::Kind::Disable:
        view.text.preedit.clear();
        view.text.preedit_cursor = 0;
        break;
    }
  }
  // Text typed while an input method composes is its own, not the operator's.
  if (!input.text.empty() && input.ime.empty() && view.text.preedit.empty()) {
    const std::u32string typed = decode_utf8(input.text);
    // One typed commit character of the highlighted entry accepts it; the
    // character lands after the entry.
    const complete::CompletionState& c = view.popups.completion.state;
    if (c.open && typed.size() == 1 && c.selected < c.items.size()) {
      const std::string one = encode_utf8(typed);
      const std::vector<std::string>& commits = c.items[c.selected].commit_characters;
      if (std::find(commits.begin(), commits.end(), one) != commits.end()) {
        view.popups.completion.accepted = c.items[c.selected];
        view.popups.completion.commit_character = one;
        // Returns without typing the character, which would otherwise land ahead of the accepted
        // entry. The keys of this frame have been handled by now; completion_after_input is
        // skipped.
        return;
      }
    }
    vi_typed(view, tab.document, tab.selections, typed);
    // Text that comes in one frame ("os.pa" from a fast hand or a paste of
    // keys) asks as the trigger character in it would have.
    asked.trigger = std::any_of(typed.begin(), typed.end(),
                                [&](char32_t c) { return vi_trigger_char(view.language, c); });
    asked.word_text = std::all_of(typed.begin(), typed.end(), [](char32_t c) { return is_word_char(c); });
  }
  // Also reached in frames without input, where `asked.any` is false.
  completion_after_input(view, tab, asked);
}

}  // namespace vessarin::editor
