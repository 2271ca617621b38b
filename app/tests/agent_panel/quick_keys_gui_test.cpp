// Quick key presses in the real program on a private Xvfb, sent with xdotool
// the way a fast typist, a macro tool or a remote desktop sends them: each
// key pressed and released back to back (`key --delay 0`), runs of the
// same key in one call, which SDL's X11 back end reads as one key repeated,
// and chords whose modifiers are let go together with their key.
// In each state (a fresh home; after a finished run and a run that ended
// with a network error; with a two-line draft restored after a restart;
// with a CPU hog on every core): 50 tapped BackSpaces over a typed line
// leave exactly what they should, Ctrl+A and a tapped BackSpace empty the
// composer, a tapped Ctrl+Enter starts the run (the loopback script server
// sees the request) and empties the composer, a tapped Ctrl+Shift+P opens
// the palette and a tapped Ctrl+S saves an edited editor tab. Every step
// waits for the frames that show what the keys did.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/chat_stream.hpp"
#include "support/local_account.hpp"
#include "support/panel_screen.hpp"
#include "support/script_server.hpp"
#include "util/fs.hpp"

namespace vessarin::app::testing {
namespace {

namespace vt = ::vessarin::testing;

class QuickKeysGui : public PanelScreenTest {
 protected:
  // The composer's field in screen points of the maximised window, and the
  // block its text is drawn in (the field's rows, above the toolbar row).
  static constexpr int kFieldX = 1500;
  static constexpr int kFieldY = 960;
  static constexpr int kFieldTextY0 = 900;
  static constexpr int kFieldTextY1 = 995;
  static constexpr const char* kHint = "Ask, plan, or @mention files";
  static constexpr const char* kLine = "keep this part intact; the rest goes: remove all these words now";

  stdfs::path shop() const { return home_.path() / "shop"; }

  void SetUp() override {
    PanelScreenTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    REQUIRE_PEER("git");
    stdfs::create_directories(shop());
    vt::write_text(shop() / "notes.txt", "first line of the notes\n");
    ASSERT_NO_FATAL_FAILURE(init_staged_repository(shop()));
  }

  // The model's answers: `script` in order, then "Done." for every other
  // request.
  void serve(std::vector<vt::ScriptedResponse> script) {
    for (auto& r : script) {
      r.path = "/v1/chat/completions";
      r.times = 1;
      server_.add(std::move(r));
    }
    vt::ScriptedResponse done = vt::sse_response(vt::cc_reply("Done."));
    done.path = "/v1/chat/completions";
    server_.add(done);
    ASSERT_TRUE(seed_local_account(config_dir(), server_.base_url() + "/v1"));
  }

  // What the composer's field shows in `f` ("" with its hint), runs of
  // spaces squeezed.
  static std::string field_text(const ReportedFrame& f) {
    std::string t = squeeze_spaces(f.text_in(ui::Rect{static_cast<float>(panel_screen::kPaneX0), kFieldTextY0,
                                                      static_cast<float>(panel_screen::kPaneX1), kFieldTextY1}));
    if (t.find(kHint) != std::string::npos) return {};
    while (!t.empty() && t.back() == ' ') t.pop_back();
    while (!t.empty() && t.front() == ' ') t.erase(t.begin());
    return t;
  }
  // Waits until the field shows `wanted`; the text it showed last in `seen`.
  bool wait_for_field(const std::string& wanted, const std::string& label, std::string& seen) {
    const auto found = watch_.wait_for([&](const ReportedFrame& f) { return field_text(f) == wanted; }, 20s);
    const auto last = watch_.last();
    seen = found ? wanted : last ? field_text(*last) : std::string("(no frame)");
    if (!found) (void)x_->grab(artifacts_dir() / (name() + "-" + label + ".png"));
    return found.has_value();
  }

  // One key (or chord, "ctrl+Return") pressed and released back to back;
  // returns after a frame handled its first event.
  void tap(const std::string& keys) { ASSERT_TRUE(input().burst({"key", keys})); }
  // `modifiers` ("ctrl+shift") go down and a frame handles them; then `key`
  // goes down, the modifiers up and `key` up in one xdotool call (the order
  // xdotool taps a chord in): the key's press and the modifiers' release
  // reach the program together.
  void quick_chord(const std::string& modifiers, const std::string& key) {
    ASSERT_TRUE(input().burst({"keydown", modifiers}));
    const auto before = watch_.input();
    ASSERT_TRUE(XDo(x_->display())
                    .run({"keydown", "--delay", "0", key, "keyup", "--delay", "0", modifiers, "keyup", "--delay",
                          "0", key}));
    ASSERT_TRUE(watch_.wait_for_input_past(before));
  }
  // `times` presses of `key` in one xdotool call with no delay: SDL drops the
  // releases between them and reports the presses after the first as
  // repeats.
  void taps_in_one_call(const std::string& key, int times) {
    std::vector<std::string> steps;
    for (int i = 0; i < times; ++i) steps.insert(steps.end(), {"key", key});
    ASSERT_TRUE(input().burst(steps));
  }

  void focus_field() {
    ASSERT_NO_FATAL_FAILURE(focus_window());
    click(kFieldX, kFieldY);
  }

  // The checks every state runs, with `draft` in the field before them.
  void quick_keys_work(const std::string& draft = {}) {
    ASSERT_NO_FATAL_FAILURE(focus_field());
    std::string seen;
    if (!draft.empty()) {
      // The restored draft goes first: Ctrl+A and one tapped BackSpace.
      ASSERT_TRUE(wait_for_field(squeeze_spaces(draft), "draft", seen)) << seen;
      ASSERT_NO_FATAL_FAILURE(tap("ctrl+a"));
      ASSERT_NO_FATAL_FAILURE(tap("BackSpace"));
      ASSERT_TRUE(wait_for_field("", "draft-cleared", seen)) << "the draft stayed: " << seen;
    }
    // 50 BackSpaces: 40 single taps, then 10 in one call.
    ASSERT_NO_FATAL_FAILURE(type(kLine));
    ASSERT_TRUE(wait_for_field(kLine, "typed", seen)) << seen;
    for (int i = 0; i < 40; ++i) ASSERT_NO_FATAL_FAILURE(tap("BackSpace"));
    ASSERT_NO_FATAL_FAILURE(taps_in_one_call("BackSpace", 10));
    const std::string kept = std::string(kLine).substr(0, std::string(kLine).size() - 50);
    EXPECT_TRUE(wait_for_field(kept, "backspaces", seen)) << "50 tapped BackSpaces left: \"" << seen << "\"";

    // Ctrl+A, then a tapped BackSpace: nothing is left.
    ASSERT_NO_FATAL_FAILURE(quick_chord("ctrl", "a"));
    ASSERT_NO_FATAL_FAILURE(tap("BackSpace"));
    EXPECT_TRUE(wait_for_field("", "select-all", seen)) << "Ctrl+A and BackSpace left: \"" << seen << "\"";

    // A tapped Ctrl+Enter sends: the model sees the text, the field empties.
    // Once tapped as one chord, once with Control let go with the Enter.
    const auto sends = [&](const std::string& prompt, const std::function<void()>& ctrl_enter) {
      const std::size_t requests = server_.requests().size();
      ASSERT_NO_FATAL_FAILURE(type(prompt));
      ASSERT_TRUE(wait_for_field(prompt, "prompt", seen)) << seen;
      ASSERT_NO_FATAL_FAILURE(ctrl_enter());
      const bool sent = eventually([&] {
        const auto all = server_.requests();
        return all.size() > requests && all.back().body.find(prompt) != std::string::npos;
      });
      EXPECT_TRUE(sent) << "Ctrl+Enter did not start the run of " << prompt;
      EXPECT_TRUE(wait_for_field("", "sent", seen)) << "the composer kept \"" << seen << "\"";
      std::string pane;
      EXPECT_TRUE(wait_for_block(panel_screen::kPaneX0, panel_screen::kPaneY0, panel_screen::kPaneX1,
                                 Xvfb::kHeight - 10, {prompt, "Done.", "completed"}, "answered", &pane))
          << pane;
    };
    ASSERT_NO_FATAL_FAILURE(sends("say the word marigold", [&] { tap("ctrl+Return"); }));
    ASSERT_NO_FATAL_FAILURE(sends("now say tulip", [&] { quick_chord("ctrl", "Return"); }));

    // Ctrl+Shift+P opens the palette; Escape closes it.
    const auto palette = [&](const std::function<void()>& keys) {
      ASSERT_NO_FATAL_FAILURE(keys());
      EXPECT_TRUE(wait_for_text("Type a command\u2026", 20s)) << "the palette did not open";
      ASSERT_NO_FATAL_FAILURE(tap("Escape"));
      ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) {
        return squeeze_spaces(f.all_text()).find("Type a command\u2026") == std::string::npos;
      }));
    };
    ASSERT_NO_FATAL_FAILURE(palette([&] { tap("ctrl+shift+p"); }));
    ASSERT_NO_FATAL_FAILURE(palette([&] { quick_chord("ctrl+shift", "p"); }));

    // A tapped Ctrl+S saves an edited editor tab.
    ASSERT_NO_FATAL_FAILURE(tap("ctrl+p"));
    ASSERT_TRUE(wait_for_text("file results", 20s)) << "the file palette did not open";
    ASSERT_NO_FATAL_FAILURE(type("notes"));
    ASSERT_NO_FATAL_FAILURE(tap("Return"));
    const auto shown = wait_for_text("first line of the notes", 20s);
    ASSERT_TRUE(shown) << "the editor did not show notes.txt";
    // Into the editor's text, left of the pane.
    const auto first = word_in_block(0, 0, panel_screen::kPaneX0 - 20, Xvfb::kHeight, "first", "line");
    ASSERT_TRUE(first) << "no \"first line\" drawn";
    click(first->first, first->second);
    ASSERT_NO_FATAL_FAILURE(tap("Home"));
    ASSERT_NO_FATAL_FAILURE(type("zz "));
    ASSERT_TRUE(wait_for_text("zz first line of the notes", 20s)) << "the edit did not show";
    const auto saved = [&](const std::string& text) {
      return eventually([&] {
        const auto on_disk = fs::read_file(shop() / "notes.txt");
        return on_disk.ok() && *on_disk == text;
      });
    };
    ASSERT_NO_FATAL_FAILURE(tap("ctrl+s"));
    EXPECT_TRUE(saved("zz first line of the notes\n")) << "the tapped Ctrl+S did not save the tab";
    ASSERT_NO_FATAL_FAILURE(type("yy "));
    ASSERT_TRUE(wait_for_text("zz yy first line of the notes", 20s)) << "the second edit did not show";
    ASSERT_NO_FATAL_FAILURE(quick_chord("ctrl", "s"));
    EXPECT_TRUE(saved("zz yy first line of the notes\n")) << "Ctrl+S let go at once did not save the tab";
  }

  vt::ScriptServer server_;
};

TEST_F(QuickKeysGui, InAFreshHome) {
  ASSERT_NO_FATAL_FAILURE(serve({}));
  start(shop());
  wait_ready();
  quick_keys_work();
  stop();
}

TEST_F(QuickKeysGui, AfterAFinishedRunAndARunThatFailed) {
  // The second answer breaks off, the connection dropped inside the
  // stream, and so do the run's retries.
  vt::ScriptedResponse broken = vt::sse_response(vt::cc_text("Half an answer"));
  broken.close_after = true;
  ASSERT_NO_FATAL_FAILURE(serve({vt::sse_response(vt::cc_reply("First one finished.")), broken, broken, broken}));
  start(shop());
  wait_ready();
  ASSERT_NO_FATAL_FAILURE(focus_field());
  std::string pane;
  const auto ran = [&](const std::string& prompt, const std::vector<std::string>& shown, const std::string& label) {
    ASSERT_NO_FATAL_FAILURE(type(prompt));
    ASSERT_NO_FATAL_FAILURE(chord("ctrl", "Return"));
    ASSERT_TRUE(wait_for_block(panel_screen::kPaneX0, panel_screen::kPaneY0, panel_screen::kPaneX1,
                               Xvfb::kHeight - 10, shown, label, &pane))
        << pane;
  };
  ASSERT_NO_FATAL_FAILURE(ran("the first task", {"First one finished.", "completed"}, "finished"));
  ASSERT_NO_FATAL_FAILURE(ran("the second task", {"stalled after 3 attempts", "Prompt ended"}, "failed"));
  quick_keys_work();
  stop();
}

TEST_F(QuickKeysGui, WithATwoLineDraftRestoredAfterARestart) {
  ASSERT_NO_FATAL_FAILURE(serve({}));
  start(shop());
  wait_ready();
  ASSERT_NO_FATAL_FAILURE(focus_field());
  ASSERT_NO_FATAL_FAILURE(type("a draft on the first line"));
  ASSERT_TRUE(input().burst({"key", "Return"}));
  ASSERT_NO_FATAL_FAILURE(type("and its second line"));
  const std::string draft = "a draft on the first line and its second line";
  std::string seen;
  ASSERT_TRUE(wait_for_field(draft, "draft-typed", seen)) << seen;
  stop();
  start(shop());
  ASSERT_TRUE(wait_for_text("and its second line")) << "the draft was not restored";
  quick_keys_work(draft);
  stop();
}

TEST_F(QuickKeysGui, WithACpuHogOnEveryCore) {
  REQUIRE_PEER("stress-ng");
  ASSERT_NO_FATAL_FAILURE(serve({}));
  // One worker per core, ended by its id with the test (and by its own
  // limit should the test die first).
  platform::ChildProcess::Options hog;
  hog.argv = {"stress-ng", "--cpu", "0", "--timeout", "600s", "--quiet"};
  hog.pipe_stdin = false;
  auto spawned = platform::ChildProcess::spawn(std::move(hog));
  ASSERT_TRUE(spawned.ok()) << spawned.error().message;
  std::unique_ptr<platform::ChildProcess> stress = std::move(*spawned);
  start(shop());
  wait_ready();
  quick_keys_work();
  stop();
  stress->kill_tree();
}

}  // namespace
}  // namespace vessarin::app::testing
