/*
 * Checks what start-up derives from plain inputs: the window's options from two switches and an
 * icon, and the parts of the reference text that match a requested topic.
 */
#include "main/start_up.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "main/app.hpp"
#include "main/describe_app.hpp"

namespace vessarin::app {
namespace {

namespace stdfs = std::filesystem;

TEST(WindowOptions, SizesTitleAndTheTwoSwitches) {
  ui::RgbaImage icon;
  // One pixel needs four bytes, one per RGBA channel.
  icon.width = icon.height = 1;
  icon.pixels = {1, 2, 3, 4};
  ui::WindowOptions o = window_options(false, false, icon);
  EXPECT_EQ(o.title, "Vessarin");
  EXPECT_EQ(o.inner_width, 1200);
  EXPECT_EQ(o.inner_height, 800);
  EXPECT_EQ(o.min_inner_width, 720);
  EXPECT_EQ(o.min_inner_height, 540);
  EXPECT_FALSE(o.decorations);
  EXPECT_FALSE(o.persist_window);
  EXPECT_EQ(o.icon.pixels, icon.pixels);
  ui::WindowOptions on = window_options(true, true, {});
  EXPECT_TRUE(on.decorations);
  EXPECT_TRUE(on.persist_window);
  EXPECT_TRUE(on.icon.empty());
}

TEST(ReferenceSections, PicksSectionsByHeading) {
  const std::string doc = "# Title\nIntro\n## Phone companion\nP1\n## Panels & screens\nS\n## Restarting (phone)\nR\n";
  EXPECT_EQ(reference_sections(doc, std::nullopt), doc);
  EXPECT_EQ(reference_sections(doc, "  "), doc);
  // The topic is trimmed and compared without case, anywhere in a heading, so two separate
  // sections match and are joined in document order.
  EXPECT_EQ(reference_sections(doc, " PHONE "), "## Phone companion\nP1\n## Restarting (phone)\nR\n");
  // A section's closing newline is not part of it, unlike the document's own last one above.
  EXPECT_EQ(reference_sections(doc, "panels"), "## Panels & screens\nS");
  EXPECT_EQ(reference_sections(doc, "tea"),
            "No section titled like \"tea\". Here is the full Vessarin reference:\n\n" + doc);
}

TEST(ReferenceSections, TheShippedReferenceStartsWithItsTitle) {
  // `rfind` from position 0 tests for a prefix. The escapes are the UTF-8 bytes of a long dash.
  EXPECT_EQ(capabilities_reference_document().rfind("# Vessarin \xE2\x80\x94 capabilities & how-to reference\n", 0),
            0u);
}

}  // namespace
}  // namespace vessarin::app
