// The composer through the real program on a private Xvfb: the prompt is
// typed with xdotool into the field and sent with Ctrl+Enter. Without an
// account the send stops with the "Connect a model first" notice and the
// text stays; with a keyless local account on the loopback script server a
// held stream shows Stop, a second prompt queues with its notice, "@a.txt"
// puts the file's text in the request and Stop ends the run "cancelled"; two
// queued prompts show the queue strip, whose "Steer next" hands the first to
// the run and whose click opens the "Prompt queue" window. A
// click on the run-settings chip opens the run-settings popup listing the
// account's models. Typing an @ word offers the workspace's files and Tab
// inserts the picked one.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "credentials/accounts.hpp"
#include "support/chat_stream.hpp"
#include "support/local_account.hpp"
#include "support/panel_screen.hpp"
#include "support/script_server.hpp"

namespace vessarin::app::testing {
namespace {

namespace vt = ::vessarin::testing;

// The composer's field and its primary button, in screen points of the
// maximised window.
constexpr int kFieldX = 1500;
constexpr int kFieldY = 960;
// The run-settings chip at the left of the box's footer row.
constexpr int kChipX = 1420;
constexpr int kChipY = 1008;

class ComposerGui : public PanelScreenTest {
 protected:
  stdfs::path shop() const { return home_.path() / "shop"; }
  void type_prompt(const std::string& text) {
    ASSERT_NO_FATAL_FAILURE(focus_window());
    click(kFieldX, kFieldY);
    ASSERT_NO_FATAL_FAILURE(type(text));
    ASSERT_NO_FATAL_FAILURE(chord("ctrl", "Return"));
  }
  // Waits until the pane, down to the composer, shows every one of `wanted`.
  bool wait_for_pane_until(const std::vector<std::string>& wanted, const std::string& label, std::string& text) {
    return wait_for_block(panel_screen::kPaneX0, panel_screen::kPaneY0, panel_screen::kPaneX1, Xvfb::kHeight - 10,
                          wanted, label, &text);
  }
};

TEST_F(ComposerGui, WithoutAnAccountTheSendAsksForAModel) {
  stdfs::create_directories(shop());
  start(shop());
  wait_ready();
  type_prompt("hello there");
  std::string read;
  (void)wait_for_pane_until({"Account Manager (opening now)"}, "after", read);
  EXPECT_NE(read.find("Account Manager (opening now)"), std::string::npos) << read;
  EXPECT_NE(read.find("hello there"), std::string::npos) << "the text left the composer; read: " << read;
  stop();
}


// The red Stop button's centre in the composer row, when it shows.
std::optional<std::pair<int, int>> stop_button(const ui::RgbaImage& shot) {
  long sx = 0, sy = 0, n = 0;
  for (int y = 900; y < Xvfb::kHeight - 20; ++y) {
    for (int x = panel_screen::kPaneX0; x < panel_screen::kPaneX1; ++x) {
      if (pixel(shot, x, y) == Rgb{192, 58, 58}) {
        sx += x;
        sy += y;
        ++n;
      }
    }
  }
  if (n < 100) return std::nullopt;
  return std::make_pair(static_cast<int>(sx / n), static_cast<int>(sy / n));
}

TEST_F(ComposerGui, AHeldRunShowsStopQueuesTheNextPromptAndStopsCancelled) {
  vt::ScriptServer server;
  vt::ScriptedResponse held = vt::sse_response(vt::cc_reply("Reading it"),
                                               {vt::cc_text("Reading it").size()});
  held.piece_delay = std::chrono::milliseconds(60000);
  held.path = "/v1/chat/completions";
  held.times = 1;
  server.add(held);
  vt::ScriptedResponse next = vt::sse_response(vt::cc_reply("Listed."));
  next.path = "/v1/chat/completions";
  server.add(next);
  ASSERT_TRUE(seed_local_account(config_dir(), server.base_url() + "/v1"));
  vt::write_text(shop() / "a.txt", "zebra lantern forty one");

  start(shop());
  wait_ready();
  type_prompt("Summarise @a.txt please");
  auto request_with = [&](const std::string& needle) {
    return eventually([&] {
      for (const auto& r : server.requests()) {
        if (r.path() == "/v1/chat/completions" && r.body.find(needle) != std::string::npos) return true;
      }
      return false;
    });
  };
  EXPECT_TRUE(request_with("zebra lantern forty one")) << "the mentioned file's text is not in the request";

  // The held stream: the primary button is Stop.
  std::optional<std::pair<int, int>> stop_at;
  for (int i = 0; i < 100 && !stop_at; ++i) {
    nudge();  // returns once a fresh frame is on the screen
    if (auto shot = x_->grab()) stop_at = stop_button(*shot);
  }
  (void)x_->grab(artifacts_dir() / (name() + "-running.png"));
  ASSERT_TRUE(stop_at) << "no Stop button while the run works";

  // A second prompt while it works is queued with its notice.
  ASSERT_NO_FATAL_FAILURE(type("then list the files"));
  ASSERT_NO_FATAL_FAILURE(chord("ctrl", "Return"));
  std::string read;
  EXPECT_TRUE(wait_for_pane_until({"queued item #1", "then list the files"}, "queued", read)) << read;

  // Stop ends the run (its outcome row says it ended); the queued prompt then runs next.
  click(stop_at->first, stop_at->second);
  EXPECT_TRUE(wait_for_pane_until({"Prompt ended"}, "stopped", read)) << read;
  EXPECT_TRUE(request_with("then list the files")) << "the queued prompt did not run next";
  stop();
}

// The "Prompt queue" window's block of the screen: 560 points wide,
// centred on its title, down to its tallest.
std::optional<ui::Rect> queue_window_block(const ReportedFrame& f) {
  for (const ReportedText& t : f.texts) {
    if (t.text != "Prompt queue") continue;
    const float cx = (t.rect.x0 + t.rect.x1) / 2;
    return ui::Rect{cx - 280, t.rect.y0 - 4, cx + 280, t.rect.y0 + 660};
  }
  return std::nullopt;
}

// The queued prompts the window's cards show, by the number on their chip:
// a chip ("#2") above the Drafts header and, under it at its left edge,
// the first line of its prompt when that starts with one of `prompts`.
// A card scrolled half out of the list is left out.
std::map<int, std::string> shown_cards(const ReportedFrame& f, const std::vector<std::string>& prompts) {
  std::map<int, std::string> out;
  const std::optional<ui::Rect> block = queue_window_block(f);
  if (!block) return out;
  const auto in = f.in_block(*block);
  float drafts_y = block->y1;
  for (const ReportedText* t : in) {
    if (t->text == "Drafts") drafts_y = std::min(drafts_y, t->rect.y0);
  }
  for (const ReportedText* chip : in) {
    if (chip->text.size() < 2 || chip->text[0] != '#' || chip->rect.y0 >= drafts_y) continue;
    const std::string digits = chip->text.substr(1);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    for (const ReportedText* line : in) {
      if (line->rect.y0 <= chip->rect.y1 || line->rect.y0 >= drafts_y || std::abs(line->rect.x0 - chip->rect.x0) > 20) {
        continue;
      }
      for (const std::string& p : prompts) {
        if (line->text.rfind(p, 0) == 0) out[std::stoi(digits)] = p;
      }
      break;
    }
  }
  return out;
}

// The text of a chat request's last user message.
std::string last_user_text(const vt::RecordedRequest& r) {
  const auto body = nlohmann::json::parse(r.body, nullptr, false);
  if (!body.is_object() || !body.contains("messages") || !body["messages"].is_array()) return {};
  std::string text;
  for (const nlohmann::json& m : body["messages"]) {
    if (m.value("role", "") != "user" || !m.contains("content")) continue;
    if (m["content"].is_string()) {
      text = m["content"].get<std::string>();
    } else if (m["content"].is_array()) {
      text.clear();
      for (const nlohmann::json& part : m["content"]) {
        if (part.is_object() && part.contains("text") && part["text"].is_string()) text += part["text"].get<std::string>();
      }
    }
  }
  return text;
}

// Two prompts queued behind a held run show the queue strip under the
// activity line; "Steer next" hands the front one to the run, and a click
// elsewhere on the strip opens the "Prompt queue" window. With one prompt
// waiting its card has no move buttons; two more from the composer make
// three, "Move prompt up" on the third puts it second, and a new draft
// queued from the window goes last. Once the run is let go the server gets
// the prompts in the window's order, the draft's with the set-aside note.
TEST_F(ComposerGui, TheQueueStripSteersTheNextPromptAndOpensTheQueueWindow) {
  vt::ScriptServer server;
  // Held between each of its pieces until the release: a held delay ends by
  // itself after a minute, and the window's steps may take longer than one.
  const std::size_t text = vt::cc_text("Reading it").size();
  vt::ScriptedResponse held = vt::sse_response(vt::cc_reply("Reading it"), {text, text + 8, text + 16, text + 24});
  held.piece_delay = vt::kHold;
  held.path = "/v1/chat/completions";
  held.times = 1;
  server.add(held);
  // The turn the steer starts is held too, so the second prompt stays queued.
  vt::ScriptedResponse steered = held;
  server.add(steered);
  vt::ScriptedResponse next = vt::sse_response(vt::cc_reply("Done."));
  next.path = "/v1/chat/completions";
  server.add(next);
  ASSERT_TRUE(seed_local_account(config_dir(), server.base_url() + "/v1"));
  stdfs::create_directories(shop());

  start(shop());
  wait_ready();
  type_prompt("Read the notes please");
  std::string read;
  ASSERT_TRUE(wait_for_pane_until({"Read the notes please"}, "running", read)) << read;
  for (const char* queued : {"first queued prompt", "second queued prompt"}) {
    ASSERT_NO_FATAL_FAILURE(type(queued));
    ASSERT_NO_FATAL_FAILURE(chord("ctrl", "Return"));
  }
  using namespace panel_screen;
  EXPECT_TRUE(wait_for_pane_until({"QUEUE", "2 waiting", "first queued prompt", "Steer next", "Hold"}, "strip", read))
      << read;
  ASSERT_TRUE(click_word_in_block(kPaneX0, kPaneY0, kPaneX1, Xvfb::kHeight - 10, "Steer", "next"));
  EXPECT_TRUE(wait_for_pane_until({"steered next queued prompt", "1 waiting", "second queued prompt"}, "steered", read))
      << read;
  ASSERT_TRUE(click_word_in_block(kPaneX0, kPaneY0, kPaneX1, Xvfb::kHeight - 10, "QUEUE"));
  EXPECT_TRUE(wait_for_block(0, 0, Xvfb::kWidth, Xvfb::kHeight, {"Prompt queue", "Up next", "1 queued"}, "window",
                             &read))
      << read;

  std::optional<ui::Rect> block;
  ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) { return (block = queue_window_block(f)).has_value(); }));
  const int bx0 = static_cast<int>(block->x0), by0 = static_cast<int>(block->y0);
  const int bx1 = static_cast<int>(block->x1), by1 = static_cast<int>(block->y1);
  // The queue's list scrolls under the wheel over its scroll bar, at the
  // window's right edge below "Up next".
  std::optional<std::pair<int, int>> up_next;
  ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) { return (up_next = f.word_in(*block, "Up", "next")).has_value(); }));
  const int list_x = bx1 - 16, list_y = up_next->second + 150;
  // Every card of the list, read top to bottom a notch of the wheel at a
  // time, until `wanted` shows (the list may change a frame later).
  auto read_queue = [&](const std::map<int, std::string>& wanted, const std::vector<std::string>& prompts) {
    std::map<int, std::string> seen;
    for (int attempt = 0; attempt < 5; ++attempt) {
      seen.clear();
      wheel(list_x, list_y, true, 10);
      for (int notch = 0; notch < 12 && seen.size() < wanted.size(); ++notch) {
        nudge();
        if (watch_.last()) seen.merge(shown_cards(*watch_.last(), prompts));
        wheel(list_x, list_y, false, 1);
      }
      if (seen == wanted) return seen;
    }
    return seen;
  };
  auto listed = [](const std::map<int, std::string>& cards) {
    std::string out;
    for (const auto& [n, p] : cards) out += "#" + std::to_string(n) + " " + p + "; ";
    return out;
  };
  // The centre of the icon button `glyph` on the chip row of card `card`,
  // the list scrolled a notch at a time until the card's row stays put
  // over two frames (the list may still glide).
  auto button_on_card = [&](int card, const std::string& glyph) -> std::optional<std::pair<int, int>> {
    const std::string chip = "#" + std::to_string(card);
    auto button_in = [&](const ReportedFrame& f) -> std::optional<std::pair<int, int>> {
      const auto in = f.in_block(*block);
      for (const ReportedText* c : in) {
        if (c->text != chip || c->rect.y0 <= up_next->second + 20) continue;
        const float cy = (c->rect.y0 + c->rect.y1) / 2;
        for (const ReportedText* t : in) {
          if (t->text == glyph && t->rect.x0 > c->rect.x1 && std::abs((t->rect.y0 + t->rect.y1) / 2 - cy) < 12) {
            return std::make_pair(static_cast<int>((t->rect.x0 + t->rect.x1) / 2), static_cast<int>(cy));
          }
        }
        return std::make_pair(-1, static_cast<int>(cy));  // the row, without that button
      }
      return std::nullopt;
    };
    wheel(list_x, list_y, true, 10);
    for (int notch = 0; notch < 12; ++notch) {
      nudge();
      const auto two = watch_.recent(2);
      if (two.size() == 2) {
        const auto a = button_in(two[0]), b = button_in(two[1]);
        if (a && b && *a == *b) return b->first < 0 ? std::nullopt : b;
      }
      wheel(list_x, list_y, false, 1);
    }
    return std::nullopt;
  };
  const std::string up = "\uE08E", down = "\uE03E", trash = "\uE4A6";

  // One prompt: its card has no moves.
  const std::vector<std::string> all = {"second queued prompt", "third queued prompt", "fourth queued prompt"};
  EXPECT_EQ(read_queue({{1, "second queued prompt"}}, all), (std::map<int, std::string>{{1, "second queued prompt"}}));
  EXPECT_TRUE(button_on_card(1, trash)) << "the card's buttons do not read";
  EXPECT_FALSE(button_on_card(1, up)) << "a lone card offers Move prompt up";
  EXPECT_FALSE(button_on_card(1, down)) << "a lone card offers Move prompt down";

  // Two more from the composer: three cards in their order.
  click(kFieldX, kFieldY);
  for (const char* queued : {"third queued prompt", "fourth queued prompt"}) {
    ASSERT_NO_FATAL_FAILURE(type(queued));
    ASSERT_NO_FATAL_FAILURE(chord("ctrl", "Return"));
  }
  ASSERT_TRUE(wait_for_block(bx0, by0, bx1, by1, {"3 queued"}, "three", &read)) << read;
  const std::map<int, std::string> three = {{1, "second queued prompt"}, {2, "third queued prompt"}, {3, "fourth queued prompt"}};
  ASSERT_EQ(read_queue(three, all), three);

  // "Move prompt up" on the third card puts it second.
  const std::optional<std::pair<int, int>> move_up = button_on_card(3, up);
  ASSERT_TRUE(move_up) << "the third card has no Move prompt up";
  move(move_up->first - 1, move_up->second);
  click(move_up->first, move_up->second);
  const std::map<int, std::string> moved = {{1, "second queued prompt"}, {2, "fourth queued prompt"}, {3, "third queued prompt"}};
  const std::map<int, std::string> after_move = read_queue(moved, all);
  ASSERT_EQ(after_move, moved) << listed(after_move);

  // "New draft", its text typed, "Queue": it leaves the drafts and is last.
  const std::string draft = "tidy the changelog draft";
  ASSERT_TRUE(click_word_in_block(bx0, by0, bx1, by1, "New", "draft")) << block_text(bx0, by0, bx1, by1);
  ASSERT_TRUE(wait_for_block(bx0, by0, bx1, by1, {"Write a prompt to run later"}, "draft", &read)) << read;
  ASSERT_TRUE(click_word_in_block(bx0, by0, bx1, by1, "Write", "a"));
  ASSERT_NO_FATAL_FAILURE(type(draft));
  ASSERT_TRUE(wait_for_block(bx0, by0, bx1, by1, {draft}, "draft-typed", &read)) << read;
  ASSERT_TRUE(click_word_in_block(bx0, by0, bx1, by1, "Queue")) << block_text(bx0, by0, bx1, by1);
  ASSERT_TRUE(wait_for_block(bx0, by0, bx1, by1, {"4 queued", "No drafts yet"}, "draft-queued", &read)) << read;
  std::vector<std::string> with_draft = all;
  with_draft.push_back(draft);
  const std::map<int, std::string> four = {
      {1, "second queued prompt"}, {2, "fourth queued prompt"}, {3, "third queued prompt"}, {4, draft}};
  const std::map<int, std::string> after_draft = read_queue(four, with_draft);
  ASSERT_EQ(after_draft, four) << listed(after_draft);
  const std::vector<std::string> queued = {"second queued prompt", "fourth queued prompt", "third queued prompt", draft};

  // Let the run go: the queue runs in the window's order.
  server.release();
  std::vector<std::string> order;
  const bool all_sent = eventually([&] {
    order.clear();
    for (const vt::RecordedRequest& r : server.requests()) {
      const std::string text = last_user_text(r);
      for (const std::string& p : queued) {
        if (text.rfind(p, 0) == 0 && (order.empty() || order.back() != text)) order.push_back(text);
      }
    }
    return order.size() == queued.size();
  });
  ASSERT_TRUE(all_sent) << "not every queued prompt reached the server; sent " << order.size();
  for (std::size_t i = 0; i < queued.size(); ++i) EXPECT_TRUE(order[i].starts_with(queued[i])) << i << ": " << order[i];
  EXPECT_TRUE(order.back().starts_with(draft + "\n\n[queued task] You set this aside ")) << order.back();
  stop();
}

TEST_F(ComposerGui, InSteerModeTheTextReachesTheNextRequest) {
  vt::ScriptServer server;
  const std::string first = vt::cc_text("Looking");
  const std::string rest = vt::cc_tool_call_reply("call_1", "Read", {{"path", "a.txt"}});
  vt::ScriptedResponse held = vt::sse_response(first + rest, {first.size()});
  held.piece_delay = std::chrono::milliseconds(12000);
  held.path = "/v1/chat/completions";
  held.times = 1;
  server.add(held);
  vt::ScriptedResponse next = vt::sse_response(vt::cc_reply("Short form it is."));
  next.path = "/v1/chat/completions";
  server.add(next);
  ASSERT_TRUE(seed_local_account(config_dir(), server.base_url() + "/v1"));
  write_settings(R"("busy_send_mode": "steer")");
  vt::write_text(shop() / "a.txt", "alpha");

  start(shop());
  wait_ready();
  type_prompt("Describe a.txt");
  std::string read;
  ASSERT_TRUE(wait_for_pane_until({"Looking"}, "held", read)) << read;
  ASSERT_NO_FATAL_FAILURE(type("use the short form"));
  ASSERT_NO_FATAL_FAILURE(chord("ctrl", "Return"));
  EXPECT_TRUE(wait_for_pane_until({"steered: use the short form"}, "steered", read)) << read;
  const bool reached = eventually([&] {
    const auto requests = server.requests();
    return requests.size() >= 2 && requests.back().body.find("use the short form") != std::string::npos;
  });
  EXPECT_TRUE(reached) << "the steering text is not in the next request";
  stop();
}

TEST_F(ComposerGui, TheRunSettingsChipOpensThePopupWithTheAccountsModels) {
  vt::ScriptServer server;
  ASSERT_TRUE(seed_local_account(config_dir(), server.base_url() + "/v1", {"qwen3-coder", "mistral-small"}));
  stdfs::create_directories(shop());
  start(shop());
  wait_ready();
  click(kChipX, kChipY);
  std::string read;
  (void)wait_for_block(panel_screen::kPaneX0 - 200, 300, panel_screen::kPaneX1, Xvfb::kHeight - 10,
                       {"qwen3-coder", "mistral-small"}, "popup", &read);
  EXPECT_NE(read.find("Run settings"), std::string::npos) << read;
  EXPECT_NE(read.find("qwen3-coder"), std::string::npos) << read;
  EXPECT_NE(read.find("mistral-small"), std::string::npos) << read;
  // A mode chosen in the popup holds: the window writes it to the settings.
  const int x0 = panel_screen::kPaneX0 - 200, y0 = 300, x1 = panel_screen::kPaneX1, y1 = Xvfb::kHeight - 10;
  ASSERT_TRUE(click_word_in_block(x0, y0, x1, y1, "Mode"));
  ASSERT_TRUE(click_word_in_block(x0, y0, x1, y1, "Plan"));
  const bool saved = eventually([&] {
    auto text = fs::read_file(config_dir() / "settings.json");
    return text.ok() && text->find("\"Plan\"") != std::string::npos;
  });
  (void)x_->grab(artifacts_dir() / (name() + "-plan.png"));
  EXPECT_TRUE(saved) << "the mode chosen in the popup did not reach settings.json";
  stop();
}

// Typing "@ma" offers the workspace's files, main.rs first; Tab puts it in
// the text and the send reads it into the request.
TEST_F(ComposerGui, TypingAnAtWordOffersFilesAndTabInsertsThePath) {
  vt::ScriptServer server;
  vt::ScriptedResponse reply = vt::sse_response(vt::cc_reply("Fixed."));
  reply.path = "/v1/chat/completions";
  server.add(reply);
  ASSERT_TRUE(seed_local_account(config_dir(), server.base_url() + "/v1"));
  vt::write_text(shop() / "main.rs", "fn main() { orchid ferry }");
  vt::write_text(shop() / "docs" / "manual.txt", "manual");
  vt::write_text(shop() / "node_modules" / "mad.js", "skipped");

  start(shop());
  wait_ready();
  ASSERT_NO_FATAL_FAILURE(focus_window());
  click(kFieldX, kFieldY);
  ASSERT_NO_FATAL_FAILURE(type("fix @ma"));
  std::string read;
  ASSERT_TRUE(wait_for_pane_until({"file context", "@main.rs", "@docs/manual.txt"}, "mention-picker", read)) << read;
  EXPECT_LT(read.find("@main.rs"), read.find("@docs/manual.txt")) << read;
  EXPECT_EQ(read.find("node_modules"), std::string::npos) << read;
  ASSERT_TRUE(input().burst({"key", "Tab"}));
  ASSERT_TRUE(wait_for_pane_until({"fix @main.rs"}, "mention-inserted", read)) << read;
  ASSERT_NO_FATAL_FAILURE(chord("ctrl", "Return"));
  const bool reached = eventually([&] {
    for (const auto& r : server.requests()) {
      if (r.path() == "/v1/chat/completions" && r.body.find("orchid ferry") != std::string::npos) return true;
    }
    return false;
  });
  EXPECT_TRUE(reached) << "the picked file's text is not in the request";
  stop();
}

}  // namespace
}  // namespace vessarin::app::testing
