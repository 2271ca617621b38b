// Formatting through a stand-in language server channel and the save
// sequence on a stepped clock: the request's options and range, the reply's
// intake (applied, stale, outside the range, none), format on paste and on
// type, and Ctrl+S with its steps, its 8-second limit and its own tab.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "editor/editor_support.hpp"
#include "editor/format.hpp"
#include "editor/lsp/lsp_client.hpp"
#include "lsp/file_uri.hpp"
#include "lsp/workspace_edit.hpp"
#include "support/files.hpp"

namespace vessarin::editor {
namespace {

namespace stdfs = std::filesystem;
using testing::EditorRig;
using vessarin::testing::read_text;

// `n` frames, then more while a save they started is written.
void fmt_frames(EditorRig& rig, int n = 3) {
  for (int i = 0; i < n; ++i) rig.frame();
  EXPECT_TRUE(rig.settle_saves());
}

// An editor whose language server link is a channel the test reads.
struct FormatRig {
  EditorRig rig{1200, 800};
  lsp::LspInbox inbox = make_channel<lsp::LspCommand>();
  FormatRig() {
    LspClient& client = rig.editor().lsp_client();
    client.worker_config.server_override = lsp::LspWorkerConfig::ServerOverride{"/nonexistent/server", {}};
    client.command_sender = inbox;
    client.event_receiver = make_channel<lsp::LspEvent>();
  }
  LspClient& client() { return rig.editor().lsp_client(); }
  Editor& editor() { return rig.editor(); }
  OpenTab& tab() { return editor().tabs()[editor().active()]; }
  template <class C>
  std::vector<C> sent() {
    std::vector<C> out;
    while (auto c = inbox->try_recv()) {
      if (auto* x = std::get_if<C>(&*c)) out.push_back(*x);
    }
    return out;
  }
  void drain() {
    while (inbox->try_recv()) {
    }
  }
  void open(const std::string& name, const std::string& text) {
    rig.open_kept(name, text);
    fmt_frames(rig);
    drain();
  }
  // A key press and the frame that releases it (a key down in two frames
  // running reads as held).
  void press(ui::Key key, ui::Mods mods) {
    rig.ui().key(key, mods);
    rig.frame();
    rig.frame();
    EXPECT_TRUE(rig.settle_saves());
  }
  void ctrl_s() { press(ui::Key::S, ui::Mods{.ctrl = true}); }
  void alt_shift_f() { press(ui::Key::F, ui::Mods{.shift = true, .alt = true}); }
};

lsp::LspTextEdit fmt_edit(std::uint32_t l0, std::uint32_t c0, std::uint32_t l1, std::uint32_t c1, std::string text) {
  return lsp::LspTextEdit{std::move(text), lsp::LspRange{l0, c0, l1, c1}};
}

lsp::event::Formatting fmt_reply(const lsp::command::Format& sent, std::optional<std::vector<lsp::LspTextEdit>> edits) {
  lsp::event::Formatting f;
  f.uri = sent.uri;
  f.request_token = sent.request_token;
  f.version = sent.version;
  f.edits = std::move(edits);
  return f;
}

TEST(FormatHelpers, TabSizeAndPositions) {
  struct Case {
    std::uint8_t width;
    std::uint32_t tab_size;
  };
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{4, 4}, Case{8, 8}, Case{12, 8}, Case{255, 8}}) {
    EXPECT_EQ(format_tab_size(c.width), c.tab_size) << int(c.width);
  }
  EditorDocument doc;
  doc.set_text("ab\n\xF0\x9F\x98\x80x\n");  // a character outside the BMP counts two units
  struct Pos {
    std::size_t offset;
    std::uint32_t line, units;
  };
  for (const Pos p : {Pos{0, 0, 0}, Pos{2, 0, 2}, Pos{3, 1, 0}, Pos{4, 1, 2}, Pos{5, 1, 3}, Pos{6, 2, 0},
                      Pos{99, 2, 0}}) {
    EXPECT_EQ(char_index_to_lsp_position(doc, p.offset), std::make_pair(p.line, p.units)) << p.offset;
  }
  settings::EditorSettings s;
  EXPECT_EQ(save_steps(s), std::vector<SaveStep>{SaveStep::Save});
  s.organize_imports_on_save = s.format_on_save = true;
  EXPECT_EQ(save_steps(s), (std::vector<SaveStep>{SaveStep::OrganizeImports, SaveStep::Format, SaveStep::Save}));
}

TEST(FormatHelpers, ApplyFormatEditsIsWholeOrNothing) {
  EditorDocument doc;
  doc.set_text("a  =  1;\nb=2;\n");
  const SelectionSnapshot before{{0, 0}};
  // Another version: stale, nothing changes.
  const std::vector<lsp::LspTextEdit> edits{fmt_edit(0, 1, 0, 3, " "), fmt_edit(0, 4, 0, 6, " ")};
  EXPECT_EQ(std::get<FormatApplied>(apply_format_edits(doc, before, 3, 2, edits, std::nullopt)), FormatApplied::Stale);
  EXPECT_EQ(doc.to_utf8(), "a  =  1;\nb=2;\n");
  // Overlapping edits are refused.
  const std::vector<lsp::LspTextEdit> overlap{fmt_edit(0, 0, 0, 4, ""), fmt_edit(0, 2, 0, 6, "")};
  EXPECT_EQ(std::get<lsp::WorkspaceEditError>(apply_format_edits(doc, before, 2, 2, overlap, std::nullopt)),
            lsp::WorkspaceEditError::OverlappingEdits);
  // An edit outside the range (line 1) is refused, the first not applied.
  const std::vector<lsp::LspTextEdit> outside{fmt_edit(0, 1, 0, 3, " "), fmt_edit(1, 1, 1, 2, " = ")};
  EXPECT_EQ(std::get<lsp::WorkspaceEditError>(
                apply_format_edits(doc, before, 2, 2, outside, std::make_pair(std::size_t{8}, std::size_t{0}))),
            lsp::WorkspaceEditError::OverlappingEdits);
  EXPECT_EQ(doc.to_utf8(), "a  =  1;\nb=2;\n");
  EXPECT_TRUE(doc.undo_stack().empty());
  // Inside the (reversed) range: applied as one undo step.
  EXPECT_EQ(std::get<FormatApplied>(
                apply_format_edits(doc, before, 2, 2, edits, std::make_pair(std::size_t{8}, std::size_t{0}))),
            FormatApplied::Applied);
  EXPECT_EQ(doc.to_utf8(), "a = 1;\nb=2;\n");
  EXPECT_EQ(doc.undo_stack().size(), 1u);
  ASSERT_TRUE(doc.undo());
  EXPECT_EQ(doc.to_utf8(), "a  =  1;\nb=2;\n");
}

// An answer of several edits is applied as one change built in one walk
// over the text: the result must be the edits' own, whatever their shape
// (inserts at one place, removals, touching edits, the ends of the text,
// characters outside the BMP), with the caret after the changed span and one
// undo step back to the text.
TEST(FormatHelpers, SeveralEditsBecomeOneChangeWithTheEditsOwnResult) {
  struct Case {
    std::string text;
    std::vector<lsp::LspTextEdit> edits;
  };
  std::vector<Case> cases{
      {"a  =  1;\nb=2;\n", {fmt_edit(0, 1, 0, 3, " "), fmt_edit(0, 4, 0, 6, " ")}},
      {"ab", {fmt_edit(0, 1, 0, 1, "1"), fmt_edit(0, 1, 0, 1, "2"), fmt_edit(0, 2, 0, 2, "3")}},
      {"abcdef", {fmt_edit(0, 0, 0, 2, ""), fmt_edit(0, 2, 0, 4, "XY"), fmt_edit(0, 6, 0, 6, "!")}},
      {"x\U0001F600y\r\nz\n", {fmt_edit(0, 3, 0, 4, "Y"), fmt_edit(1, 0, 1, 1, "\u00e9\U0001F601"), fmt_edit(2, 0, 2, 0, "end")}},
      {"", {fmt_edit(0, 0, 0, 0, "a"), fmt_edit(0, 0, 0, 0, "b")}},
  };
  // And a formatter's usual answer, an edit per line, on lines of every kind.
  Case many;
  for (int i = 0; i < 120; ++i) {
    many.text += i % 7 == 0 ? "    \U0001F600 wide\n" : i % 5 == 0 ? "    crlf\r\n" : "    plain " + std::to_string(i) + "\n";
  }
  many.text += "    last";
  for (std::uint32_t line = 0; line <= 120; ++line) many.edits.push_back(fmt_edit(line, 0, line, 4, line % 3 ? "  " : "\t"));
  many.edits.push_back(fmt_edit(200, 0, 200, 0, "\n"));
  cases.push_back(std::move(many));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EditorDocument doc;
    doc.set_text(c.text);
    const auto prepared = lsp::prepare_text_edits(doc, c.edits);
    ASSERT_EQ(lsp::edit_error(prepared), nullptr);
    const auto& list = std::get<std::vector<lsp::PreparedEdit>>(prepared);
    const std::string expected = lsp::apply_prepared_edits(doc.text(), list);
    std::size_t span_end = 0;
    for (const lsp::PreparedEdit& e : list) span_end = std::max<std::size_t>(span_end, e.end);
    const std::size_t tail = doc.size() - span_end;
    ASSERT_EQ(std::get<FormatApplied>(apply_format_edits(doc, {{0, 0}}, 1, 1, c.edits, std::nullopt)),
              FormatApplied::Applied);
    EXPECT_EQ(doc.to_utf8(), expected);
    ASSERT_EQ(doc.undo_stack().size(), 1u);
    ASSERT_EQ(doc.undo_stack().back().selections_after.size(), 1u);
    EXPECT_EQ(doc.undo_stack().back().selections_after.front().head, doc.size() - tail);
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(doc.to_utf8(), c.text);
  }
}

TEST(FormatDocument, TheRequestsOptionsAndRange) {
  FormatRig r;
  r.open("m.js", "let a=1;\nlet  b=2;\n");
  struct Case {
    std::uint8_t width;
    settings::IndentStyle style;
    std::uint32_t tab_size;
    bool spaces;
  };
  for (const Case c : {Case{0, settings::IndentStyle::Spaces, 1, true}, Case{12, settings::IndentStyle::Tabs, 8, false},
                       Case{2, settings::IndentStyle::Spaces, 2, true}}) {
    r.rig.settings().indent_width = c.width;
    r.rig.settings().indent_style = c.style;
    r.alt_shift_f();
    const auto sent = r.sent<lsp::command::Format>();
    ASSERT_EQ(sent.size(), 1u) << int(c.width);
    EXPECT_EQ(sent[0].tab_size, c.tab_size);
    EXPECT_EQ(sent[0].insert_spaces, c.spaces);
    EXPECT_FALSE(sent[0].range);
    EXPECT_FALSE(sent[0].typed_character);
    ASSERT_TRUE(r.editor().pending_format);
    EXPECT_FALSE(r.editor().pending_format->range);
  }
  // A selection (head before anchor) is sent as its range, smaller end first.
  r.tab().file.selections.set_selection_ranges({{13, 9}}, r.tab().file.document.size());
  r.alt_shift_f();
  auto sent = r.sent<lsp::command::Format>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].range, (lsp::LspRange{1, 0, 1, 4}));
  EXPECT_EQ(r.editor().pending_format->range, std::make_pair(std::size_t{9}, std::size_t{13}));
  // Without a server: the Error status.
  r.client().command_sender.reset();
  r.alt_shift_f();
  EXPECT_EQ(r.editor().status_text(), "Language server is not ready to format this document.");
  EXPECT_EQ(r.editor().status_kind(), StatusKind::Error);
}

TEST(FormatDocument, RepliesAppliedStaleOutsideTheRangeAndNone) {
  FormatRig r;
  r.open("m.js", "let a=1;\nlet  b=2;\n");
  EditorDocument& doc = r.tab().file.document;
  auto format = [&](std::optional<std::pair<std::size_t, std::size_t>> range) {
    r.editor().format_document(range, false, r.rig.settings());
    auto sent = r.sent<lsp::command::Format>();
    EXPECT_EQ(sent.size(), 1u);
    return sent.empty() ? lsp::command::Format{} : sent.back();
  };
  // Applied, one undo step.
  auto sent = format(std::nullopt);
  r.client().formatting_results.push_back(fmt_reply(sent, std::vector{fmt_edit(0, 5, 0, 6, " = ")}));
  fmt_frames(r.rig, 1);
  EXPECT_EQ(doc.to_utf8(), "let a = 1;\nlet  b=2;\n");
  EXPECT_EQ(r.editor().status_text(), "Formatting complete.");
  // The document changed after the request: discarded.
  sent = format(std::nullopt);
  doc.insert(0, "// x\n");
  r.client().formatting_results.push_back(fmt_reply(sent, std::vector{fmt_edit(0, 0, 0, 0, "oops")}));
  fmt_frames(r.rig, 1);
  EXPECT_EQ(doc.to_utf8(), "// x\nlet a = 1;\nlet  b=2;\n");
  EXPECT_EQ(r.editor().status_text(), "Formatting result was discarded because the file changed.");
  // A range reply after typing: discarded with the same text.
  sent = format(std::make_pair(std::size_t{16}, std::size_t{26}));
  doc.insert(doc.size(), "\n");
  r.client().formatting_results.push_back(fmt_reply(sent, std::vector{fmt_edit(2, 3, 2, 5, " ")}));
  fmt_frames(r.rig, 1);
  EXPECT_EQ(doc.to_utf8(), "// x\nlet a = 1;\nlet  b=2;\n\n");
  EXPECT_EQ(r.editor().status_text(), "Formatting result was discarded because the file changed.");
  doc.remove(doc.size() - 1, doc.size());
  // A range reply with an edit outside the range.
  sent = format(std::make_pair(std::size_t{16}, std::size_t{26}));
  r.client().formatting_results.push_back(
      fmt_reply(sent, std::vector{fmt_edit(2, 3, 2, 5, " "), fmt_edit(0, 0, 0, 5, "")}));
  fmt_frames(r.rig, 1);
  EXPECT_EQ(doc.to_utf8(), "// x\nlet a = 1;\nlet  b=2;\n");
  EXPECT_EQ(r.editor().status_text(), "Formatting could not be applied.");
  EXPECT_EQ(r.editor().edit_message, std::string(lsp::workspace_edit_error_name(lsp::WorkspaceEditError::OverlappingEdits)));
  // No edits; a late reply to an older request is dropped.
  const auto older = format(std::nullopt);
  sent = format(std::nullopt);
  r.client().formatting_results.push_back(fmt_reply(older, std::vector{fmt_edit(0, 0, 0, 0, "late")}));
  r.client().formatting_results.push_back(fmt_reply(sent, std::nullopt));
  fmt_frames(r.rig, 1);
  EXPECT_EQ(doc.to_utf8(), "// x\nlet a = 1;\nlet  b=2;\n");
  EXPECT_EQ(r.editor().status_text(), "Formatting did not return an edit; the document is unchanged.");
  // A reply for a closed tab.
  sent = format(std::nullopt);
  r.editor().close_tab(r.editor().active());
  r.rig.open_kept("n.js", "x\n");
  fmt_frames(r.rig, 1);
  r.client().formatting_results.push_back(fmt_reply(sent, std::vector{fmt_edit(0, 0, 0, 0, "y")}));
  fmt_frames(r.rig, 1);
  EXPECT_EQ(r.editor().status_text(), "Formatting result was discarded because the file closed.");
}

TEST(FormatDocument, FormatOnPasteAndOnType) {
  FormatRig r;
  r.rig.settings().format_on_paste = true;
  r.rig.settings().format_on_type = true;
  r.open("m.js", "let a=1;\n");
  OpenTab& tab = r.tab();
  // A paste asks for its range; a typed ";" for on-type formatting.
  tab.view.popups.triggers.last_paste = std::make_pair(std::size_t{4}, std::size_t{8});
  fmt_frames(r.rig, 1);
  auto sent = r.sent<lsp::command::Format>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].range, (lsp::LspRange{0, 4, 0, 8}));
  EXPECT_FALSE(sent[0].typed_character);
  tab.file.selections.set_caret(8, false);
  tab.view.popups.triggers.on_type_format = ";";
  fmt_frames(r.rig, 1);
  sent = r.sent<lsp::command::Format>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].typed_character, std::optional<std::string>(";"));
  EXPECT_FALSE(sent[0].range);
  EXPECT_EQ(sent[0].character, 8u);
  ASSERT_TRUE(r.editor().pending_format);
  EXPECT_FALSE(r.editor().pending_format->continue_save);
  // An empty paste sends nothing; nor does a paste or keystroke made while
  // the options were off, once they are switched on.
  tab.view.popups.triggers.last_paste = std::make_pair(std::size_t{3}, std::size_t{3});
  fmt_frames(r.rig, 1);
  r.rig.settings().format_on_paste = false;
  r.rig.settings().format_on_type = false;
  tab.view.popups.triggers.last_paste = std::make_pair(std::size_t{0}, std::size_t{3});
  tab.view.popups.triggers.on_type_format = "}";
  fmt_frames(r.rig, 1);
  r.rig.settings().format_on_paste = true;
  r.rig.settings().format_on_type = true;
  fmt_frames(r.rig, 2);
  EXPECT_TRUE(r.sent<lsp::command::Format>().empty());
}

TEST(SaveSequence, BothStepsWithoutAServerSaveAtOnceWithoutAWarning) {
  FormatRig r;
  r.rig.settings().organize_imports_on_save = true;
  r.rig.settings().format_on_save = true;
  r.open("m.js", "a\n");
  r.client().command_sender.reset();
  r.tab().file.document.insert(0, "b");
  r.editor().set_status(StatusKind::Info, "before");
  r.ctrl_s();
  EXPECT_EQ(read_text(r.rig.root() / "m.js"), "ba\n");
  EXPECT_FALSE(r.tab().dirty());
  EXPECT_FALSE(r.editor().save_sequence());
  EXPECT_EQ(r.editor().status_text(), "before");
}

TEST(SaveSequence, StepsInOrderAndAServerThatNeverAnswersDelaysTheSaveAtMostEightSeconds) {
  FormatRig r;
  r.rig.settings().organize_imports_on_save = true;
  r.rig.settings().format_on_save = true;
  r.open("m.js", "let a=1;\n");
  const stdfs::path file = r.rig.root() / "m.js";
  r.tab().file.document.insert(0, "// x\n");
  r.ctrl_s();
  // Organize imports first; its empty answer moves on to formatting.
  const auto organize = r.sent<lsp::command::CodeActions>();
  ASSERT_EQ(organize.size(), 1u);
  lsp::event::CodeActions none;
  none.uri = organize[0].uri;
  none.request_token = organize[0].request_token;
  none.version = organize[0].version;
  r.client().code_action_results.push_back(none);
  fmt_frames(r.rig, 1);
  const auto format = r.sent<lsp::command::Format>();
  ASSERT_EQ(format.size(), 1u);
  EXPECT_FALSE(format[0].range);
  // A second Ctrl+S while it waits changes nothing: one sequence.
  r.ctrl_s();
  EXPECT_TRUE(r.sent<lsp::command::Format>().empty());
  EXPECT_TRUE(r.sent<lsp::command::CodeActions>().empty());
  // The server never answers: at exactly 8 s the save still waits, past it
  // the file is saved.
  r.rig.clock().advance_ms(kSaveStepLimitMs);
  fmt_frames(r.rig, 1);
  EXPECT_EQ(read_text(file), "let a=1;\n");
  EXPECT_TRUE(r.editor().save_sequence());
  r.rig.clock().advance_ms(1);
  fmt_frames(r.rig, 1);
  EXPECT_EQ(read_text(file), "// x\nlet a=1;\n");
  EXPECT_FALSE(r.editor().save_sequence());
  EXPECT_FALSE(r.editor().pending_format);
  // Its late answer matches nothing.
  r.client().formatting_results.push_back(fmt_reply(format[0], std::vector{fmt_edit(0, 0, 0, 0, "late")}));
  fmt_frames(r.rig, 1);
  EXPECT_EQ(r.tab().file.document.to_utf8(), "// x\nlet a=1;\n");
  // An answer in time is applied, then saved, with no status.
  r.rig.settings().organize_imports_on_save = false;
  r.tab().file.document.insert(0, "\n");
  r.editor().set_status(StatusKind::Info, "before");
  r.ctrl_s();
  const auto again = r.sent<lsp::command::Format>();
  ASSERT_EQ(again.size(), 1u);
  r.client().formatting_results.push_back(fmt_reply(again[0], std::vector{fmt_edit(0, 0, 1, 0, "")}));
  fmt_frames(r.rig, 1);
  EXPECT_EQ(read_text(file), "// x\nlet a=1;\n");
  EXPECT_FALSE(r.tab().dirty());
  EXPECT_EQ(r.editor().status_text(), "before");
}

TEST(SaveSequence, BelongsToTheTabItWasAskedOn) {
  FormatRig r;
  r.rig.settings().format_on_save = true;
  r.open("one.js", "1\n");
  r.open("two.js", "2\n");
  OpenTab* one = &r.editor().tabs()[0];
  one->file.document.insert(0, "x");
  r.editor().tabs()[1].file.document.insert(0, "y");
  r.editor().set_active(0);
  fmt_frames(r.rig, 1);
  r.drain();
  r.ctrl_s();
  const auto format = r.sent<lsp::command::Format>();
  ASSERT_EQ(format.size(), 1u);
  // The operator switches tabs; the reply and the save are still the first
  // tab's, and the second stays unsaved.
  r.editor().set_active(1);
  fmt_frames(r.rig, 1);
  r.client().formatting_results.push_back(fmt_reply(format[0], std::vector{fmt_edit(0, 0, 0, 1, "")}));
  fmt_frames(r.rig, 2);
  EXPECT_EQ(read_text(r.rig.root() / "one.js"), "1\n");
  EXPECT_EQ(read_text(r.rig.root() / "two.js"), "2\n");
  EXPECT_TRUE(r.editor().tabs()[1].dirty());
  EXPECT_FALSE(r.editor().tabs()[0].dirty());
  // A Ctrl+S on another tab while one waits saves the earlier one first.
  r.editor().set_active(0);
  r.editor().tabs()[0].file.document.insert(0, "z");
  fmt_frames(r.rig, 1);
  r.ctrl_s();
  ASSERT_EQ(r.sent<lsp::command::Format>().size(), 1u);
  r.editor().set_active(1);
  fmt_frames(r.rig, 1);
  r.ctrl_s();
  EXPECT_EQ(read_text(r.rig.root() / "one.js"), "z1\n");
  ASSERT_TRUE(r.editor().save_sequence());
  EXPECT_EQ(r.editor().save_sequence()->path, r.rig.root() / "two.js");
  // Closing the tab ends its sequence: nothing is saved later.
  r.editor().close_tab(1);
  EXPECT_FALSE(r.editor().save_sequence());
  EXPECT_FALSE(r.editor().pending_format);
  r.rig.clock().advance_ms(kSaveStepLimitMs + 1);
  fmt_frames(r.rig, 1);
  EXPECT_EQ(read_text(r.rig.root() / "two.js"), "2\n");
}

TEST(SaveSequence, ToolbarAndPanelFormatButtons) {
  FormatRig r;
  r.editor().side_panel_open = true;
  // clangd is installed where the tests run: the C file's features are ready.
  r.open("m.c", "int a;\n");
  fmt_frames(r.rig);
  for (const char* key : {"Toolbar Format Document", "Panel Format Document"}) {
    const auto& buttons = r.editor().layout().nav_buttons;
    const auto it = buttons.find(key);
    ASSERT_NE(it, buttons.end()) << key;
    r.drain();
    r.rig.click(it->second);
    EXPECT_EQ(r.sent<lsp::command::Format>().size(), 1u) << key;
  }
}

}  // namespace
}  // namespace vessarin::editor
