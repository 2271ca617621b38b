// The main road with no person involved: a temporary workspace and home,
// no session bus, the loopback script server as an OpenAI-compatible
// endpoint, the account made by `vessarin-agent account add`, the real
// program on a private Xvfb. The prompt is typed into the composer and sent
// with Ctrl+Enter; the scripted model reads notes.txt, edits it and removes
// build/ (the first edit and the command are approved in the bubble by
// clicks), then answers "Done.". After a restart the same chat shows. A
// second road looks at the Timeline of a longer run: searches folded into
// one group, the Edit and Bash cards, a markdown reply and the outcome row.
// A third dismisses the lead chat's banner and a question the model asks,
// both by clicks.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <string>

#include "support/chat_stream.hpp"
#include "support/panel_screen.hpp"
#include "support/script_server.hpp"

namespace vessarin::app::testing {
namespace {

namespace vt = ::vessarin::testing;

constexpr const char* kKey = "sk-road-7c1e55aa90";
// The lead banner's Dismiss icon, at its header row's end: 32 points inside
// the right edge of the pane (the rail's left edge).
constexpr int kBannerDismissX = 1855;

// Split points of a body at random byte boundaries (a fixed seed per body),
// so the stream's lines reach the reader in odd pieces.
std::vector<std::size_t> random_splits(const std::string& body) {
  std::mt19937 rng(static_cast<std::uint32_t>(body.size()));
  std::vector<std::size_t> points;
  for (std::size_t at = 0; body.size() > 1;) {
    at += 1 + rng() % 23;
    if (at >= body.size()) break;
    points.push_back(at);
  }
  return points;
}
vt::ScriptedResponse tool_call(const std::string& id, const std::string& name, const nlohmann::json& args,
                               const std::string& reasoning = "") {
  std::string body;
  if (!reasoning.empty()) {
    body += vt::cc_line({{"choices", nlohmann::json::array({{{"index", 0}, {"delta", {{"reasoning_content", reasoning}}}}})}});
  }
  body += vt::cc_tool_call_reply(id, name, args);
  vt::ScriptedResponse r = vt::sse_response(body, random_splits(body));
  r.path = "/v1/chat/completions";
  r.times = 1;
  return r;
}
vt::ScriptedResponse text_reply(const std::string& text) {
  const std::string body = vt::cc_reply(text);
  vt::ScriptedResponse r = vt::sse_response(body, random_splits(body));
  r.path = "/v1/chat/completions";
  return r;
}

class MainRoad : public PanelScreenTest {
 protected:
  stdfs::path shop() const { return home_.path() / "shop"; }
  platform::EnvChanges env() const { return scripted_env("ROAD_KEY"); }
  // The documented way to add an account: the key comes from a variable.
  void add_account(const vt::ScriptServer& server) {
    ASSERT_NO_FATAL_FAILURE(add_scripted_account(server.base_url() + "/v1", "ROAD_KEY", kKey));
  }
  // Types the prompt into the composer and sends it with Ctrl+Enter.
  void send_prompt(const std::string& prompt) {
    ASSERT_NO_FATAL_FAILURE(focus_window());
    click(1500, 960);
    ASSERT_NO_FATAL_FAILURE(type(prompt));
    ASSERT_NO_FATAL_FAILURE(chord("ctrl", "Return"));
  }
  // A started project: the start offer above the composer is not part of the road.
  void start_road() {
    vt::write_text(shop() / ".vessarin" / "brain" / "initialized.json", "{\"initialized\":true}\n");
    ASSERT_NO_FATAL_FAILURE(start(shop(), env()));
  }
  // The screen point of the first word `word` the pane shows (the whole
  // column down to the composer) followed by `next` (any word, or none, when
  // `next` is empty).
  std::optional<std::pair<int, int>> word_at(const std::string& word, const std::string& next) {
    using namespace panel_screen;
    return word_in_block(kPaneX0, kPaneY0, kPaneX1, Xvfb::kHeight - 10, word, next);
  }
  bool click_words(const std::string& word, const std::string& next) {
    using namespace panel_screen;
    return click_word_in_block(kPaneX0, kPaneY0, kPaneX1, Xvfb::kHeight - 10, word, next);
  }
  // `spaceless`: the words are matched with every space taken out of both
  // sides (a row title's words can be drawn as separate runs).
  bool wait_for_column(const std::vector<std::string>& wanted, const std::string& label, std::string& text,
                       std::chrono::seconds limit = 90s, bool spaceless = false) {
    using namespace panel_screen;
    return wait_for_block(kPaneX0, kPaneY0, kPaneX1, Xvfb::kHeight - 10, wanted, label, &text, limit, spaceless);
  }
  // Waits until the column no longer shows `gone`.
  bool wait_until_gone(const std::string& gone, const std::string& label, std::string& text) {
    using namespace panel_screen;
    return wait_until_gone_from_block(kPaneX0, kPaneY0, kPaneX1, Xvfb::kHeight - 10, gone, label, &text);
  }
  // The picture itself shows the text the frame report names: tesseract
  // reads `wanted` in the column of a fresh grab (a few reads, as the
  // reading of small text can miss once).
  bool picture_shows(const std::string& wanted, std::string& read) {
    using namespace panel_screen;
    for (int i = 0; i < 5; ++i) {
      nudge();
      auto shot = x_->grab(artifacts_dir() / (name() + "-ocr.png"));
      if (!shot) continue;
      read = read_block(*shot, kPaneX0, kPaneY0, kPaneX1, Xvfb::kHeight - 10).value_or("");
      if (read.find(wanted) != std::string::npos) return true;
    }
    return false;
  }
  // The account for `server`, the program on the workspace, and `prompt` sent.
  void open_and_send(const vt::ScriptServer& server, const std::string& prompt) {
    ASSERT_NO_FATAL_FAILURE(add_account(server));
    ASSERT_NO_FATAL_FAILURE(start_road());
    ASSERT_NO_FATAL_FAILURE(wait_ready());
    ASSERT_NO_FATAL_FAILURE(send_prompt(prompt));
  }
  // Answers the run's two questions in the bubble: the first edit, then the
  // command that deletes files.
  void approve_edit_and_command(std::string& text) {
    ASSERT_TRUE(wait_for_column({"This is the first file edit of the run. Apply it?"}, "edit-asked", text)) << text;
    ASSERT_TRUE(click_words("Apply", "edit")) << "no \"Apply edit\" on screen";
    // The answer is read while it is in view: later entries push it up.
    ASSERT_TRUE(wait_for_column({"You answered: Apply edit", "Approve this command? It deletes files."},
                                "command-asked", text))
        << text;
    ASSERT_TRUE(click_words("Allow", "once")) << "no \"Allow once\" on screen";
  }
};

TEST_F(MainRoad, APromptRunsToItsOutcomeAndTheChatComesBack) {
  vt::ScriptServer server;
  server.add(tool_call("call_read", "Read", {{"path", "notes.txt"}}));
  server.add(tool_call("call_edit", "Edit", {{"path", "notes.txt"}, {"old_string", "draft"}, {"new_string", "final"}}));
  server.add(tool_call("call_bash", "Bash", {{"command", "rm -rf build"}}));
  server.add(text_reply("Done."));
  vt::write_text(shop() / "notes.txt", "These notes are a draft.\n");
  vt::write_text(shop() / "build" / "out.o", "object");

  ASSERT_NO_FATAL_FAILURE(open_and_send(server, "Fix notes.txt and delete the build folder"));
  std::string text;
  // The first question in the bubble; the Timeline follows the run's end.
  ASSERT_NO_FATAL_FAILURE(approve_edit_and_command(text));
  EXPECT_TRUE(wait_for_column({"Done.", "completed", "You answered: Allow once", "rm -rf build", "Files touched"},
                              "done", text))
      << text;
  // What the report says is drawn is on the screen.
  std::string read;
  EXPECT_TRUE(picture_shows("Files touched", read)) << read;
  // Higher up, where the run began: the prompt, the router's assignment note
  // and the Read, Edit and Bash rows.
  wheel(1600, 400, true, 30);
  EXPECT_TRUE(wait_for_column({"Fix notes.txt and delete the build folder", "Assigned to", "Read file",
                               "Updated files", "Technical action: Edit", "Ran command", "Technical action: Bash"},
                              "top", text, 90s, true))
      << text;

  // On disk: the edit, the removed folder; the key only as a Bearer header.
  std::ifstream notes(shop() / "notes.txt");
  const std::string body((std::istreambuf_iterator<char>(notes)), std::istreambuf_iterator<char>());
  EXPECT_EQ(body, "These notes are a final.\n");
  EXPECT_FALSE(stdfs::exists(shop() / "build"));
  bool any_request = false;
  for (const auto& r : server.requests()) {
    if (r.path() != "/v1/chat/completions") continue;
    any_request = true;
    EXPECT_EQ(r.header("Authorization"), std::string("Bearer ") + kKey);
    EXPECT_EQ(r.body.find(kKey), std::string::npos);
  }
  EXPECT_TRUE(any_request);
  for (const auto& e : stdfs::recursive_directory_iterator(home_.path())) {
    if (!e.is_regular_file() || e.path().extension() != ".json") continue;
    std::ifstream in(e.path(), std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content.find(kKey), std::string::npos) << e.path();
  }

  // Close and start again: the same chat with its rows and answers.
  stop();
  ASSERT_NO_FATAL_FAILURE(start_road());
  EXPECT_TRUE(wait_for_column({"rm -rf build", "You answered: Apply edit", "You answered: Allow once", "Done.",
                               "completed"},
                              "restored", text))
      << text;
  // The Edit card's head lies just above the end the chat opens at (the
  // codec's strip takes the column's top): a few notches up show it.
  wheel(1600, 400, true, 3);
  EXPECT_TRUE(wait_for_column({"Edited notes.txt", "You answered: Apply edit"}, "restored-edit", text)) << text;
  stop();
}

TEST_F(MainRoad, TheTimelineShowsGroupsCardsAndTheOutcome) {
  vt::ScriptServer server;
  server.add(tool_call("call_g1", "Grep", {{"pattern", "draft"}}, "Looking for the draft wording first."));
  server.add(tool_call("call_g2", "Grep", {{"pattern", "notes"}}));
  server.add(tool_call("call_g3", "Grep", {{"pattern", "build"}}));
  server.add(tool_call("call_read", "Read", {{"path", "notes.txt"}}));
  // The turn after the searches waits until the test has looked at the open group.
  auto held = std::make_shared<std::promise<void>>();
  std::shared_future<void> go = held->get_future().share();
  vt::ScriptedResponse edit =
      tool_call("call_edit", "Edit", {{"path", "notes.txt"}, {"old_string", "draft"}, {"new_string", "final"}});
  vt::ScriptedResponse gate;
  gate.path = "/v1/chat/completions";
  gate.times = 1;
  gate.handler = [go, edit](const vt::RecordedRequest&) {
    (void)go.wait_for(120s);  // bounded: a broken run ends the wait
    return edit;
  };
  server.add(gate);
  server.add(tool_call("call_bash", "Bash", {{"command", "rm -rf build; echo oops >&2; exit 2"}}));
  server.add(text_reply("Updated the notes.\n\n| File | Change |\n|---|---|\n| notes.txt | draft to final |\n"));
  vt::write_text(shop() / "notes.txt", "These notes are a draft.\n");
  vt::write_text(shop() / "build" / "out.o", "object");

  ASSERT_NO_FATAL_FAILURE(open_and_send(server, "Fix notes.txt and delete the build folder"));
  std::string text;
  // While the server holds the next turn: the group of four steps and the live tail.
  // (Released within 40 s, well before the run's request gives up on the server.)
  const bool grouped = wait_for_column({"Searched workspace", "steps", "Read file"}, "held", text, 40s);
  held->set_value();
  EXPECT_TRUE(grouped) << text;
  EXPECT_TRUE(text.find("4 steps") != std::string::npos || text.find("4steps") != std::string::npos) << text;
  ASSERT_NO_FATAL_FAILURE(approve_edit_and_command(text));
  // The end: the reply's table, the failed command's stderr, the outcome and the files.
  EXPECT_TRUE(wait_for_column({"draft to final", "oops", "Files touched", "notes.txt"}, "end", text)) << text;
  // Higher up, where the run began: the group's header, folded into one row
  // of four steps, and the Edit card. The report names every run a frame
  // draws, also one the pane's top edge cuts in half (under the lead chat's
  // banner and the codec's strip), and a click at such a header's middle
  // lands above the pane. At the top of the chat the prompt and the
  // router's note stand above the group, so its header lies wholly inside.
  // The chat's length varies with its cards: the wheel turns until its top shows.
  for (int turn = 0; turn < 8; ++turn) {
    wheel(1600, 400, true, 15);
    if (wait_for_column({"Fix notes.txt and delete the build folder"}, "top", text, 3s)) break;
  }
  EXPECT_TRUE(wait_for_column({"Fix notes.txt and delete the build folder", "Assigned to", "Searched workspace",
                               "steps", "Edited notes.txt"},
                              "group", text))
      << text;
  // A click on the group's header closes it: its members' lines go.
  EXPECT_NE(text.find("Read file"), std::string::npos) << text;
  ASSERT_TRUE(click_words("Searched", "workspace")) << "no group header on screen";
  EXPECT_TRUE(wait_until_gone("Read file", "group-closed", text)) << text;
  EXPECT_NE(text.find("Searched workspace"), std::string::npos) << text;
  // The outcome row opens its run details.
  bool outcome_clicked = false;
  for (int turn = 0; turn < 8 && !outcome_clicked; ++turn) {
    wheel(1600, 400, false, 15);
    outcome_clicked = wait_for_column({"Prompt finished"}, "bottom", text, 3s) && click_words("Prompt", "finished");
  }
  ASSERT_TRUE(outcome_clicked) << "no outcome row on screen";
  EXPECT_TRUE(wait_for_column({"Run details"}, "run-details", text)) << text;
  stop();
}

// Input from a fast sender (a script, a remote desktop, a keyboard macro)
// reaches the program inside one frame: two Backspaces pressed and released
// in one burst remove two characters, and Control down, Return down and up,
// Control up with no delay between them sends the prompt instead of adding a
// line break to it.
TEST_F(MainRoad, KeysOfOneBurstAreEachApplied) {
  vt::ScriptServer server;
  server.add(text_reply("Hi."));
  vt::write_text(shop() / "notes.txt", "These notes are a draft.\n");
  ASSERT_NO_FATAL_FAILURE(add_account(server));
  ASSERT_NO_FATAL_FAILURE(start_road());
  ASSERT_NO_FATAL_FAILURE(wait_ready());
  ASSERT_NO_FATAL_FAILURE(focus_window());
  click(1500, 960);
  ASSERT_NO_FATAL_FAILURE(type("Say hi!!"));
  std::string text;
  ASSERT_TRUE(input().burst({"key", "BackSpace", "key", "BackSpace"}));
  ASSERT_TRUE(wait_until_gone("hi!", "backspaced", text)) << text;
  ASSERT_NE(text.find("Say hi"), std::string::npos) << text;
  ASSERT_TRUE(input().burst({"keydown", "ctrl", "key", "Return", "keyup", "ctrl"}));
  EXPECT_TRUE(wait_for_column({"Hi."}, "answered", text)) << text;
  // The prompt the run's request ends with: both characters removed, no line break.
  std::optional<std::string> prompt;
  for (const auto& r : server.requests()) {
    if (r.path() != "/v1/chat/completions") continue;
    const auto body = nlohmann::json::parse(r.body, nullptr, false);
    if (!body.is_object() || !body.contains("messages") || body["messages"].empty()) continue;
    const auto& last = body["messages"].back();
    if (last.value("role", "") == "user" && last["content"].is_string()) prompt = last["content"].get<std::string>();
  }
  EXPECT_EQ(prompt, std::optional<std::string>("Say hi")) << text;
  stop();
}

// The view a new operator sees first, the Focus view: the prompt, the run's
// tool calls folded into one action group, and the answer.
TEST_F(MainRoad, TheDefaultFocusViewShowsThePromptTheActionsAndTheAnswer) {
  stdfs::remove(config_dir() / "settings.json");  // the defaults: Focus
  vt::ScriptServer server;
  server.add(tool_call("call_g1", "Grep", {{"pattern", "draft"}}));
  server.add(tool_call("call_read", "Read", {{"path", "notes.txt"}}));
  server.add(text_reply("The notes are still a draft."));
  vt::write_text(shop() / "notes.txt", "These notes are a draft.\n");

  ASSERT_NO_FATAL_FAILURE(open_and_send(server, "Tell me what notes.txt says"));
  std::string text;
  EXPECT_TRUE(wait_for_column({"Tell me what notes.txt says", "Read files", "2 actions", "The notes are still a draft.",
                               "Prompt finished"},
                              "focus", text))
      << text;
  // The group's header opens its list of actions.
  EXPECT_EQ(text.find("draft\""), std::string::npos) << text;
  ASSERT_TRUE(click_words("Read", "files")) << "no action group on screen";
  EXPECT_TRUE(wait_for_column({"notes.txt", "Read files"}, "focus-open", text)) << text;
  stop();
}

// The lead chat's banner goes with a click on its Dismiss (the icon at its
// header row's end), and a question the model asks is dismissed in the
// bubble: the model is told so in the tool's result.
TEST_F(MainRoad, TheLeadBannerAndAQuestionAreDismissedByClicks) {
  vt::ScriptServer server;
  server.add(tool_call("call_ask", "AskUser", {{"question", "Blue or green buttons?"}, {"options", {"Blue", "Green"}}}));
  server.add(text_reply("Keeping blue."));
  vt::write_text(shop() / "notes.txt", "These notes are a draft.\n");

  ASSERT_NO_FATAL_FAILURE(add_account(server));
  ASSERT_NO_FATAL_FAILURE(start_road());
  ASSERT_NO_FATAL_FAILURE(wait_ready());
  std::string text;
  ASSERT_TRUE(wait_for_column({"Command Console"}, "banner", text)) << text;
  const auto title = word_at("Command", "Console");
  ASSERT_TRUE(title) << "no banner title on screen";
  click(kBannerDismissX, title->second);
  EXPECT_TRUE(wait_until_gone("Command Console", "banner-gone", text)) << text;

  ASSERT_NO_FATAL_FAILURE(send_prompt("Restyle the buttons of the shop"));
  ASSERT_TRUE(wait_for_column({"Blue or green buttons?"}, "asked", text)) << text;
  ASSERT_TRUE(click_words("Dismiss", "")) << "no Dismiss on screen";
  EXPECT_TRUE(wait_for_column({"Keeping blue."}, "answered", text)) << text;
  // The request after the question carries the tool's result.
  bool told = false;
  for (const auto& r : server.requests()) {
    told = told || (r.path() == "/v1/chat/completions" &&
                    r.body.find("(the operator dismissed the question without answering)") != std::string::npos);
  }
  EXPECT_TRUE(told);
  stop();
}

}  // namespace
}  // namespace vessarin::app::testing
