// The ask bubble against real runs: the engine of a temporary home, a keyless
// local account whose base URL is the loopback script server, and a scripted
// model that calls Bash `rm -rf build` (command approval is on by default) or
// AskUser. The test stands in for the event drain only where it turns the
// run's AskUser event into the chat's pending question; the bubble is drawn by
// the panel's pass in headless frames and clicked, and the answer travels
// through the chat's approval slot back into the waiting run.
#include <gtest/gtest.h>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/agent_panel_pass.hpp"
#include "agent_panel/parts/ask_bubble.hpp"
#include "account_manager/model_picker.hpp"
#include "agent_panel/run_start/operator_queue.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "credentials/accounts.hpp"
#include "engine/engine.hpp"
#include "settings/model_choices.hpp"
#include "support/local_account.hpp"
#include "support/chat_stream.hpp"
#include "support/headless_ui.hpp"
#include "support/script_server.hpp"
#include "support/temp_home.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace vessarin::agent_panel {
namespace {

namespace vt = ::vessarin::testing;
using app::testing::HeadlessUi;

std::string tool_call_reply(const std::string& name, const nlohmann::json& args) {
  return vt::cc_tool_call_reply("call_1", name, args);
}
std::string text_reply(const std::string& text) { return vt::cc_reply(text); }

// Where the last frame drew `needle` (inside a run of text on one line).
std::optional<ImVec2> drawn_at(std::string_view needle) {
  const ImDrawData* data = ImGui::GetDrawData();
  if (!data) return std::nullopt;
  std::map<std::pair<float, float>, const ImFontGlyph*> glyphs;
  std::map<const ImFontGlyph*, float> space_of;
  for (int f = ImGui::GetIO().Fonts->Fonts.Size - 1; f >= 0; --f) {
    const ImFont* font = ImGui::GetIO().Fonts->Fonts[f];
    const ImFontGlyph* sp = font->FindGlyphNoFallback(' ');
    for (const auto& g : font->Glyphs) {
      if (!g.Visible) continue;
      glyphs[{g.U0, g.V0}] = &g;
      space_of[&g] = sp ? sp->AdvanceX : font->FontSize / 2;
    }
  }
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* dl = data->CmdLists[l];
    std::string run;
    std::vector<float> xs;  // x of each byte's glyph start
    float run_y = NAN, next_pen = NAN, top = 0;
    auto check = [&]() -> std::optional<ImVec2> {
      const std::size_t at = run.find(needle);
      if (at == std::string::npos) return std::nullopt;
      return ImVec2(xs[at] + 3, top + 4);
    };
    for (int i = 0; i + 5 < dl->IdxBuffer.Size; ++i) {
      const ImDrawIdx a = dl->IdxBuffer[i];
      if (dl->IdxBuffer[i + 1] != a + 1 || dl->IdxBuffer[i + 2] != a + 2) continue;
      const ImDrawVert& v0 = dl->VtxBuffer[a];
      auto g = glyphs.find({v0.uv.x, v0.uv.y});
      if (g == glyphs.end()) continue;
      const float pen = v0.pos.x - g->second->X0;
      const float y = v0.pos.y - g->second->Y0;
      const float gap = pen - next_pen;
      const float space = space_of[g->second];
      if (std::isnan(run_y) || std::fabs(y - run_y) > 0.5f || gap < -0.5f || gap > space * 4.5f) {
        if (auto hit = check()) return hit;
        run.clear();
        xs.clear();
        top = v0.pos.y;
      } else {
        for (int n = static_cast<int>(std::lround(gap / space)); n > 0; --n) {
          run.push_back(' ');
          xs.push_back(next_pen);
        }
      }
      const std::size_t before = run.size();
      text::append_utf8(run, static_cast<char32_t>(g->second->Codepoint));
      xs.resize(run.size(), pen);
      (void)before;
      run_y = y;
      next_pen = pen + g->second->AdvanceX;
      i += 5;
    }
    if (auto hit = check()) return hit;
  }
  return std::nullopt;
}

struct RealRun {
  app::testing::ScopedTempHome home{"ask-bubble-home"};
  vt::ScriptServer server;
  std::filesystem::path project;
  std::unique_ptr<engine::Engine> engine;
  settings::Settings settings;

  RealRun() {
    EXPECT_TRUE(app::testing::seed_local_account(home.config(), server.base_url() + "/v1"));
    project = home.path() / "shop";
    std::filesystem::create_directories(project / "build");
    auto created = engine::Engine::create(engine::EngineOptions{});
    EXPECT_TRUE(created);
    engine = std::move(*created);
  }

  // Starts the prompt in the shown chat of `panel`.
  void start(AgentPanel& panel, ui::Context& ctx, const std::string& prompt) {
    const settings::ModelChoices choices =
        settings::load_model_choices(settings::UserFolders::for_user(), engine->notices());
    panel.services.run_services = panel_run_services(*engine, settings);
    panel.services.run_services->route_prompt = {};  // the run goes to the lead: no routing note needed here
    adopt_model_choices(panel.services, choices);
    panel.visible().project_folder = project;
    panel.visible().session_key = "ses-test-1";
    panel.visible().prompts.operator_queue.push_back(
        OperatorQueueEntry{prompt, prompt, {}, {}, std::nullopt, panel.services.next_queue_sequence()});
    ASSERT_TRUE(run_operator_queue(panel.services, panel.shown(), panel.visible(), project, ctx, current_model_id(panel.services), settings::PermissionMode::AcceptEdits));
  }
};

// Waits for the chat's next AskUser (turning it into the pending question,
// as the event drain does) or the run's end; true for a question.
bool wait_for_question(ChatChannel& chat) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (std::chrono::steady_clock::now() < deadline) {
    auto event = chat.events->recv_for(std::chrono::milliseconds(200));
    if (!event) continue;
    if (const auto* ask = std::get_if<agent::ev::AskUser>(&*event)) {
      std::optional<std::size_t> recommended;
      if (ask->recommended) recommended = static_cast<std::size_t>(*ask->recommended);
      chat.run.pending_question = make_pending_question(ask->id, ask->question, ask->options, ask->multi, recommended);
      return true;
    }
    if (std::holds_alternative<agent::ev::End>(*event) || std::holds_alternative<agent::ev::Error>(*event)) return false;
  }
  return false;
}

bool wait_for_end(ChatChannel& chat) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (std::chrono::steady_clock::now() < deadline) {
    auto event = chat.events->recv_for(std::chrono::milliseconds(200));
    if (event && (std::holds_alternative<agent::ev::End>(*event) || std::holds_alternative<agent::ev::Error>(*event))) {
      return std::holds_alternative<agent::ev::End>(*event);
    }
  }
  return false;
}

void bubble_pass(ui::Context& ctx, AgentPanel& panel, const AgentPanel::PassInputs& in) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(560, 760));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::Begin("agent_host", nullptr, ImGuiWindowFlags_NoDecoration);
  ImGui::PopStyleVar();
  (void)panel.ui(ctx, in);
  ImGui::End();
}

std::string tool_result_of(const vt::ScriptServer& server) {
  for (const auto& r : server.requests()) {
    if (r.path() != "/v1/chat/completions") continue;
    const auto body = nlohmann::json::parse(r.body, nullptr, false);
    if (!body.is_object() || !body.contains("messages")) continue;
    for (const auto& m : body["messages"]) {
      if (m.value("role", "") == "tool" && m.contains("content") && m["content"].is_string()) {
        return m["content"].get<std::string>();
      }
    }
  }
  return {};
}

TEST(AskBubbleRealRun, AllowOnceRunsTheCommand) {
  RealRun run;
  vt::ScriptedResponse call = vt::sse_response(tool_call_reply("Bash", {{"command", "rm -rf build"}}));
  call.path = "/v1/chat/completions";
  call.times = 1;
  run.server.add(call);
  vt::ScriptedResponse done = vt::sse_response(text_reply("Removed."));
  done.path = "/v1/chat/completions";
  run.server.add(done);

  HeadlessUi h(560, 760, app::testing::vessarin_fonts());
  AgentPanel panel = AgentPanel::create(h.ctx());
  run.start(panel, h.ctx(), "Clean the build output: run the commands and edit files as needed");
  ASSERT_TRUE(wait_for_question(panel.visible()));
  EXPECT_EQ(panel.visible().run.pending_question->options,
            (std::vector<std::string>{"Deny", "Allow once", "Always allow `rm` in this workspace"}));
  EXPECT_TRUE(panel.visible().run.pending_question->question.starts_with("Approve this command? It deletes files."));

  AgentPanel::PassInputs in;
  in.workspace = run.project;
  const auto pass = [&](ui::Context& ctx) { bubble_pass(ctx, panel, in); };
  for (int i = 0; i < 30; ++i) h.frame(pass);
  const auto allow = drawn_at("Allow once");
  ASSERT_TRUE(allow.has_value());
  h.click(allow->x, allow->y, pass);
  EXPECT_FALSE(panel.visible().run.pending_question.has_value());
  ASSERT_TRUE(wait_for_end(panel.visible()));
  EXPECT_FALSE(std::filesystem::exists(run.project / "build"));
  bool noted = false;
  for (const auto& e : panel.visible().transcript.entries) {
    if (e.text.starts_with("Asked: Approve this command? It deletes files.") &&
        e.text.ends_with("\nYou answered: Allow once")) {
      noted = true;
    }
  }
  EXPECT_TRUE(noted);
  stop_panel_runs(panel.services, panel.open_sessions());
}

TEST(AskBubbleRealRun, DismissTellsTheModel) {
  RealRun run;
  vt::ScriptedResponse call = vt::sse_response(
      tool_call_reply("AskUser", {{"question", "Blue or green buttons?"}, {"options", {"Blue", "Green"}}}));
  call.path = "/v1/chat/completions";
  call.times = 1;
  run.server.add(call);
  vt::ScriptedResponse done = vt::sse_response(text_reply("Keeping blue."));
  done.path = "/v1/chat/completions";
  run.server.add(done);

  HeadlessUi h(560, 760, app::testing::vessarin_fonts());
  AgentPanel panel = AgentPanel::create(h.ctx());
  run.start(panel, h.ctx(), "Restyle the buttons of the shop");
  ASSERT_TRUE(wait_for_question(panel.visible()));
  AgentPanel::PassInputs in;
  in.workspace = run.project;
  const auto pass = [&](ui::Context& ctx) { bubble_pass(ctx, panel, in); };
  for (int i = 0; i < 30; ++i) h.frame(pass);
  const auto dismiss = drawn_at("Dismiss");
  ASSERT_TRUE(dismiss.has_value());
  h.click(dismiss->x, dismiss->y, pass);
  ASSERT_TRUE(wait_for_end(panel.visible()));
  EXPECT_NE(tool_result_of(run.server).find("(the operator dismissed the question without answering)"),
            std::string::npos)
      << tool_result_of(run.server);
  EXPECT_EQ(panel.visible().transcript.entries.back().role, sessions::EntryRole::Note);
  stop_panel_runs(panel.services, panel.open_sessions());
}

TEST(AskBubbleRealRun, ApplyEditOnTheFirstEditApprovesEdits) {
  RealRun run;
  vt::ScriptedResponse call =
      vt::sse_response(tool_call_reply("Write", {{"path", "notes.md"}, {"content", "# Notes\n"}}));
  call.path = "/v1/chat/completions";
  call.times = 1;
  run.server.add(call);
  vt::ScriptedResponse done = vt::sse_response(text_reply("Written."));
  done.path = "/v1/chat/completions";
  run.server.add(done);

  HeadlessUi h(560, 760, app::testing::vessarin_fonts());
  AgentPanel panel = AgentPanel::create(h.ctx());
  run.start(panel, h.ctx(), "Write the notes file for the shop");
  ASSERT_TRUE(wait_for_question(panel.visible()));
  EXPECT_TRUE(panel.visible().run.pending_question->question.starts_with("This is the first file edit of the run."))
      << panel.visible().run.pending_question->question;
  AgentPanel::PassInputs in;
  in.workspace = run.project;
  const auto pass = [&](ui::Context& ctx) { bubble_pass(ctx, panel, in); };
  for (int i = 0; i < 30; ++i) h.frame(pass);
  const auto apply = drawn_at("Apply edit");
  ASSERT_TRUE(apply.has_value());
  h.click(apply->x, apply->y, pass);
  EXPECT_TRUE(panel.visible().run.edits_approved);
  ASSERT_TRUE(wait_for_end(panel.visible()));
  EXPECT_TRUE(std::filesystem::exists(run.project / "notes.md"));
  stop_panel_runs(panel.services, panel.open_sessions());
}

}  // namespace
}  // namespace vessarin::agent_panel
