// The probe's "extension_host" scene hosting a view of a real per-user
// extension folder in the real window stack: an "on-open" fixture list loads
// on the pool and its list shows the rows, the view's buttons run through the host
// (a per-user run-command refused, an open-url handed to the opener, a
// Markdown file to the editor's slot, a PDF to the system opener).
#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/probe_fixture.hpp"

namespace vessarin::app::testing {
namespace {

using namespace std::chrono_literals;

class ExtensionHostProbe : public ProbeFixture {};

TEST_F(ExtensionHostProbe, AViewLoadsItsFixtureAndItsButtonsRunThroughTheHost) {
  const stdfs::path root = home_.path() / "exts";
  vessarin::testing::write_text(root / "demo" / "extension.json", R"({"id":"demo","name":"Demo","views":[{"id":"v","title":"Demo view",
    "blocks":[
      {"type":"list","title":"Rows","source":"mcp.result","refresh":"on-open","mcp":{"server":"fixture","tool":"rows"}},
      {"type":"action","title":"Build","action":{"type":"run-command","command":"make"}},
      {"type":"action","title":"Docs","action":{"type":"open-url","url":"https://example.org/docs"}},
      {"type":"action","title":"Notes","action":{"type":"open-path","path":"notes.md"}},
      {"type":"action","title":"Report","action":{"type":"open-path","path":"REPORT.PDF"}}]}]})");
  vessarin::testing::write_text(root / "demo" / "fixture.json", R"([{"title":"alpha"},{"title":"beta"}])");
  const stdfs::path ws = home_.path() / "ws";
  stdfs::create_directories(ws);
  const nlohmann::json fixture{{"root", root.string()},     {"in_project", false},
                               {"workspace", ws.string()},  {"extension", "demo"},
                               {"view", "v"},               {"run", {"Build", "Docs", "Notes", "Report"}}};
  auto p = probe({"--scene", "extension_host", "--fixture", fixture_file(fixture, "ext").string(), "--hold"});
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->wait_for(
      [](const std::vector<ProbeProcess::Line>& lines) {
        for (const auto& l : lines) {
          if (l.json.value("type", "") == "entry" && l.json["rows"].size() == 2) return true;
        }
        return false;
      },
      30s))
      << probe_lines_text(*p) << p->stderr_text();
  // The loaded rows are drawn by the view's list, under its counted heading.
  const auto drawn = p->frames().wait_for(shows("Rows  \u00B7  2"), 30s);
  ASSERT_TRUE(drawn) << p->stderr_text();
  EXPECT_NE(drawn->all_text().find("alpha"), std::string::npos) << drawn->all_text();
  const auto entries = p->of_type("entry");
  EXPECT_EQ(entries.back().json["rows"], nlohmann::json({"alpha", "beta"}));
  EXPECT_EQ(entries.back().json["key"], "list:Rows:fixture:rows");
  const auto notices = p->of_type("notice");
  ASSERT_FALSE(notices.empty()) << probe_lines_text(*p);
  EXPECT_EQ(notices[0].json["text"], "Run command is only allowed from project extensions (.vessarin/extensions).");
  ASSERT_EQ(p->of_type("open_link").size(), 1u);
  EXPECT_EQ(p->of_type("open_link")[0].json["url"], "https://example.org/docs");
  ASSERT_EQ(p->of_type("open_path").size(), 1u);
  EXPECT_EQ(p->of_type("open_path")[0].json["path"], (ws / "REPORT.PDF").string());
  ASSERT_EQ(p->of_type("command").size(), 1u);
  EXPECT_EQ(p->of_type("command")[0].json["path"], (ws / "notes.md").string());
}

}  // namespace
}  // namespace vessarin::app::testing
