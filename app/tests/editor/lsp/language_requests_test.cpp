// Completion, hover and signature help against a stand-in server: the
// editor's own frames post into a channel the test reads, and the test
// answers with exact events. The toolkit clock is stepped (one frame is
// 1/60 s), so the 100 ms and 350 ms waits are counted in frames.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <nlohmann/json.hpp>

#include <string>
#include <variant>
#include <vector>

#include "editor/editor_support.hpp"
#include "editor/lsp/lsp_client.hpp"
#include "editor/view/language_requests.hpp"
#include "lsp/file_uri.hpp"

namespace vessarin::editor {
namespace language_requests_test {

using testing::EditorRig;

template <class C>
std::vector<C> taken(lsp::LspInbox& inbox) {
  std::vector<C> out;
  while (auto c = inbox->try_recv()) {
    if (auto* one = std::get_if<C>(&*c)) out.push_back(std::move(*one));
  }
  return out;
}

struct RequestRig {
  EditorRig rig;
  lsp::LspInbox inbox = make_channel<lsp::LspCommand>();
  lsp::LspEvents events = make_channel<lsp::LspEvent>();
  RequestRig(const std::string& name, std::string_view text) {
    LspClient& c = rig.editor().lsp_client();
    c.worker_config.server_override = lsp::LspWorkerConfig::ServerOverride{"/nonexistent/server", {}};
    c.command_sender = inbox;
    c.event_receiver = events;
    rig.open_kept(name, text);
    for (int i = 0; i < 3; ++i) rig.frame();
    const float lh = testing::ViewTabRig::line_height();
    rig.click(view().text_left() + 2, view().first_row_top() + lh / 2);
    // Away from the text: no hover from here on unless a test asks.
    rig.ui().move(-50, -50);
    caret_to_end();
    rig.frame();
    while (inbox->try_recv()) {
    }
  }
  OpenTab& tab() { return rig.editor().tabs()[rig.editor().active()]; }
  EditorView& view() { return tab().view; }
  EditorDocument& doc() { return tab().file.document; }
  void caret_to_end() { tab().file.selections.set_selection_ranges({{doc().size(), doc().size()}}, doc().size()); }
  std::string uri() { return lsp::file_uri_from_path(tab().file.path); }
  std::int32_t version() { return lsp_document_version(doc().version()); }
  void type(const std::string& text) {
    rig.ui().text(text);
    rig.frame();
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) rig.frame();
  }
  // A list reply for `token` at the current version unless told otherwise.
  void reply(std::uint64_t token, std::vector<lsp::LspCompletionItem> items, bool incomplete = false,
             std::optional<std::int32_t> at = std::nullopt) {
    lsp::event::Completion e;
    e.uri = uri();
    e.request_token = token;
    e.version = at.value_or(version());
    e.items = std::move(items);
    e.is_incomplete = incomplete;
    events->send(std::move(e));
    rig.frame();
  }
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const auto& e : view().popups.completion.state.items) out.push_back(e.label);
    return out;
  }
};

lsp::LspCompletionItem item(std::string label) {
  lsp::LspCompletionItem i;
  i.label = label;
  i.insert_text = std::move(label);
  i.category = lsp::CompletionCategory::Field;
  return i;
}

TEST(LanguageRequests, CompletionIsThrottledTriggeredAndTakesOnlyItsOwnReply) {
  RequestRig r("src/a.c", "int counter, counting;\n");
  // Two quick letters: nothing for 100 ms after the first, then one request.
  r.type("c");
  r.type("o");
  int frames = 2;
  std::vector<lsp::command::Completion> sent;
  while (sent.empty() && frames < 20) {
    r.frames(1);
    ++frames;
    sent = taken<lsp::command::Completion>(r.inbox);
  }
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_GE(frames, 6) << "about 100 ms after the first letter";
  EXPECT_LE(frames, 8);
  EXPECT_EQ(sent[0].trigger_kind, 1u);
  EXPECT_EQ(sent[0].version, r.version());
  EXPECT_EQ(sent[0].character, 2u);
  r.frames(10);
  EXPECT_TRUE(taken<lsp::command::Completion>(r.inbox).empty()) << "the same word and text are asked once";
  // A further letter: one more request, for the changed text.
  r.type("u");
  r.frames(10);
  sent = taken<lsp::command::Completion>(r.inbox);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].character, 3u);
  const std::uint64_t token = sent[0].request_token;
  // A reply with an older token is ignored; the request's own is taken.
  r.reply(token - 1, {item("cousin")});
  EXPECT_EQ(r.view().popups.completion.state.results.size(), 0u);
  r.reply(token, {item("coupon")});
  EXPECT_EQ(r.labels().front(), "coupon") << "the server's entry ranks first";

  // "." goes out in its frame as kind 2; after an incomplete list, kind 3.
  r.type(" s.");
  sent = taken<lsp::command::Completion>(r.inbox);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].trigger_kind, 2u);
  EXPECT_EQ(sent[0].trigger_character, ".");
  r.reply(sent[0].request_token, {item("alpha"), item("beta")}, true);
  ASSERT_GE(r.labels().size(), 2u);
  EXPECT_EQ(r.labels()[0], "alpha");
  EXPECT_EQ(r.labels()[1], "beta");
  EXPECT_TRUE(r.view().popups.completion.state.open);
  r.type("a");
  r.frames(10);
  sent = taken<lsp::command::Completion>(r.inbox);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].trigger_kind, 3u);
  // A reply for an older version is dropped.
  r.reply(sent[0].request_token, {item("gamma")}, false, r.version() - 1);
  ASSERT_FALSE(r.labels().empty());
  EXPECT_EQ(r.labels().front(), "alpha");
}

TEST(LanguageRequests, AnEntryWithDataIsResolvedBeforeItLandsWithItsImport) {
  RequestRig r("src/m.py", "x = 1\n");
  r.type("os.");
  auto sent = taken<lsp::command::Completion>(r.inbox);
  ASSERT_EQ(sent.size(), 1u);
  lsp::LspCompletionItem path = item("path");
  path.data = std::make_shared<const Json>(Json::parse(R"({"id":7})"));
  path.text_edit = lsp::LspCompletionEdit{"path", std::nullopt, lsp::LspRange{1, 3, 1, 3}};
  path.commit_characters = {"("};
  r.reply(sent[0].request_token, {path});
  ASSERT_FALSE(r.labels().empty());
  ASSERT_EQ(r.labels().front(), "path");
  const std::string before = r.doc().to_utf8();
  r.rig.ui().key(ui::Key::Enter);
  r.frames(2);
  auto resolve = taken<lsp::command::ResolveCompletion>(r.inbox);
  ASSERT_EQ(resolve.size(), 1u);
  EXPECT_EQ(r.doc().to_utf8(), before) << "nothing is inserted until the reply";
  ASSERT_TRUE(resolve[0].item);
  EXPECT_EQ(resolve[0].item->dump(),
            R"({"label":"path","insertText":"path","kind":1,"detail":null,"documentation":null,)"
            R"("filterText":null,"sortText":null,"commitCharacters":["("],"insertTextFormat":1,)"
            R"("textEdit":{"newText":"path","range":{"start":{"line":1,"character":3},)"
            R"("end":{"line":1,"character":3}}},"additionalTextEdits":[],"data":{"id":7}})");
  // The resolved item brings an import at the top: it lands with the word.
  lsp::LspCompletionItem resolved = path;
  resolved.additional_edits = {lsp::LspCompletionEdit{"import os\n", std::nullopt, lsp::LspRange{0, 0, 0, 0}}};
  lsp::event::Completion e;
  e.uri = r.uri();
  e.request_token = resolve[0].request_token;
  e.version = resolve[0].version;
  e.resolved = true;
  e.items = {resolved};
  r.events->send(e);
  r.frames(2);
  EXPECT_EQ(r.doc().to_utf8(), "import os\nx = 1\nos.path");
  EXPECT_EQ(r.tab().file.selections.selections.front().head, r.doc().size());
  // One undo step takes both edits back.
  r.rig.ui().key(ui::Key::Z, ui::Mods::ctrl_only());
  r.frames(2);
  EXPECT_EQ(r.doc().to_utf8(), before);

  // A resolve reply of another token applies the waiting entry unresolved,
  // and a commit character lands after it.
  r.caret_to_end();
  r.rig.ui().key(ui::Key::Space, ui::Mods::ctrl_only());
  r.frames(10);
  sent = taken<lsp::command::Completion>(r.inbox);
  ASSERT_FALSE(sent.empty());
  lsp::LspCompletionItem plain = item("access");
  plain.data = std::make_shared<const Json>(Json(1));
  plain.commit_characters = {"("};
  r.reply(sent.back().request_token, {plain});
  ASSERT_EQ(r.labels().front(), "access");
  r.type("(");
  resolve = taken<lsp::command::ResolveCompletion>(r.inbox);
  ASSERT_EQ(resolve.size(), 1u);
  e.request_token = resolve[0].request_token + 100;
  e.version = resolve[0].version;
  e.items = {};
  r.events->send(e);
  r.frames(2);
  EXPECT_EQ(r.doc().to_utf8(), "x = 1\nos.access(");

  // A resolve reply for an older version inserts nothing.
  r.type(" ");
  r.type("a");
  r.frames(10);
  sent = taken<lsp::command::Completion>(r.inbox);
  ASSERT_FALSE(sent.empty());
  r.reply(sent.back().request_token, {plain});
  r.rig.ui().key(ui::Key::Enter);
  r.frames(2);
  resolve = taken<lsp::command::ResolveCompletion>(r.inbox);
  ASSERT_EQ(resolve.size(), 1u);
  const std::string waiting = r.doc().to_utf8();
  r.type("z");
  e.request_token = resolve[0].request_token;
  e.version = resolve[0].version;
  e.items = {plain};
  r.events->send(e);
  r.frames(2);
  EXPECT_EQ(r.doc().to_utf8(), waiting + "z");
}

TEST(LanguageRequests, HoverAfterRestAndSignatureHelpOnParentheses) {
  RequestRig r("src/h.c", "int value = 1;\nint main() { return value; }\n");
  // The pointer on "value" of the first line ("int |value").
  const float lh = testing::ViewTabRig::line_height();
  const float cw = ui::monospace_font(EditorView::kFontSize)->GetCharAdvance('0');
  r.rig.ui().move(r.view().text_left() + cw * 5.3f, r.view().first_row_top() + lh / 2);
  r.frames(12);  // 200 ms
  EXPECT_TRUE(taken<lsp::command::Hover>(r.inbox).empty());
  r.frames(12);  // 400 ms
  auto hovers = taken<lsp::command::Hover>(r.inbox);
  ASSERT_EQ(hovers.size(), 1u);
  EXPECT_EQ(hovers[0].line, 0u);
  EXPECT_EQ(hovers[0].character, 5u);
  r.frames(30);
  EXPECT_TRUE(taken<lsp::command::Hover>(r.inbox).empty()) << "one request per rest";
  lsp::event::Hover h;
  h.uri = r.uri();
  h.request_token = hovers[0].request_token;
  h.version = hovers[0].version;
  h.hover = lsp::LspHover{"int value", std::nullopt};
  r.events->send(h);
  r.frames(1);
  ASSERT_TRUE(r.view().popups.hover.text);
  EXPECT_EQ(hover_popup_text(r.view()), "int value");
  h.hover.reset();
  r.events->send(h);
  r.frames(1);
  EXPECT_FALSE(r.view().popups.hover.text) << "an empty reply removes the text";
  h.hover = lsp::LspHover{"int value", std::nullopt};
  r.events->send(h);
  r.frames(1);
  ASSERT_TRUE(r.view().popups.hover.text);
  // After an edit the reply is for text the view no longer has.
  r.type("x");
  h.hover = lsp::LspHover{"stale", std::nullopt};
  r.events->send(h);
  r.frames(1);
  ASSERT_TRUE(r.view().popups.hover.text);
  EXPECT_EQ(r.view().popups.hover.text->text, "int value");

  // "(" asks at once with kind 2, "," again; a reply after a further edit is dropped.
  r.type("f(");
  auto help = taken<lsp::command::SignatureHelp>(r.inbox);
  ASSERT_EQ(help.size(), 1u);
  EXPECT_EQ(help[0].trigger_kind, 2u);
  EXPECT_EQ(help[0].trigger_character, "(");
  lsp::event::SignatureHelp s;
  s.uri = r.uri();
  s.request_token = help[0].request_token;
  s.version = help[0].version;
  s.help = lsp::LspSignatureHelp{"f(int a, int b)", std::nullopt, {"int a", "int b"}, 0, std::pair{2u, 7u}};
  r.events->send(s);
  r.frames(1);
  ASSERT_TRUE(r.view().popups.signature.help);
  r.type("1,");
  help = taken<lsp::command::SignatureHelp>(r.inbox);
  ASSERT_EQ(help.size(), 1u);
  EXPECT_EQ(help[0].trigger_character, ",");
  r.type("2");
  s.request_token = help[0].request_token;
  s.version = help[0].version;
  s.help->active_parameter = 1;
  r.events->send(s);
  r.frames(1);
  ASSERT_TRUE(r.view().popups.signature.help);
  EXPECT_EQ(r.view().popups.signature.help->active_parameter, 0u) << "the old help stays";
  r.type(")");
  EXPECT_FALSE(r.view().popups.signature.help) << "\")\" drops it";
}

lsp::LspDiagnostic problem(std::string message, std::uint32_t l0, std::uint32_t c0, std::uint32_t l1,
                           std::uint32_t c1) {
  lsp::LspDiagnostic d;
  d.message = std::move(message);
  d.range = lsp::LspRange{l0, c0, l1, c1};
  return d;
}

// A problem covers its start, its end and everything between, compared as
// (line, character); a zero-width one only its place; a reversed one nothing.
TEST(LanguageRequests, HoverTextHoldsTheProblemsWhoseRangeHoldsThePlace) {
  RequestRig r("src/p.c", "int a = value;\nx\nab\ncd\nef\n");
  r.view().language_state.diagnostics = {problem("word", 0, 4, 0, 9), problem("here", 1, 0, 1, 0),
                                         problem("lines", 2, 2, 4, 1), problem("reversed", 3, 5, 3, 1)};
  struct Case {
    std::size_t line, column;
    const char* text;
  };
  for (const Case c : {Case{0, 3, ""}, Case{0, 4, "word"}, Case{0, 9, "word"}, Case{0, 10, ""}, Case{1, 0, "here"},
                       Case{1, 1, ""}, Case{2, 1, ""}, Case{3, 0, "lines"}, Case{3, 3, "lines"}, Case{4, 1, "lines"},
                       Case{4, 2, ""}, Case{9, 0, ""}}) {
    r.view().popups.hover.pos = std::pair{c.line, c.column};
    EXPECT_EQ(hover_popup_text(r.view()), c.text) << c.line << ":" << c.column;
  }
  r.view().popups.hover.pos.reset();
  EXPECT_EQ(hover_popup_text(r.view()), "") << "no place, no problems";
  // Two problems at one place, then the server's text after an empty line.
  r.view().language_state.diagnostics = {problem("first", 0, 4, 0, 9), problem("second", 0, 0, 0, 20)};
  r.view().popups.hover.pos = std::pair{std::size_t{0}, std::size_t{6}};
  r.view().popups.hover.text = lsp::LspHover{"hover", std::nullopt};
  EXPECT_EQ(hover_popup_text(r.view()), "first\nsecond\n\nhover");
}

ImGuiWindow* shown_hover() {
  ImGuiWindow* w = ImGui::FindWindowByName(std::string(kHoverPopupId).c_str());
  return w && w->Active ? w : nullptr;
}

// The popup hangs at the pointer's last place on the text: it follows the
// pointer inside the character, stays while the pointer is off the text,
// and goes over another character without text or with the focus.
TEST(LanguageRequests, HoverPopupStaysAtTheLastRestUntilAnotherCharacterOrTheFocusGoes) {
  RequestRig r("src/h.c", "int value = 1;\nint main() { return value; }\n");
  const float lh = testing::ViewTabRig::line_height();
  const float cw = ui::monospace_font(EditorView::kFontSize)->GetCharAdvance('0');
  const auto rest_and_answer = [&](float x, float y) {
    r.rig.ui().move(x, y);
    r.frames(30);
    auto hovers = taken<lsp::command::Hover>(r.inbox);
    ASSERT_EQ(hovers.size(), 1u);
    lsp::event::Hover h;
    h.uri = r.uri();
    h.request_token = hovers[0].request_token;
    h.version = hovers[0].version;
    h.hover = lsp::LspHover{"int value", std::nullopt};
    r.events->send(h);
    r.frames(2);
  };
  const float y = r.view().first_row_top() + lh / 2;
  const float x = r.view().text_left() + cw * 4.6f;
  ASSERT_NO_FATAL_FAILURE(rest_and_answer(x, y));
  const auto expect_at = [&](ImVec2 pointer, const char* where) {
    ImGuiWindow* w = shown_hover();
    ASSERT_NE(w, nullptr) << where;
    // The toolkit puts windows on whole pixels.
    EXPECT_NEAR(w->Pos.x, pointer.x + kHoverOffsetX, 1) << where;
    EXPECT_NEAR(w->Pos.y, pointer.y + kHoverOffsetY, 1) << where;
  };
  ASSERT_NO_FATAL_FAILURE(expect_at(ImVec2(x, y), "after the reply"));
  // A few points on, over the same character: it follows.
  const float x2 = r.view().text_left() + cw * 5.4f;
  r.rig.ui().move(x2, y + 4);
  r.frames(2);
  ASSERT_NO_FATAL_FAILURE(expect_at(ImVec2(x2, y + 4), "over the same character"));
  // Below the last line and over the tab strip: it stays where it was.
  r.rig.ui().move(x, r.view().first_row_top() + lh * 10);
  r.frames(2);
  ASSERT_NO_FATAL_FAILURE(expect_at(ImVec2(x2, y + 4), "below the last line"));
  r.rig.ui().move(x, r.view().first_row_top() - lh);
  r.frames(2);
  ASSERT_NO_FATAL_FAILURE(expect_at(ImVec2(x2, y + 4), "over the tab strip"));
  // Another character without problems or text: gone.
  r.rig.ui().move(r.view().text_left() + cw * 1.3f, y + lh);
  r.frames(2);
  EXPECT_EQ(shown_hover(), nullptr) << "another character";
  // Back on a character with text, then the find field takes the focus.
  ASSERT_NO_FATAL_FAILURE(rest_and_answer(x, y));
  ASSERT_NO_FATAL_FAILURE(expect_at(ImVec2(x, y), "after the second reply"));
  r.rig.ui().key(ui::Key::F, ui::Mods::ctrl_only());
  r.frames(2);
  EXPECT_FALSE(r.view().text.focused);
  EXPECT_EQ(shown_hover(), nullptr) << "focus in the find field";
  EXPECT_FALSE(r.view().popups.hover.text);
}

// A published problem shows on the right half of its last character (the
// nearest caret slot there is the range's end) with no hover reply at all.
TEST(LanguageRequests, APublishedProblemShowsOnTheRightHalfOfItsLastCharacter) {
  RequestRig r("src/u.c", "int x = undeclared_name(3);\n");
  lsp::LspDiagnostic d = problem("Use of undeclared identifier", 0, 8, 0, 23);
  d.uri = r.uri();
  r.events->send(lsp::event::Diagnostics{r.uri(), {d}, std::nullopt});
  r.frames(1);
  ASSERT_EQ(r.view().language_state.diagnostics.size(), 1u);
  const float lh = testing::ViewTabRig::line_height();
  const float cw = ui::monospace_font(EditorView::kFontSize)->GetCharAdvance('0');
  r.rig.ui().move(r.view().text_left() + cw * 22.8f, r.view().first_row_top() + lh / 2);
  r.frames(2);
  ASSERT_TRUE(r.view().popups.hover.pos);
  EXPECT_EQ(r.view().popups.hover.pos->second, 23u);
  EXPECT_NE(shown_hover(), nullptr);
  EXPECT_EQ(hover_popup_text(r.view()), "Use of undeclared identifier");
  r.rig.ui().move(r.view().text_left() + cw * 23.8f, r.view().first_row_top() + lh / 2);
  r.frames(2);
  EXPECT_EQ(shown_hover(), nullptr) << "past the range";
}

TEST(LanguageRequests, OversizedAndFailingRepliesStayBounded) {
  RequestRig r("src/big.c", "int counter;\n");
  // 5,000 entries in one reply: all kept for filtering, the server's match first.
  r.type("co");
  r.frames(10);
  auto sent = taken<lsp::command::Completion>(r.inbox);
  ASSERT_EQ(sent.size(), 1u);
  std::vector<lsp::LspCompletionItem> many;
  for (int i = 0; i < 5000; ++i) many.push_back(item("co_entry_" + std::to_string(i)));
  r.reply(sent[0].request_token, std::move(many));
  EXPECT_EQ(r.view().popups.completion.state.results.size(), 5000u);
  EXPECT_TRUE(r.labels().front().starts_with("co")) << r.labels().front();
  r.rig.ui().key(ui::Key::Escape);
  r.frames(2);

  // A 1 MB hover text is cut for the popup; a failed hover (no text) removes it.
  const float lh = testing::ViewTabRig::line_height();
  const float cw = ui::monospace_font(EditorView::kFontSize)->GetCharAdvance('0');
  r.rig.ui().move(r.view().text_left() + cw * 5.3f, r.view().first_row_top() + lh / 2);
  r.frames(30);
  auto hovers = taken<lsp::command::Hover>(r.inbox);
  ASSERT_EQ(hovers.size(), 1u);
  lsp::event::Hover h;
  h.uri = r.uri();
  h.request_token = hovers[0].request_token;
  h.version = hovers[0].version;
  h.hover = lsp::LspHover{std::string(1 << 20, 'x'), std::nullopt};
  r.events->send(h);
  r.frames(1);
  EXPECT_EQ(hover_popup_text(r.view()).size(), kHoverShownChars);
  h.hover.reset();
  r.events->send(h);
  r.frames(1);
  EXPECT_EQ(hover_popup_text(r.view()), "");
}

TEST(LanguageRequests, WithoutAServerForTheFileNothingIsAsked) {
  RequestRig r("notes.txt", "word wording\n");
  r.type("wo(");
  r.frames(30);
  EXPECT_TRUE(taken<lsp::command::SignatureHelp>(r.inbox).empty());
  EXPECT_TRUE(taken<lsp::command::Completion>(r.inbox).empty());
  EXPECT_EQ(r.rig.editor().lsp_client().next_request_token, 1u);
}

}  // namespace language_requests_test
}  // namespace vessarin::editor
