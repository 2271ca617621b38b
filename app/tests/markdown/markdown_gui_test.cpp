// The markdown renderer in the real window stack under a private Xvfb, drawn
// by vessarin-ui-probe's "markdown" scene: a reply with a heading, a list,
// file and memory chips, a fenced block and a five-column table at 300, 700
// and 1200 points (the table scrolled, stacked); Copy read back with xclip;
// a click on a file chip printing the pending request; an https link running
// a fake xdg-open first on PATH that records its argv, and a file: link
// running nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/probe_fixture.hpp"
#include "util/fs.hpp"

namespace vessarin::app::testing {
namespace {

class MarkdownGui : public ProbeFixture {
 protected:
  stdfs::path write_fixture(const std::string& tag, const nlohmann::json& fixture) {
    const stdfs::path file = home_.path() / (tag + ".json");
    EXPECT_TRUE(fs::write_file_atomic(file, fixture.dump()).ok());
    return file;
  }

  static nlohmann::json section(ProbeProcess& p, const std::string& name) {
    for (const auto& l : p.of_type("section"))
      if (l.json.value("name", "") == name) return l.json.at("rect");
    return nlohmann::json::array();
  }
};

TEST_F(MarkdownGui, ReplyAtThreeWidthsShowsChipsCodeAndTableLayouts) {
  struct Case {
    float width;
    const char* layout;
  };
  for (const Case c : {Case{300, "scrolled"}, Case{700, "stacked"}, Case{1200, "stacked"}}) {
    const std::string tag = "reply-" + std::to_string(static_cast<int>(c.width));
    const stdfs::path fixture = write_fixture(tag, {{"width", c.width}, {"sections", false}});
    const stdfs::path png = artifacts_dir() / (name() + "-" + tag + ".png");
    stdfs::remove(png);
    auto p = probe({"--scene", "markdown", "--fixture", fixture.string(), "--size",
                    std::to_string(static_cast<int>(c.width) + 40) + "x900", "--frames", "4", "--png", png.string()});
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->wait_for_type("screenshot", 30s)) << p->stderr_text();
    EXPECT_TRUE(p->child().wait(15s));
    const auto tables = p->of_type("table");
    ASSERT_EQ(tables.size(), 1u) << probe_lines_text(*p);
    EXPECT_EQ(tables[0].json.value("layout", ""), c.layout) << c.width;
    EXPECT_EQ(tables[0].json.value("columns", 0), 5);
    auto image = Xvfb::load_png(png);
    ASSERT_TRUE(image) << png;
    EXPECT_GT(image->width, 0u);
  }
}

TEST_F(MarkdownGui, AThreeColumnTableThatFitsIsAGrid) {
  const std::string reply =
      "Results:\n\n| Suite | Passed | Notes |\n|---|---:|---|\n| core | 412 | **all** green |\n"
      "| app | 96 | `gui` under Xvfb |\n| bench | 5 | see [numbers](https://example.com/b) |\n";
  const stdfs::path fixture = write_fixture("grid", {{"width", 700}, {"sections", false}, {"reply", reply}});
  const stdfs::path png = artifacts_dir() / (name() + ".png");
  stdfs::remove(png);
  auto p = probe({"--scene", "markdown", "--fixture", fixture.string(), "--size", "740x400", "--frames", "4", "--png",
                  png.string()});
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->wait_for_type("screenshot", 30s)) << p->stderr_text();
  EXPECT_TRUE(p->child().wait(15s));
  const auto tables = p->of_type("table");
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].json.value("layout", ""), "grid");
  EXPECT_TRUE(Xvfb::load_png(png));
}

TEST_F(MarkdownGui, CopyFillsTheClipboardAndAChipClickPrintsTheRequest) {
  REQUIRE_PEER("xclip");
  const stdfs::path fixture = write_fixture("sections", {{"width", 400}});
  auto p = probe({"--scene", "markdown", "--fixture", fixture.string(), "--size", "900x900", "--hold"});
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->wait_for_type("section", 30s)) << p->stderr_text();
  const std::string win = window_of(*p);
  ASSERT_FALSE(win.empty());
  ASSERT_TRUE(xdo_->focus(win));
  const auto chip = section(*p, "chip");
  ASSERT_EQ(chip.size(), 4u) << probe_lines_text(*p);
  ASSERT_TRUE(xdo_->click(win, static_cast<int>(chip[0].get<float>() + 20), static_cast<int>(chip[1].get<float>() + 8)));
  ASSERT_TRUE(p->wait_for_type("pending", 10s)) << probe_lines_text(*p);
  EXPECT_EQ(p->of_type("pending").at(0).json.value("kind", ""), "file");
  EXPECT_EQ(p->of_type("pending").at(0).json.value("value", ""), "src/main.rs");

  const auto code = section(*p, "code");
  ASSERT_EQ(code.size(), 4u);
  // The Copy button sits at the right end of the block's header row.
  ASSERT_TRUE(xdo_->click(win, static_cast<int>(code[2].get<float>() - 30), static_cast<int>(code[1].get<float>() + 14)));
  std::optional<std::string> clip;
  (void)eventually([&] {
    clip = run_on_display(x_->display(), {"xclip", "-o", "-selection", "clipboard"});
    return clip && !clip->empty();
  });
  ASSERT_TRUE(clip);
  EXPECT_EQ(*clip, "first line\nsecond line");
  p->command("close");
  EXPECT_TRUE(p->child().wait(15s));
}

TEST_F(MarkdownGui, OnlyTheHttpsLinkRunsTheSystemOpener) {
  // A fake xdg-open first on PATH records the argv it was started with.
  const stdfs::path bin = home_.path() / "fake-bin";
  stdfs::create_directories(bin);
  const stdfs::path record = home_.path() / "xdg-open.argv";
  const stdfs::path script = bin / "xdg-open";
  {
    std::ofstream out(script);
    out << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" << record.string() << "'\n";
  }
  stdfs::permissions(script, stdfs::perms::owner_all);
  ScopedEnv env;
  env.set("PATH", bin.string() + ":" + std::getenv("PATH"));
  const stdfs::path fixture = write_fixture("links", {{"width", 400}});
  auto p = probe({"--scene", "markdown", "--fixture", fixture.string(), "--size", "900x900", "--hold"});
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->wait_for_type("section", 30s)) << p->stderr_text();
  const std::string win = window_of(*p);
  ASSERT_TRUE(xdo_->focus(win));
  const auto file = section(*p, "file");
  const auto https = section(*p, "https");
  ASSERT_EQ(file.size(), 4u);
  ASSERT_EQ(https.size(), 4u);
  ASSERT_TRUE(xdo_->click(win, static_cast<int>(file[0].get<float>() + 15), static_cast<int>(file[1].get<float>() + 8)));
  ASSERT_TRUE(xdo_->click(win, static_cast<int>(https[0].get<float>() + 20), static_cast<int>(https[1].get<float>() + 8)));
  // The opener's record once it holds a whole line.
  std::string recorded;
  (void)eventually([&] {
    std::ifstream in(record);
    std::stringstream ss;
    ss << in.rdbuf();
    recorded = ss.str();
    return !recorded.empty() && recorded.back() == '\n';
  });
  // Exactly one start, with the target as its only argument.
  EXPECT_EQ(recorded, "https://example.com/guide?a=1&b=2\n");
  p->command("close");
  EXPECT_TRUE(p->child().wait(15s));
}

}  // namespace
}  // namespace vessarin::app::testing
