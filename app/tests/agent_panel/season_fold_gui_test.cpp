// "New Season" in the real program on a private Xvfb: a project whose saved
// chat opens in the pane; Ctrl+Shift+P, "New Season", Enter (xdotool) leaves
// only the fold note in the pane (read back by tesseract); the session file
// keeps its id and holds just the note, the evicted log holds the four
// folded entries in their saved form (both read with jq), and the brain
// holds the season's episode memory. Every step waits for drawn frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory/ops.hpp"
#include "sessions/session_store.hpp"
#include "support/panel_screen.hpp"
#include "util/text.hpp"

namespace vessarin::app::testing {
namespace {

namespace vt = ::vessarin::testing;

constexpr const char* kSeasonChatId = "5ea50000-0000-4000-8000-000000000001";

class SeasonFoldGui : public PanelScreenTest {
 protected:
  stdfs::path project() const { return home_.path() / "shop"; }
  stdfs::path session_file() const { return sessions::sessions_dir(project()) / (std::string(kSeasonChatId) + ".json"); }
  stdfs::path evicted_log() const {
    return sessions::sessions_dir(project()) / (std::string(kSeasonChatId) + ".evicted.jsonl");
  }

  // A saved chat of four entries (user, assistant, tool, note).
  void prepare_chat() const {
    vt::write_text(session_file(),
                   R"({"id":")" + std::string(kSeasonChatId) +
                       R"(","agentKind":"grok","cliSessionId":null,"createdAt":"2025-01-01T00:00:00.000Z",)"
                       R"("updatedAt":"2025-01-01T00:00:00.000Z","firstUserPrompt":"explain the parser",)"
                       R"("agentId":null,"turns":[{"role":"user","text":"explain the parser"},)"
                       R"({"role":"assistant","text":"It reads tokens."},)"
                       R"({"role":"tool","text":"","tool":{"id":"t1","name":"ReadFile","summary":"parser.rs",)"
                       R"("result":"ok","status":"done"}},{"role":"note","text":"a note"}],"apiMessages":[]})");
  }
  // What jq prints for `args` (its last line feed dropped); empty when jq fails.
  static std::string jq(const std::vector<std::string>& args) {
    platform::ProcessSpec spec;
    spec.argv = {"jq"};
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    spec.timeout = 30s;
    const auto ran = platform::run_process(spec);
    return ran.ok() && ran->success() ? std::string(text::trim(ran->stdout_text)) : std::string();
  }
};

TEST_F(SeasonFoldGui, NewSeasonFromThePaletteLeavesOnlyTheFoldNoteAndKeepsTheSession) {
  REQUIRE_PEER("jq");
  prepare_chat();
  ASSERT_NO_FATAL_FAILURE(start(project()));
  std::string read;
  ASSERT_TRUE(wait_for_pane({"explain the parser", "reads tokens.", "a note"}, "restored", &read)) << read;
  ASSERT_NO_FATAL_FAILURE(focus_window());

  ASSERT_NO_FATAL_FAILURE(chord("ctrl+shift", "p"));
  ASSERT_TRUE(wait_for_text("Type a command\u2026")) << "the palette did not open";
  ASSERT_NO_FATAL_FAILURE(type("New Season"));
  ASSERT_TRUE(input().burst({"key", "Return"}));

  // The note arrives once the fold's writes are done; the old entries are gone.
  ASSERT_TRUE(wait_for_pane({"Folded 4 older turns into Memory", "Started with"}, "folded", &read)) << read;
  ASSERT_TRUE(wait_until_gone_from_block(panel_screen::kPaneX0, panel_screen::kPaneY0, panel_screen::kPaneX1,
                                         panel_screen::kPaneY1, "reads tokens.", "old-gone", &read))
      << read;
  read = pane_text();
  EXPECT_EQ(read.find("a note"), std::string::npos) << read;
  EXPECT_EQ(read.find("parser.rs"), std::string::npos) << read;
  bool found = false;
  const std::string ocr = read_drawn_text("Folded 4 older", {"Folded 4 older turns"}, "note", found);
  EXPECT_TRUE(found) << "tesseract read: " << ocr;

  // The session file keeps its id and now holds only the note.
  ASSERT_TRUE(eventually([&] { return jq({"-r", ".turns | length", session_file().string()}) == "1"; }))
      << jq({"-c", ".turns", session_file().string()});
  EXPECT_EQ(jq({"-r", ".id", session_file().string()}), kSeasonChatId);
  EXPECT_EQ(jq({"-r", ".turns[0].role", session_file().string()}), "note");
  const std::string note = jq({"-r", ".turns[0].text", session_file().string()});
  EXPECT_TRUE(note.starts_with("Folded 4 older turns into Memory \u2014 same chat, lighter rail. Raw words stay "
                               "recoverable. Season: "))
      << note;
  EXPECT_TRUE(note.ends_with(" Started with \"explain the parser\".")) << note;

  // The raw words: the four entries in their saved form, oldest first.
  EXPECT_EQ(jq({"-s", "-r", "length", evicted_log().string()}), "4");
  EXPECT_EQ(jq({"-s", "-r", "map(.role) | join(\",\")", evicted_log().string()}), "user,assistant,tool,note");
  EXPECT_EQ(jq({"-s", "-r", ".[1].text", evicted_log().string()}), "It reads tokens.");
  EXPECT_EQ(jq({"-s", "-r", ".[2].tool.summary", evicted_log().string()}), "parser.rs");

  // The episode memory the note names.
  std::vector<memory::MemoryRecord> events;
  for (memory::MemoryRecord& r : memory::load_project_memories(project())) {
    if (r.kind == memory::MemoryKind::Event) events.push_back(std::move(r));
  }
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(note.find(" Season: " + events[0].id + "."), std::string::npos) << note;
  EXPECT_EQ(events[0].tags, (std::vector<std::string>{"episode", "season", "chat"}));
  EXPECT_TRUE(events[0].text.starts_with("Episode: chat season \u2014 4 turn(s), 1 prompt(s), 1 replies, 1 tool calls."))
      << events[0].text;
}

}  // namespace
}  // namespace vessarin::app::testing
