// The editor in the probe's real window ("editor" scene) under a private
// Xvfb: the strip as drawn (the active tab's underline, the slanted name of
// the casual tab, the pin), a double click that keeps a tab, the notice of a
// picture too large to show, Reload after the file changed outside, and
// Open handing the file to the system opener found first on the PATH; the
// text view ("editor_view" scene): a long file scrolled to its end, clicked
// (the gutter number read off the picture) and dragged, and a Markdown
// paragraph wrapped into rows with a drag along one of them; typing a Rust
// function with Enter between its braces and a line comment toggled twice,
// and an input method's composition (painted at the caret, not in the text)
// and commit; the find bar opened with Ctrl+F, a word typed into it, F3
// stepping to the third match, and a replace-all through the bar's field and
// button.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/peers.hpp"
#include "support/probe_fixture.hpp"
#include "support/wait.hpp"
#include "ui/image.hpp"

namespace vessarin::app::testing {
namespace editor_gui_test {

using namespace std::chrono_literals;

class EditorGui : public ProbeFixture {
 protected:
  void SetUp() override {
    ProbeFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    stdfs::create_directories(folder());
  }
  stdfs::path folder() const { return home_.path() / "project"; }

  void write(const std::string& name, const std::string& text) {
    ASSERT_TRUE(fs::write_file_atomic(folder() / name, text).ok());
  }
  void picture(const std::string& name, Rgb colour, int width = 64, int height = 48) {
    ui::RgbaImage img;
    img.width = width;
    img.height = height;
    for (int i = 0; i < width * height; ++i) {
      img.pixels.insert(img.pixels.end(), {static_cast<std::uint8_t>(colour.r), static_cast<std::uint8_t>(colour.g),
                                           static_cast<std::uint8_t>(colour.b), 255});
    }
    ASSERT_TRUE(ui::write_image_file(folder() / name, img).ok());
  }
  // The scene over the project folder opening `files` in order.
  std::unique_ptr<ProbeProcess> start(const nlohmann::json& files, const std::string& tag,
                                      const std::map<std::string, std::string>& env = {}) {
    const nlohmann::json fixture{{"folder", folder().string()}, {"files", files}};
    return probe({"--scene", "editor", "--fixture", fixture_file(fixture, tag).string(), "--size", "800x420", "--hold"},
                 env);
  }

  // The text view ("editor_view" scene) over `name` in the folder, once it
  // drew, with a click in its body that gives it the keyboard.
  struct ViewProbe {
    std::unique_ptr<ProbeProcess> p;
    std::string win;
  };
  void open_view(const std::string& name, const std::string& tag, ViewProbe& v, bool light = false) {
    const nlohmann::json fixture{{"file", (folder() / name).string()}, {"light", light}};
    v.p = probe({"--scene", "editor_view", "--fixture", fixture_file(fixture, tag).string(), "--size", "800x420",
                 "--hold"});
    ASSERT_NE(v.p, nullptr);
    const auto first = wait_line(*v.p, "view", [](const nlohmann::json& l) { return l.value("line_height", 0.0) > 0; });
    ASSERT_TRUE(first) << v.p->stderr_text() << probe_lines_text(*v.p);
    v.win = window_of(*v.p);
    ASSERT_FALSE(v.win.empty());
    const auto [cx, cy] = centre((*first)["body"]);
    ASSERT_TRUE(xdo_->click(v.win, cx, cy));
  }

  // The last line of `type` for which `pred` holds, waiting for it.
  static std::optional<nlohmann::json> wait_line(ProbeProcess& p, const std::string& type,
                                                 const std::function<bool(const nlohmann::json&)>& pred,
                                                 std::size_t after = 0) {
    std::optional<nlohmann::json> found;
    (void)p.wait_for(
        [&](const std::vector<ProbeProcess::Line>& ls) {
          std::size_t seen = 0;
          for (const auto& l : ls) {
            if (l.json.value("type", "") != type) continue;
            if (seen++ < after) continue;
            if (pred(l.json)) found = l.json;
          }
          return found.has_value();
        },
        60s);
    return found;
  }
  static nlohmann::json p_view(ProbeProcess& p) { return p.of_type("view").back().json; }
  static std::size_t count_of(ProbeProcess& p, const std::string& type) { return p.of_type(type).size(); }
  static bool shown(const nlohmann::json& image) { return image.value("state", "") == "shown"; }

  static ui::Rect rect_of(const nlohmann::json& r) {
    return ui::Rect{r[0].get<float>(), r[1].get<float>(), r[2].get<float>(), r[3].get<float>()};
  }
  static std::pair<int, int> centre(const nlohmann::json& r) {
    const ui::Rect c = rect_of(r);
    return {static_cast<int>((c.x0 + c.x1) / 2), static_cast<int>((c.y0 + c.y1) / 2)};
  }
  // Waits until a grab of the window shows `colour` over most of `area`.
  bool grabs_colour(const std::string& win, const ui::Rect& area, Rgb colour, const std::string& tag) {
    int n = 0;
    return vessarin::testing::wait_until([&] {
      const auto img = grab_window(x_->display(), win, name() + "-" + tag + "-" + std::to_string(n++ % 2) + ".png");
      if (!img) return false;
      return share_of_colour(*img, static_cast<int>(area.x0) + 2, static_cast<int>(area.y0) + 2,
                             static_cast<int>(area.x1) - 2, static_cast<int>(area.y1) - 2, colour, 8) > 0.9;
    });
  }
};

Rgb parse_hex(const std::string& hex) {
  unsigned r = 0, g = 0, b = 0;
  (void)std::sscanf(hex.c_str(), "#%02x%02x%02x", &r, &g, &b);
  return Rgb{static_cast<int>(r), static_cast<int>(g), static_cast<int>(b)};
}

TEST_F(EditorGui, TheStripShowsTheActiveTabThePreviewAndThePinAndADoubleClickKeeps) {
  write("notes.txt", "hello\nworld\n");
  write("README.MD", "# Title\n");
  write("doc.pdf", "%PDF-1.4\n");
  picture("pic.png", Rgb{200, 30, 30});
  auto p = start(nlohmann::json::array({{{"name", "notes.txt"}, {"pin", true}},
                                        {{"name", "README.MD"}, {"keep", true}},
                                        {{"name", "doc.pdf"}, {"keep", true}},
                                        {{"name", "pic.png"}}}),
                 "strip");
  ASSERT_NE(p, nullptr);
  const auto image = wait_line(*p, "image", shown);
  ASSERT_TRUE(image) << p->stderr_text() << probe_lines_text(*p);
  const auto tabs = p->of_type("tabs").back().json;
  ASSERT_EQ(tabs["tabs"].size(), 4u) << tabs.dump();
  EXPECT_EQ(tabs["active"], 3);
  EXPECT_TRUE(tabs["tabs"][3]["preview"].get<bool>());
  EXPECT_TRUE(tabs["tabs"][0]["pinned"].get<bool>());
  const std::string win = window_of(*p);
  ASSERT_FALSE(win.empty());

  // Only the casual tab's name is slanted.
  const auto drawn = p->frames().wait_for(shows("pic.png"));
  ASSERT_TRUE(drawn);
  bool preview_slanted = false, others_upright = true;
  for (const ReportedText& t : drawn->texts) {
    if (t.text.find("pic.png") != std::string::npos && t.rect.y1 < 80) preview_slanted = t.slanted;
    if (t.text.find("notes.txt") != std::string::npos || t.text.find("README.MD") != std::string::npos) {
      others_upright = others_upright && !t.slanted;
    }
  }
  EXPECT_TRUE(preview_slanted);
  EXPECT_TRUE(others_upright);

  const auto grab = grab_window(x_->display(), win, name() + "-strip.png");
  ASSERT_TRUE(grab);
  // The active tab is underlined in the highlight colour; the others are not.
  const Rgb highlight = parse_hex(tabs["highlight"].get<std::string>());
  const auto underlined = [&](const nlohmann::json& rect) {
    const ui::Rect r = rect_of(rect);
    for (int y = static_cast<int>(r.y1) - 4; y <= static_cast<int>(r.y1) + 1; ++y) {
      if (share_of_colour(*grab, static_cast<int>(r.x0) + 4, y, static_cast<int>(r.x1) - 4, y + 1, highlight, 40) >
          0.8) {
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(underlined(tabs["tabs"][3]["rect"]));
  EXPECT_FALSE(underlined(tabs["tabs"][1]["rect"]));
  // The pin glyph in amber before the pinned tab's name.
  const ui::Rect pinned = rect_of(tabs["tabs"][0]["rect"]);
  int amber = 0;
  for (int y = static_cast<int>(pinned.y0); y < static_cast<int>(pinned.y1); ++y) {
    for (int x = static_cast<int>(pinned.x0); x < static_cast<int>(pinned.x0) + 28; ++x) {
      const Rgb c = pixel(*grab, x, y);
      // A thin glyph smoothed into the background: amber in hue, not in full.
      if (c.r > 140 && c.r > c.g + 25 && c.g > c.b + 15) ++amber;
    }
  }
  EXPECT_GT(amber, 5) << "no pin glyph in the pinned tab";

  // A double click on the casual tab keeps it.
  const auto [x, y] = centre(tabs["tabs"][3]["rect"]);
  ASSERT_TRUE(xdo_->pointer_to(win, x, y));
  const std::uint64_t before = p->frames().input();
  ASSERT_TRUE(xdo_->run({"click", "--repeat", "2", "--delay", "80", "1"}));
  ASSERT_TRUE(p->frames().wait_for_input_past(before + 3));
  const auto kept = wait_line(*p, "tabs", [](const nlohmann::json& l) {
    return l["tabs"].size() == 4 && !l["tabs"][3]["preview"].get<bool>();
  });
  EXPECT_TRUE(kept) << probe_lines_text(*p);
  p->command("close");
  EXPECT_TRUE(p->child().wait(15s));
}

TEST_F(EditorGui, APictureOfOneByteOverSixtyFourMegabytesShowsTheNotice) {
  picture("huge.png", Rgb{10, 200, 10});
  // The size alone decides: the bytes past the picture are never read.
  stdfs::resize_file(folder() / "huge.png", 64ull * 1024 * 1024 + 1);
  auto p = start(nlohmann::json::array({{{"name", "huge.png"}}}), "huge");
  ASSERT_NE(p, nullptr);
  const auto notice = p->frames().wait_for(shows("This image is 64.00 MB \u2014 too large to preview."));
  EXPECT_TRUE(notice) << p->stderr_text();
  const auto image = wait_line(*p, "image", [](const nlohmann::json& l) { return !l["reload"].is_null(); });
  ASSERT_TRUE(image);
  EXPECT_TRUE(image->at("picture").is_null()) << image->dump();
  p->command("close");
  EXPECT_TRUE(p->child().wait(15s));
}

TEST_F(EditorGui, ReloadShowsTheNewPixelsAndOpenRunsTheSystemOpener) {
  picture("pic.png", Rgb{200, 30, 30});
  // A stand-in opener first on the PATH writes down what it was given.
  const stdfs::path bin = home_.path() / "bin";
  const stdfs::path argv_file = home_.path() / "opener-argv.txt";
  stdfs::create_directories(bin);
  ASSERT_TRUE(fs::write_file_atomic(bin / "xdg-open",
                                    "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + argv_file.string() + ".part'\nmv '" +
                                        argv_file.string() + ".part' '" + argv_file.string() + "'\n")
                  .ok());
  stdfs::permissions(bin / "xdg-open", stdfs::perms::owner_all);
  const char* path_now = std::getenv("PATH");
  auto p = start(nlohmann::json::array({{{"name", "pic.png"}}}), "reload",
                 {{"PATH", bin.string() + ":" + (path_now ? path_now : "/usr/bin:/bin")}});
  ASSERT_NE(p, nullptr);
  const auto first = wait_line(*p, "image", shown);
  ASSERT_TRUE(first) << p->stderr_text() << probe_lines_text(*p);
  const std::string win = window_of(*p);
  ASSERT_FALSE(win.empty());
  EXPECT_TRUE(grabs_colour(win, rect_of(first->at("picture")), Rgb{200, 30, 30}, "red"));

  // Changed outside the editor: Reload drops the cached picture and shows the new one.
  picture("pic.png", Rgb{30, 30, 200});
  const std::size_t lines_before = count_of(*p, "image");
  const auto [rx, ry] = centre(first->at("reload"));
  ASSERT_TRUE(xdo_->click(win, rx, ry));
  const auto again = wait_line(*p, "image", shown, lines_before);
  ASSERT_TRUE(again) << probe_lines_text(*p);
  EXPECT_TRUE(grabs_colour(win, rect_of(again->at("picture")), Rgb{30, 30, 200}, "blue"));

  const auto [ox, oy] = centre(again->at("open"));
  ASSERT_TRUE(xdo_->click(win, ox, oy));
  ASSERT_TRUE(vessarin::testing::wait_for_file(argv_file));
  EXPECT_EQ(vessarin::testing::read_text(argv_file), (folder() / "pic.png").string() + "\n");
  p->command("close");
  EXPECT_TRUE(p->child().wait(15s));
}

TEST_F(EditorGui, ALongFileScrollsToItsEndAndClicksAndDragsSelect) {
  REQUIRE_PEER("tesseract");
  std::string text;
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < 100000; ++i) {
    starts.push_back(text.size());
    text += "word" + std::to_string(i) + " next" + (i + 1 < 100000 ? "\n" : "");
  }
  write("long.txt", text);
  const nlohmann::json fixture{{"file", (folder() / "long.txt").string()}};
  auto p = probe({"--scene", "editor_view", "--fixture", fixture_file(fixture, "long").string(), "--size", "800x420",
                  "--hold"});
  ASSERT_NE(p, nullptr);
  const auto first = wait_line(*p, "view", [](const nlohmann::json& l) { return l.value("line_height", 0.0) > 0; });
  ASSERT_TRUE(first) << p->stderr_text() << probe_lines_text(*p);
  const std::string win = window_of(*p);
  ASSERT_FALSE(win.empty());
  // The vertical bar's thumb, dragged to the bottom of the text area.
  const ui::Rect body = rect_of((*first)["body"]);
  const int bar_x = static_cast<int>(body.x1) - 6;
  ASSERT_TRUE(xdo_->drag(win, bar_x, static_cast<int>(body.y0) + 6, 0, static_cast<int>(body.height()) + 40, 8));
  const auto at_end = wait_line(*p, "view", [](const nlohmann::json& l) { return l["end"] == 100000; });
  ASSERT_TRUE(at_end) << probe_lines_text(*p);
  const auto row_y = [&](const nlohmann::json& v, std::size_t line) {
    return static_cast<int>(v["top"].get<float>() +
                            (static_cast<float>(line) - v["first"].get<float>()) * v["line_height"].get<float>() +
                            v["line_height"].get<float>() / 2);
  };
  const auto col_x = [&](const nlohmann::json& v, std::size_t column) {
    return static_cast<int>(v["left"].get<float>() + static_cast<float>(column) * v["advance"].get<float>() + 1);
  };
  // A click on the row numbered 99999 puts the caret on that line.
  const std::size_t line = 99998;
  ASSERT_TRUE(xdo_->click(win, col_x(*at_end, 2), row_y(*at_end, line)));
  const auto caret = wait_line(*p, "selection", [&](const nlohmann::json& l) {
    return l["selections"].size() == 1 && l["selections"][0][1] == starts[line] + 2;
  });
  EXPECT_TRUE(caret) << probe_lines_text(*p);
  const auto clicked = p->frames().wait_for(shows("99999"));
  ASSERT_TRUE(clicked);
  // The picture itself shows the number in the gutter of the clicked row.
  // (The row's run is the gutter number and the line's text; its first
  // word is the number.)
  const ReportedText* number = nullptr;
  for (const ReportedText& t : clicked->texts) {
    if (t.text.rfind("99999 ", 0) == 0 && !t.words.empty()) number = &t;
  }
  ASSERT_NE(number, nullptr) << clicked->all_text();
  const auto [digits_x0, digits_x1] = number->words.front();
  EXPECT_LE(number->rect.y0, row_y(*at_end, line));
  EXPECT_GE(number->rect.y1, row_y(*at_end, line));
  std::string read;
  EXPECT_TRUE(vessarin::testing::wait_until([&] {
    const auto shot = grab_window(x_->display(), win, name() + "-gutter.png");
    if (!shot) return false;
    const int x0 = static_cast<int>(digits_x0) - 8;
    const int y0 = static_cast<int>(number->rect.y0) - 6;
    read = read_text(*shot, x0, y0, static_cast<int>(digits_x1 - digits_x0) + 11,
                     static_cast<int>(number->rect.height()) + 12, name() + "-gutter")
               .value_or("");
    return read.find("99999") != std::string::npos;
  })) << "tesseract read \"" << read << "\"";
  // A drag from the start of the first word to the start of the second
  // selects the first word and the space.
  // On a line far enough from the click that the press does not end a
  // double click.
  const auto v = p->of_type("view").back().json;
  const std::size_t other = line - 12;
  const int y = row_y(v, other);
  const std::size_t second = std::string("word99986 ").size();
  // Two steps of whole points, ending just inside the second word's first
  // character (its nearer edge is its start).
  const int x0 = col_x(v, 0);
  const int dx = (col_x(v, second) + 2 - x0) / 2 * 2;
  ASSERT_TRUE(xdo_->drag(win, x0, y, dx, 0, 2));
  // The drag has been handled up to its release.
  const auto dragged = p->of_type("selection").back().json["selections"];
  EXPECT_EQ(dragged, nlohmann::json::array({{starts[other], starts[other] + second}})) << probe_lines_text(*p);
  p->command("close");
  EXPECT_TRUE(p->child().wait(15s));
}

TEST_F(EditorGui, TypedTextEnterAndCommentsAndAnInputMethodReachTheDocument) {
  REQUIRE_PEER("tesseract");
  write("main.rs", "");
  ViewProbe view;
  ASSERT_NO_FATAL_FAILURE(open_view("main.rs", "typing", view));
  auto& p = view.p;
  const std::string& win = view.win;
  const auto last_text = [&] {
    const auto lines = p->of_type("text");
    return lines.empty() ? std::string() : lines.back().json.value("text", std::string());
  };
  const auto wait_text = [&](const std::string& want) {
    return wait_line(*p, "text", [&](const nlohmann::json& l) { return l.value("text", "") == want; }).has_value();
  };
  // The brackets pair as they are typed; ")" steps over its partner.
  ASSERT_TRUE(xdo_->type("fn main() {"));
  ASSERT_TRUE(wait_text("fn main() {}")) << last_text();
  ASSERT_TRUE(xdo_->key("Return"));
  ASSERT_TRUE(wait_text("fn main() {\n    \n}")) << last_text();
  ASSERT_TRUE(xdo_->type("let x = 1;"));
  const std::string body = "fn main() {\n    let x = 1;\n}";
  ASSERT_TRUE(wait_text(body)) << last_text();
  ASSERT_TRUE(xdo_->chord("ctrl", "slash"));
  ASSERT_TRUE(wait_text("fn main() {\n    // let x = 1;\n}")) << last_text();
  ASSERT_TRUE(xdo_->chord("ctrl", "slash"));
  ASSERT_TRUE(wait_text(body)) << last_text();
  EXPECT_EQ(last_text(), body);

  // A composition is painted at the caret and leaves the text alone.
  // The toggle selected line 1; End leaves a caret at its end.
  ASSERT_TRUE(xdo_->key("End"));
  const std::size_t head = body.find(";") + 1;
  ASSERT_TRUE(wait_line(*p, "selection", [&](const nlohmann::json& l) {
    return l["selections"] == nlohmann::json::array({{head, head}});
  })) << probe_lines_text(*p);
  const auto v = p->of_type("view").back().json;
  const std::size_t caret_line = 1;
  const std::size_t caret_column = std::string("    let x = 1;").size();
  p->command("preedit hello 2");
  const auto composed = wait_line(*p, "text", [](const nlohmann::json& l) { return l.value("preedit", "") == "hello"; });
  ASSERT_TRUE(composed) << probe_lines_text(*p);
  EXPECT_EQ((*composed)["text"], body);
  const float lh = v["line_height"].get<float>();
  const int row_top = static_cast<int>(v["top"].get<float>() + (static_cast<float>(caret_line) - v["first"].get<float>()) * lh);
  const ui::Rect area = rect_of(v["body"]);
  std::string read;
  EXPECT_TRUE(vessarin::testing::wait_until([&] {
    const auto shot = grab_window(x_->display(), win, name() + "-preedit.png");
    if (!shot) return false;
    const int caret_x =
        static_cast<int>(v["left"].get<float>() + static_cast<float>(caret_column) * v["advance"].get<float>());
    read = read_text(*shot, caret_x - 2, row_top - 4, std::min(160, static_cast<int>(area.x1) - caret_x),
                     static_cast<int>(lh) + 8, name() + "-preedit")
               .value_or("");
    return read.find("hello") != std::string::npos;
  })) << "tesseract read \"" << read << "\" (caret " << head << ")";
  // Its commit is inserted once, at the caret.
  p->command("commit done");
  ASSERT_TRUE(wait_text("fn main() {\n    let x = 1;done\n}")) << last_text();
  EXPECT_TRUE(p->of_type("text").back().json.value("preedit", "x").empty());
  p->command("close");
  EXPECT_TRUE(p->child().wait(15s));
}

// One X server per brightness: a second window on a server that already
// had one focused can be handed a typed key twice under load.
class EditorGuiBrightness : public EditorGui, public ::testing::WithParamInterface<bool> {};

TEST_P(EditorGuiBrightness, ATypedRustKeywordTakesItsColour) {
  write("main.rs", "// a comment\n");
  const bool light = GetParam();
  const Rgb keyword = light ? Rgb{0x00, 0x00, 0xFF} : Rgb{0x56, 0x9C, 0xD6};
  ViewProbe view;
  ASSERT_NO_FATAL_FAILURE(open_view("main.rs", light ? "keyword-light" : "keyword-dark", view, light));
  auto& p = view.p;
  ASSERT_TRUE(xdo_->chord("ctrl", "End"));
  ASSERT_TRUE(xdo_->type("fn"));
  ASSERT_TRUE(wait_line(*p, "text", [](const nlohmann::json& l) { return l.value("text", "") == "// a comment\nfn"; }))
      << probe_lines_text(*p);
  const auto v = p->of_type("view").back().json;
  const float lh = v["line_height"].get<float>();
  const float adv = v["advance"].get<float>();
  const int x0 = static_cast<int>(v["left"].get<float>());
  const int y0 = static_cast<int>(v["top"].get<float>() + (1 - v["first"].get<float>()) * lh);
  // The two letters of line 1 show the keyword colour once the worker's
  // lines arrive.
  double share = 0;
  EXPECT_TRUE(vessarin::testing::wait_until([&] {
    const std::string png = std::string("EditorGui-keyword-") + (light ? "light" : "dark") + ".png";
    const auto shot = grab_window(x_->display(), view.win, png);
    if (!shot) return false;
    share = share_of_colour(*shot, x0, y0, x0 + static_cast<int>(2 * adv), y0 + static_cast<int>(lh), keyword, 24);
    return share > 0.04;
  })) << "share " << share;
  p->command("close");
  EXPECT_TRUE(p->child().wait(15s));
}

INSTANTIATE_TEST_SUITE_P(Themes, EditorGuiBrightness, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Light" : "Dark"; });

TEST_F(EditorGui, ATallFileHasAMinimapWhoseBottomBringsTheLastLineAndAShortOneHasNone) {
  std::string tall;
  for (int i = 0; i < 400; ++i) tall += "    let value_" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
  write("tall.rs", tall);
  write("short.rs", "fn a() {}\n");
  {
    ViewProbe view;
    ASSERT_NO_FATAL_FAILURE(open_view("tall.rs", "minimap-tall", view));
    const auto v = p_view(*view.p);
    ASSERT_TRUE(v.value("minimap", false)) << v.dump();
    const ui::Rect body = rect_of(v["body"]);
    const std::size_t lines = v["lines"].get<std::size_t>();
    // The strip is drawn: its bars differ from the text area's background.
    const auto shot = grab_window(x_->display(), view.win, name() + "-minimap.png");
    ASSERT_TRUE(shot);
    const int strip_x = static_cast<int>(body.x1) - 36;
    const Rgb strip = pixel(*shot, static_cast<int>(body.x1) - 2, static_cast<int>(body.y1) - 40);
    const Rgb text_bg = pixel(*shot, strip_x - 100, static_cast<int>(body.y1) - 40);
    EXPECT_FALSE(strip.r == text_bg.r && strip.g == text_bg.g && strip.b == text_bg.b);
    ASSERT_TRUE(xdo_->click(view.win, strip_x, static_cast<int>(body.y1) - 2));
    const auto at_end = wait_line(*view.p, "view", [&](const nlohmann::json& l) {
      return l.value("end", std::size_t{0}) == lines;
    });
    EXPECT_TRUE(at_end) << probe_lines_text(*view.p);
    view.p->command("close");
    EXPECT_TRUE(view.p->child().wait(15s));
  }
  {
    ViewProbe view;
    ASSERT_NO_FATAL_FAILURE(open_view("short.rs", "minimap-short", view));
    EXPECT_FALSE(p_view(*view.p).value("minimap", true));
    view.p->command("close");
    EXPECT_TRUE(view.p->child().wait(15s));
  }
}

// The screen box of `label` in a frame's texts: a whole run, or its words
// inside a longer run (a row's items share one run).
std::optional<ui::Rect> gui_label_rect(const ReportedFrame& f, const std::string& label) {
  std::vector<std::string> wanted;
  std::istringstream in(label);
  for (std::string w; in >> w;) wanted.push_back(w);
  for (const ReportedText& t : f.texts) {
    if (t.text == label) return t.rect;
    std::vector<std::string> words;
    std::istringstream run(t.text);
    for (std::string w; run >> w;) words.push_back(w);
    if (wanted.empty() || words.size() != t.words.size()) continue;
    for (std::size_t i = 0; i + wanted.size() <= words.size(); ++i) {
      if (!std::equal(wanted.begin(), wanted.end(), words.begin() + static_cast<std::ptrdiff_t>(i))) continue;
      return ui::Rect{t.words[i].first, t.rect.y0, t.words[i + wanted.size() - 1].second, t.rect.y1};
    }
  }
  return std::nullopt;
}

TEST_F(EditorGui, TheFindBarFindsStepsWithF3AndReplacesAll) {
  write("words.txt", "alpha beta alpha gamma alpha\n");
  ViewProbe view;
  ASSERT_NO_FATAL_FAILURE(open_view("words.txt", "find", view));
  auto& p = view.p;
  const std::string& win = view.win;
  ASSERT_TRUE(xdo_->chord("ctrl", "f"));
  ASSERT_TRUE(p->frames().wait_for(shows("Replace all"))) << probe_lines_text(*p);
  ASSERT_TRUE(xdo_->type("alpha"));
  ASSERT_TRUE(p->frames().wait_for(shows("1/3"))) << probe_lines_text(*p);
  ASSERT_TRUE(xdo_->key("F3"));
  ASSERT_TRUE(p->frames().wait_for(shows("2/3")));
  ASSERT_TRUE(xdo_->key("F3"));
  EXPECT_TRUE(wait_line(*p, "selection", [](const nlohmann::json& l) {
    return l["selections"] == nlohmann::json::array({{23, 28}});
  })) << probe_lines_text(*p);

  // The replacement typed into its field, then Replace all.
  const auto bar = p->frames().wait_for(shows("Replace with"));
  ASSERT_TRUE(bar);
  const auto field = gui_label_rect(*bar, "Replace with");
  ASSERT_TRUE(field);
  ASSERT_TRUE(xdo_->click(win, static_cast<int>(field->x0) + 4, static_cast<int>((field->y0 + field->y1) / 2)));
  ASSERT_TRUE(xdo_->type("omega"));
  const auto typed = p->frames().wait_for(shows("omega"));
  ASSERT_TRUE(typed);
  const auto button = gui_label_rect(*typed, "Replace all");
  ASSERT_TRUE(button);
  ASSERT_TRUE(xdo_->click(win, static_cast<int>((button->x0 + button->x1) / 2),
                          static_cast<int>((button->y0 + button->y1) / 2)));
  EXPECT_TRUE(wait_line(*p, "text", [](const nlohmann::json& l) {
    return l.value("text", "") == "omega beta omega gamma omega\n";
  })) << probe_lines_text(*p);

  // Escape while the query is being edited closes the bar and keeps what
  // was typed: Ctrl+F shows it again.
  const auto again = p->frames().wait_for(shows("0/0"));
  ASSERT_TRUE(again);
  const auto query = gui_label_rect(*again, "alpha");
  ASSERT_TRUE(query);
  ASSERT_TRUE(xdo_->click(win, static_cast<int>(query->x1) + 2, static_cast<int>((query->y0 + query->y1) / 2)));
  ASSERT_TRUE(xdo_->type("z"));
  ASSERT_TRUE(p->frames().wait_for(shows("alphaz")));
  ASSERT_TRUE(xdo_->key("Escape"));
  ASSERT_TRUE(p->frames().wait_for([](const ReportedFrame& f) { return f.all_text().find("Replace all") == std::string::npos; }));
  ASSERT_TRUE(xdo_->chord("ctrl", "f"));
  EXPECT_TRUE(p->frames().wait_for(shows("alphaz"))) << p->frames().last()->all_text();
  p->command("close");
  EXPECT_TRUE(p->child().wait(15s));
}

TEST_F(EditorGui, AMarkdownParagraphWrapsAndADragOnAWrappedRowSelectsBetweenTwoWords) {
  std::string paragraph;
  for (int i = 0; i < 120; ++i) paragraph += (i ? " alpha" : "alpha") + std::to_string(i);
  write("notes.md", "# Notes\n" + paragraph + "\nafter\n");
  const nlohmann::json fixture{{"file", (folder() / "notes.md").string()}};
  auto p = probe({"--scene", "editor_view", "--fixture", fixture_file(fixture, "md").string(), "--size", "800x420",
                  "--hold"});
  ASSERT_NE(p, nullptr);
  const auto drawn = p->frames().wait_for(shows("after"));
  ASSERT_TRUE(drawn) << p->stderr_text() << probe_lines_text(*p);
  const std::string win = window_of(*p);
  ASSERT_FALSE(win.empty());
  // A row of the paragraph past its first (no line number in its run),
  // its words named the way the report cut them.
  const ReportedText* row = nullptr;
  std::vector<std::string> names;
  float first_top = 1e9f;
  float after_top = -1;
  for (const ReportedText& t : drawn->texts) {
    if (t.text.find("alpha0 ") != std::string::npos) first_top = t.rect.y0;
    if (t.text.find("after") != std::string::npos) after_top = t.rect.y0;
    std::vector<std::string> words;
    std::istringstream in(t.text);
    for (std::string w; in >> w;) words.push_back(w);
    if (row == nullptr && words.size() >= 4 && words.size() == t.words.size() && words[0].rfind("alpha", 0) == 0 &&
        words[0] != "alpha0") {
      row = &t;
      names = words;
    }
  }
  ASSERT_NE(row, nullptr) << drawn->all_text();
  // Wrapped: the paragraph's rows stand between its first row and the next line.
  EXPECT_GT(row->rect.y0, first_top);
  EXPECT_GT(after_top, row->rect.y0);
  const std::string text = "# Notes\n" + paragraph;
  const auto start_of = [&](const std::string& word) { return text.find(" " + word + " ") + 1; };
  const int y = static_cast<int>((row->rect.y0 + row->rect.y1) / 2);
  const int x0 = static_cast<int>(row->words[1].first) + 1;
  const int dx = (static_cast<int>(row->words[3].first) + 1 - x0) / 2 * 2;
  ASSERT_TRUE(xdo_->drag(win, x0, y, dx, 0, 2));
  const auto dragged = p->of_type("selection").back().json["selections"];
  EXPECT_EQ(dragged, nlohmann::json::array({{start_of(names[1]), start_of(names[3])}})) << probe_lines_text(*p);
  p->command("close");
  EXPECT_TRUE(p->child().wait(15s));
}

TEST_F(EditorGui, TheEyeOpensThePreviewWhichScrollsToTheEndAndFollowsTheFileOnDisk) {
  std::string text;
  for (int i = 0; i < 3000; ++i) {
    if (i % 60 == 0) text += "## Heading " + std::to_string(i) + "\n";
    else text += "Line " + std::to_string(i) + " of the plan.\n";
  }
  write("plan.md", text + "## Final heading\n\nThe end.\n");
  auto p = start(nlohmann::json::array({{{"name", "plan.md"}, {"keep", true}}}), "preview", {});
  ASSERT_NE(p, nullptr);
  const auto tabs = wait_line(*p, "tabs", [](const nlohmann::json& l) { return l["tabs"].size() == 1; });
  ASSERT_TRUE(tabs) << p->stderr_text() << probe_lines_text(*p);
  const std::string win = window_of(*p);
  ASSERT_FALSE(win.empty());
  // The eye sits left of the close glyph: the frame's 10-point margin, the
  // 16-point glyph, a 5-point gap and the eye's 18-point box.
  const ui::Rect tab = rect_of((*tabs)["tabs"][0]["rect"]);
  ASSERT_TRUE(xdo_->click(win, static_cast<int>(tab.x1) - 40, static_cast<int>((tab.y0 + tab.y1) / 2)));
  const auto opened = wait_line(*p, "preview", [](const nlohmann::json& l) {
    return l.value("open", false) && l.value("scroll_max_y", 0.0) > 1000;
  });
  ASSERT_TRUE(opened) << probe_lines_text(*p);
  EXPECT_EQ((*opened)["shown"], "plan.md");
  EXPECT_TRUE(p->frames().wait_for(shows("Heading 0")));
  // The scroll bar dragged to the bottom until the measured heights settle at the end.
  const ui::Rect scroll = rect_of((*opened)["scroll"]);
  const int bar_x = static_cast<int>(scroll.x1) - 5;
  const auto scroll_to_end = [&] {
    bool at_end = false;
    for (int attempt = 0; attempt < 6 && !at_end; ++attempt) {
      if (!xdo_->drag(win, bar_x, static_cast<int>(scroll.y0) + 4, 0, static_cast<int>(scroll.height()) + 40, 8) ||
          !xdo_->click(win, static_cast<int>((scroll.x0 + scroll.x1) / 2), static_cast<int>(scroll.y1) - 20, 5)) {
        return false;
      }
      const auto last = p->of_type("preview").back().json;
      at_end = last.value("scroll_y", 0.0) >= last.value("scroll_max_y", 0.0) - 1;
    }
    return at_end;
  };
  EXPECT_TRUE(scroll_to_end()) << probe_lines_text(*p);
  const auto end_frame = p->frames().wait_for(shows("Final heading"));
  ASSERT_TRUE(end_frame);
  const auto grab = grab_window(x_->display(), win, name() + "-end.png");
  ASSERT_TRUE(grab);
  // The heading stands with its rule: under it, a row of one colour other
  // than the background across most of the preview's width.
  const ui::Rect heading = [&] {
    for (const ReportedText& t : end_frame->texts) {
      if (t.text.find("Final heading") != std::string::npos) return t.rect;
    }
    return ui::Rect{};
  }();
  const Rgb background = pixel(*grab, static_cast<int>(scroll.x0) + 3, static_cast<int>(heading.y1) + 12);
  bool ruled = false;
  for (int y = static_cast<int>(heading.y1); y < static_cast<int>(heading.y1) + 14 && !ruled; ++y) {
    const Rgb c = pixel(*grab, static_cast<int>((scroll.x0 + scroll.x1) / 2), y);
    if (c.r == background.r && c.g == background.g && c.b == background.b) continue;
    ruled = share_of_colour(*grab, static_cast<int>(scroll.x0) + 10, y, static_cast<int>(scroll.x1) - 20, y + 1, c, 6) >
            0.9;
  }
  EXPECT_TRUE(ruled);
  // The clean tab reloads the rewritten file (the disk check runs while the
  // window draws: the pointer moving over it keeps it drawing); the preview
  // is cut anew, and at its end stands the new heading.
  write("plan.md", text + "## Changed ending\n");
  const int px = static_cast<int>((scroll.x0 + scroll.x1) / 2);
  const int py = static_cast<int>((scroll.y0 + scroll.y1) / 2);
  int n = 0;
  EXPECT_TRUE(vessarin::testing::wait_until([&] {
    (void)xdo_->pointer_to(win, px + (n++ % 2), py);
    const auto last = p->frames().last();
    return last && !shows("Final heading")(*last);
  }));
  EXPECT_TRUE(scroll_to_end()) << probe_lines_text(*p);
  EXPECT_TRUE(p->frames().wait_for(shows("Changed ending")));
  p->command("close");
  EXPECT_TRUE(p->child().wait(15s));
}

TEST_F(EditorGui, TheEyeShowsAFlowchartAsAPictureOnAWhiteCard) {
  write("flow.md",
        "# Flow\n\nHow a change lands.\n\n```mermaid\ngraph TD\n  A[Write the plan] --> B{Reviewed?}\n"
        "  B -->|yes| C[Ship it]\n  B -->|no| A\n```\n\nThe end.\n");
  auto p = start(nlohmann::json::array({{{"name", "flow.md"}, {"keep", true}}}), "mermaid", {});
  ASSERT_NE(p, nullptr);
  const auto tabs = wait_line(*p, "tabs", [](const nlohmann::json& l) { return l["tabs"].size() == 1; });
  ASSERT_TRUE(tabs) << p->stderr_text() << probe_lines_text(*p);
  const std::string win = window_of(*p);
  ASSERT_FALSE(win.empty());
  const ui::Rect tab = rect_of((*tabs)["tabs"][0]["rect"]);
  ASSERT_TRUE(xdo_->click(win, static_cast<int>(tab.x1) - 40, static_cast<int>((tab.y0 + tab.y1) / 2)));
  const auto opened = wait_line(*p, "preview", [](const nlohmann::json& l) { return l.value("open", false); });
  ASSERT_TRUE(opened) << probe_lines_text(*p);
  // First the pending box, then the picture (the box's text is gone).
  EXPECT_TRUE(p->frames().wait_for(shows("Rendering mermaid preview..."))) << p->stderr_text();
  const auto ready = p->frames().wait_for([](const ReportedFrame& f) {
    return shows("The end.")(f) && !shows("Rendering mermaid preview...")(f);
  });
  ASSERT_TRUE(ready) << p->stderr_text();
  EXPECT_FALSE(shows("preview unavailable")(*ready)) << p->stderr_text();
  const ui::Rect scroll = rect_of((*opened)["scroll"]);
  // The card: opaque white rows across a good part of the pane, with the
  // diagram's dark labels and edges inside.
  std::optional<ui::RgbaImage> grab;
  int white_rows = 0, dark = 0;
  int n = 0;
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    grab = grab_window(x_->display(), win, name() + "-card-" + std::to_string(n++ % 2) + ".png");
    if (!grab) return false;
    white_rows = 0;
    dark = 0;
    for (int y = static_cast<int>(scroll.y0); y < std::min(static_cast<int>(scroll.y1), grab->height); ++y) {
      const double white = share_of_colour(*grab, static_cast<int>(scroll.x0) + 10, y, static_cast<int>(scroll.x0) + 110,
                                           y + 1, Rgb{255, 255, 255}, 2);
      if (white < 0.6) continue;
      ++white_rows;
      for (int x = static_cast<int>(scroll.x0) + 10; x < static_cast<int>(scroll.x1) - 10 && x < grab->width; ++x) {
        const Rgb c = pixel(*grab, x, y);
        if (c.r < 110 && c.g < 110 && c.b < 110) ++dark;
      }
    }
    return white_rows > 80 && dark > 50;
  })) << "white rows " << white_rows << ", dark pixels " << dark;
  p->command("close");
  EXPECT_TRUE(p->child().wait(15s));
}

}  // namespace editor_gui_test
}  // namespace vessarin::app::testing
