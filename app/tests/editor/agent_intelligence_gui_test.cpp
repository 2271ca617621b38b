// The agents' editor tools in the real program on a private Xvfb, clangd as
// the C++ language server and the loopback script server as the model: a
// C++ file with an error is opened from the Explorer; once the editor shows
// the error, a run calls Diagnostics and then DocumentSymbols, and the
// requests the model receives after each call carry the error and the
// file's symbols as the window's editor holds them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

#include "main/shell/shell_state.hpp"
#include "main/sidebar/activity_button.hpp"
#include "support/chat_stream.hpp"
#include "support/local_account.hpp"
#include "support/panel_screen.hpp"
#include "support/script_server.hpp"
#include "util/text.hpp"

namespace vessarin::app::testing {
namespace agent_intelligence_gui_test {

namespace vt = ::vessarin::testing;
using namespace std::chrono_literals;

vt::ScriptedResponse tool_call_once(const std::string& id, const std::string& name, const nlohmann::json& args) {
  vt::ScriptedResponse r = vt::sse_response(vt::cc_tool_call_reply(id, name, args));
  r.path = "/v1/chat/completions";
  r.times = 1;
  return r;
}

class AgentIntelligenceScreen : public PanelScreenTest {
 protected:
  stdfs::path proj() const { return home_.path() / "calc"; }

  // Shows the Explorer (its activity item unless it is shown) and clicks the
  // file's row.
  void open_from_explorer(const std::string& file) {
    std::string glyph;
    text::append_utf8(glyph, activity_item_icon(SidebarView::Files));
    const auto bar = watch_.wait_for([&](const ReportedFrame& f) {
      for (const ReportedText& t : f.texts) {
        if (t.text == glyph && t.rect.x1 < kActivityBarWidth) return true;
      }
      return false;
    });
    ASSERT_TRUE(bar) << "no activity bar";
    const auto row_of = [&](const ReportedFrame& f) -> std::optional<ui::Rect> {
      for (const ReportedText& t : f.texts) {
        if (t.text == file && t.rect.x0 > kActivityBarWidth && t.rect.x1 < 420) return t.rect;
      }
      return std::nullopt;
    };
    if (!row_of(*bar)) {
      for (const ReportedText& t : bar->texts) {
        if (t.text == glyph && t.rect.x1 < kActivityBarWidth) {
          click(static_cast<int>((t.rect.x0 + t.rect.x1) / 2), static_cast<int>((t.rect.y0 + t.rect.y1) / 2));
          break;
        }
      }
    }
    std::optional<ui::Rect> row;
    ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) { return (row = row_of(f)).has_value(); }))
        << "the Explorer does not list " << file;
    click(static_cast<int>((row->x0 + row->x1) / 2), static_cast<int>((row->y0 + row->y1) / 2));
  }
};

TEST_F(AgentIntelligenceScreen, ARunReadsTheOpenFilesErrorAndSymbolsFromTheEditor) {
  REQUIRE_PEER("clangd");
  stdfs::create_directories(proj());
  vt::write_text(proj() / "calc.cpp",
                 "int add_numbers(int a, int b) { return a + b; }\n"
                 "struct Totaliser { int sum; };\n"
                 "int main() { return missing_total; }\n");
  ASSERT_NO_FATAL_FAILURE(init_staged_repository(proj()));

  vt::ScriptServer server;
  server.add(tool_call_once("call_diag", "Diagnostics", nlohmann::json::object()));
  server.add(tool_call_once("call_syms", "DocumentSymbols", {{"path", "calc.cpp"}}));
  vt::ScriptedResponse done = vt::sse_response(vt::cc_reply("Done."));
  done.path = "/v1/chat/completions";
  server.add(done);
  ASSERT_TRUE(seed_local_account(config_dir(), server.base_url() + "/v1"));

  ASSERT_NO_FATAL_FAILURE(start(proj()));
  ASSERT_NO_FATAL_FAILURE(wait_ready());
  ASSERT_NO_FATAL_FAILURE(focus_window());
  ASSERT_NO_FATAL_FAILURE(open_from_explorer("calc.cpp"));
  ASSERT_TRUE(wait_for_text("return missing_total;")) << "the file did not open";
  // clangd has published the error: the editor's Problems count shows it.
  ASSERT_TRUE(wait_for_text("1 errors", 90s)) << "no diagnostic from clangd";

  const std::size_t asked_before = server.requests().size();
  ASSERT_NO_FATAL_FAILURE(send_from_composer_until_done("What does the editor report for this project?"));
  ASSERT_TRUE(server.wait_for_requests(asked_before + 3, 60s));
  const std::vector<vt::RecordedRequest> asked = server.requests();
  ASSERT_GE(asked.size(), asked_before + 3);
  const std::string& after_diagnostics = asked[asked_before + 1].body;
  const std::string& after_symbols = asked[asked_before + 2].body;
  // The Diagnostics answer: the undeclared name, on line 3 of the file, an
  // error, the path relative to the project.
  EXPECT_NE(after_diagnostics.find("missing_total"), std::string::npos) << after_diagnostics.substr(0, 4000);
  EXPECT_NE(after_diagnostics.find(R"(\"severity\": \"error\")"), std::string::npos)
      << after_diagnostics.substr(0, 4000);
  EXPECT_NE(after_diagnostics.find(R"(\"file_path\": \"calc.cpp\")"), std::string::npos)
      << after_diagnostics.substr(0, 4000);
  EXPECT_NE(after_diagnostics.find(R"(\"line\": 3)"), std::string::npos) << after_diagnostics.substr(0, 4000);
  EXPECT_EQ(after_diagnostics.find("add_numbers"), std::string::npos);
  // The DocumentSymbols answer: the file's function and struct.
  EXPECT_NE(after_symbols.find("add_numbers"), std::string::npos) << after_symbols.substr(0, 4000);
  EXPECT_NE(after_symbols.find("Totaliser"), std::string::npos) << after_symbols.substr(0, 4000);
  EXPECT_NE(after_symbols.find(R"(\"status\": \"available\")"), std::string::npos) << after_symbols.substr(0, 4000);
}

}  // namespace agent_intelligence_gui_test
}  // namespace vessarin::app::testing
