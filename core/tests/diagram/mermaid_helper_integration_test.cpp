// The real helper under the machine's Node with the renderer package copied
// beside the test programs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "diagram/mermaid_render.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace vessarin::diagram {
namespace {

// The name is used only as the trace label when a check fails; the source is handed to the helper
// as it stands.
struct Fixture {
  const char* name;
  const char* source;
};

const Fixture kFixtures[] = {
    {"flowchart", "graph TD\n  A[Start] --> B{Check}\n  B -->|yes| C[Done]\n  B -->|no| A\n"},
    {"sequence", "sequenceDiagram\n  Alice->>Bob: Hello\n  Bob-->>Alice: Hi back\n"},
    {"class", "classDiagram\n  class Animal {\n    +String name\n    +eat()\n  }\n  Animal <|-- Dog\n"},
    {"state", "stateDiagram-v2\n  [*] --> Idle\n  Idle --> Busy: go\n  Busy --> [*]\n"},
};

// Walks the bytes four at a time and hands red, green and blue to `pick`; alpha is skipped. The
// byte count must be a multiple of four, or the last step would read past the end. A 40 x 20
// picture has 3200 bytes, so `pick` is called 800 times.
std::size_t count_pixels(const DiagramImage& image, auto&& pick) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    if (pick(image.pixels[i], image.pixels[i + 1], image.pixels[i + 2])) ++n;
  }
  return n;
}

TEST(MermaidHelper, SvgCarriesNoCustomPropertiesOrWebFont) {
  NodeMermaidRenderer renderer;
  for (const auto& f : kFixtures) {
    SCOPED_TRACE(f.name);
    const auto svg = renderer.mermaid_to_svg(f.source, {});
    ASSERT_TRUE(svg.ok()) << svg.error().message;
    // The SVG is searched as plain text, so a match counts wherever it stands: in a style block,
    // an attribute or a label.
    EXPECT_EQ(svg->find("var("), std::string::npos);
    EXPECT_EQ(svg->find("color-mix("), std::string::npos);
    EXPECT_EQ(svg->find("@import"), std::string::npos);
    EXPECT_NE(svg->find("DejaVu Sans"), std::string::npos);
  }
}

TEST(MermaidHelper, FixturesRenderWithLightFillsAndDarkStrokes) {
  NodeMermaidRenderer renderer;
  for (const auto& f : kFixtures) {
    SCOPED_TRACE(f.name);
    const auto image = render_mermaid(renderer, f.source);
    ASSERT_TRUE(image.ok()) << image.error().message;
    ASSERT_GT(image->width, 20u);
    ASSERT_GT(image->height, 20u);
    // Width is widened before the multiplication, so the product is computed as a size_t and not
    // in the narrower type of the two sides.
    const std::size_t all = std::size_t{image->width} * image->height;
    // Shapes are filled with the light surface colour: a black fill would
    // turn a large share of the picture black.
    const std::size_t black = count_pixels(*image, [](int r, int g, int b) { return r < 40 && g < 40 && b < 40; });
    // Multiplying by ten keeps the share in whole numbers: of 800 pixels, 79 black ones pass and
    // 80 fail.
    EXPECT_LT(black * 10, all) << "more than a tenth of the picture is black";
    // Labels and edges leave dark pixels.
    const std::size_t dark = count_pixels(*image, [](int r, int g, int b) { return r < 120 && g < 120 && b < 120; });
    // This is a plain count and not a share, because thin lines and text cover little of a large
    // picture. Black pixels are among the dark ones.
    EXPECT_GT(dark, 50u);
  }
}

TEST(MermaidHelper, RejectedDiagramsFail) {
  NodeMermaidRenderer renderer;
  // The package reads bodies leniently; a wrong header or kind is what it rejects.
  const char* bad[] = {"pie\n  \"a\": 1\n", "graph XX\n  A --> B\n", "", "not a diagram at all\n"};
  for (const char* source : bad) {
    SCOPED_TRACE(source);
    const auto image = render_mermaid(renderer, source);
    ASSERT_FALSE(image.ok());
    EXPECT_FALSE(image.error().message.empty());
  }
}

TEST(MermaidHelper, MissingNodeOrPackageFailsNamingTheCause) {
  // Each half takes away one thing: here the package folder is the default and the program path
  // does not exist; below, the program is the default and the package folder is empty.
  NodeMermaidRenderer no_node(default_mermaid_modules(), "/nonexistent/node");
  const auto a = no_node.mermaid_to_svg("graph TD\n A-->B\n", {});
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error().kind, ErrorKind::NotFound);
  EXPECT_NE(a.error().message.find("node"), std::string::npos);
  testing::TempDir empty;
  NodeMermaidRenderer no_package(empty.path());
  const auto b = no_package.mermaid_to_svg("graph TD\n A-->B\n", {});
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error().kind, ErrorKind::NotFound);
}

TEST(MermaidHelper, AHelperThatNeverAnswersIsKilledAtItsLimit) {
  testing::TempDir dir;
  const auto looping = dir.path() / "node";
  // The script takes Node's place and ignores whatever it is given. Its loop uses only shell
  // built-ins, so it is a single process with no children that could outlive the kill.
  testing::write_text(looping, "#!/bin/sh\nwhile :; do :; done\n");
  ::chmod(looping.c_str(), 0755);
  NodeMermaidRenderer renderer(default_mermaid_modules(), looping.string());
  const auto svg = renderer.mermaid_to_svg("graph TD\n A-->B\n", {});
  ASSERT_FALSE(svg.ok());
  // The kind tells a helper that started and was stopped from one that could not be started, which
  // is NotFound in the test above. The test lasts as long as the helper's limit.
  EXPECT_EQ(svg.error().kind, ErrorKind::TimedOut);
}

// How many helpers of this process are alive now, read from /proc.
std::size_t live_helpers() {
  std::size_t n = 0;
  const std::string self = std::to_string(::getpid());
  // With an error code, a /proc that cannot be opened gives an empty walk and a count of zero
  // instead of an exception.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string stat = testing::read_proc_file(entry.path() / "stat");
    // The command name may itself hold parentheses, so the last one in the line is what ends that
    // field.
    const auto close = stat.rfind(')');
    if (close == std::string::npos || stat.find("(node)") == std::string::npos) continue;
    // Fields after the command: state, parent.
    const auto rest = stat.substr(close + 2);
    // For "1234 (node) S 77 1 ..." the rest is "S 77 1 ...": the first space is at 1, the next at
    // 4, and the two characters between them give "77". Only direct children of this process are
    // counted.
    const auto space = rest.find(' ');
    const auto parent = rest.substr(space + 1, rest.find(' ', space + 1) - space - 1);
    if (parent == self) ++n;
  }
  return n;
}

TEST(MermaidHelper, FiveHundredDiagramsRunAtMostTwoHelpersAndTheVisibleSettle) {
  // With 32 threads to run on, the thread count cannot be what holds the renders to two; the
  // pool's own limit has to do it. The pool is declared after the threads it uses, so it is
  // destroyed before them.
  BlockingPool threads(32);
  MermaidRenderPool pool(std::make_shared<NodeMermaidRenderer>(), threads, 2);
  auto source_of = [](int i) { return "graph LR\n  A" + std::to_string(i) + " --> B\n"; };
  for (int i = 0; i < 500; ++i) pool.request(static_cast<std::uint64_t>(i), source_of(i));
  // Three are on screen: the preview asks for them again every frame.
  const std::set<std::uint64_t> visible = {17, 250, 401};
  std::set<std::uint64_t> settled;
  std::size_t most = 0;
  ASSERT_TRUE(testing::wait_until([&] {
    // A repeated request puts a waiting diagram first, so these three overtake the hundreds asked
    // for after them.
    for (auto h : visible) pool.request(h, source_of(static_cast<int>(h)));
    // This looks once per poll, so it gives the most helpers seen and not a certain peak; the
    // pool's own peak is checked as well below.
    most = std::max(most, live_helpers());
    while (auto r = pool.try_take()) {
      if (visible.contains(r->hash)) {
        EXPECT_TRUE(r->image) << r->hash;
        settled.insert(r->hash);
      }
    }
    return settled.size() == visible.size();
  }));
  EXPECT_LE(most, 2u);
  EXPECT_LE(pool.peak_running(), 2u);
  // Nothing like 500 renders were needed to get there.
  EXPECT_GT(pool.waiting(), 400u);
}

}  // namespace
}  // namespace vessarin::diagram
