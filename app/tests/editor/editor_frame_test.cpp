// The editor drawn in headless frames: its shortcuts, the strip's requests in
// their order, a drag that moves a tab one place per frame, the side panel's
// width rule, many tabs, the tab strip's marks and buttons and menu, and the
// image and other-file views.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "editor/file_views.hpp"
#include "editor/common/view_helpers.hpp"
#include "editor_support.hpp"
#include "support/wait.hpp"
#include "ui/image.hpp"

namespace vessarin::editor {
namespace {

using app::testing::has_text;
using testing::EditorRig;

// Glyphs of the icon font as the frame's texts hold them.
constexpr const char* kEye = "\xEE\x88\xA0";       // U+E220
constexpr const char* kGlobe = "\xEE\x8A\x88";     // U+E288
constexpr const char* kExternal = "\xEE\x97\x9E";  // U+E5DE
constexpr const char* kPin = "\xEE\x8F\xA2";       // U+E3E2
constexpr const char* kClose = "\xEE\x93\xB6";     // U+E4F6

// Counts non-overlapping hits over all the texts, so one string that holds the needle twice adds
// two. The needle must not be empty: the search resumes needle.size() further on, and with a size
// of zero it would stay in place for ever.
std::size_t count_text(const std::vector<std::string>& texts, std::string_view needle) {
  std::size_t n = 0;
  for (const std::string& t : texts) {
    for (std::size_t at = t.find(needle); at != std::string::npos; at = t.find(needle, at + needle.size())) ++n;
  }
  return n;
}

// b.txt is opened last and so is the active tab the first Ctrl+W closes. The second press meets
// a.txt with an unsaved edit.
TEST(EditorFrame, CtrlWClosesACleanTabAndAsksForADirtyOne) {
  EditorRig rig;
  Editor& e = rig.editor();
  rig.open_kept("a.txt");
  rig.open_kept("b.txt");
  rig.frame();
  rig.ui().key(ui::Key::W, ui::Mods::ctrl_only());
  rig.frame();
  EXPECT_EQ(rig.names(), std::vector<std::string>{"a.txt"});
  // An edit straight to the document is enough to make the tab dirty; no keyboard focus is needed
  // for it.
  e.tabs()[0].file.document.insert(0, std::string_view("x"));
  rig.frame();  // a key held across frames is pressed once
  rig.ui().key(ui::Key::W, ui::Mods::ctrl_shift());  // other modifiers are not examined
  rig.frame();
  EXPECT_EQ(rig.names(), std::vector<std::string>{"a.txt"});
  // The dirty tab stays in the strip, and its index, 0 now that b.txt is gone, waits in
  // pending_close for an answer.
  EXPECT_EQ(e.pending_close(), std::optional<std::size_t>(0));
}

TEST(EditorFrame, CtrlSSavesTheActiveTextTab) {
  EditorRig rig;
  Editor& e = rig.editor();
  rig.open_kept("a.txt", "one");
  // Offset 3 is the end of "one", so the document reads "one two" while the disk still holds
  // "one".
  e.tabs()[0].file.document.insert(3, std::string_view(" two"));
  rig.frame();
  rig.ui().key(ui::Key::S, ui::Mods::ctrl_shift());  // the window's screenshot
  rig.frame();
  EXPECT_EQ(vessarin::testing::read_text(rig.root() / "a.txt"), "one");
  // A frame without the key, so that the second S counts as a new press and not as the first one
  // still held.
  rig.frame();
  rig.ui().key(ui::Key::S, ui::Mods::ctrl_only());
  rig.frame();
  // Written on the pool: the tab stays dirty until the answer.
  EXPECT_TRUE(e.tabs()[0].dirty());
  // The frame above only starts the write. The file and the dirty mark may be checked once the
  // pool's answer has been taken in, so this wait has to come before both.
  ASSERT_TRUE(rig.settle_saves());
  EXPECT_EQ(vessarin::testing::read_text(rig.root() / "a.txt"), "one two");
  EXPECT_FALSE(e.tabs()[0].dirty());
}

TEST(EditorFrame, AltLeftWithoutHistoryChangesNothing) {
  EditorRig rig;
  rig.open_kept("a.txt");
  rig.open_kept("b.txt");
  rig.frame();
  rig.ui().key(ui::Key::Left, ui::Mods::alt_only());
  rig.frame();
  // Index 1 is the tab opened last. Alt+Left steps back through visited places and must not be
  // taken for a move to the tab on the left.
  EXPECT_EQ(rig.editor().active(), 1u);
  EXPECT_EQ(rig.names(), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST(EditorFrame, StripRequestsPastTheEndChangeNothing) {
  EditorRig rig;
  Editor& e = rig.editor();
  rig.open_kept("a.txt");
  rig.frame();
  // With one tab open the only valid index is 0, so every request in this set points past the end.
  TabStripRequests r;
  r.select_tab = 5;
  r.close_tab = 5;
  r.close_other_tabs = 5;
  r.toggle_pin = 5;
  r.keep_open = 5;
  r.open_externally = 5;
  r.toggle_preview = 5;
  r.drag_tab = 5;
  rig.ui().frame([&](ui::Context& ctx) { e.apply_strip_requests(ctx, r); });
  // Close others past the end keeps only the pinned and dirty tabs: a.txt is neither.
  EXPECT_TRUE(e.tabs().empty());
  EXPECT_FALSE(e.dragging_tab());
  // The strip was emptied by the close-others request, so the second set needs a fresh tab. It
  // leaves that request out, and the tab is still there to be checked.
  rig.open_kept("a.txt");
  TabStripRequests none_valid;
  none_valid.select_tab = 9;
  none_valid.toggle_pin = 9;
  none_valid.open_externally = 9;
  rig.ui().frame([&](ui::Context& ctx) { e.apply_strip_requests(ctx, none_valid); });
  EXPECT_EQ(e.tabs().size(), 1u);
  EXPECT_FALSE(e.tabs()[0].pinned);
  // The rig records each path handed to the opener; an empty list shows that index 9 never got
  // that far.
  EXPECT_TRUE(rig.opened().empty());
  rig.frame();  // an active index past the end is clamped when drawn
  EXPECT_TRUE(has_text(rig.ui().texts(), "a.txt"));
}

TEST(EditorFrame, PinKeepOpenAndTheOpenersFailureAsTheNotice) {
  EditorRig rig;
  Editor& e = rig.editor();
  // Opened with open_file and not open_kept, so the tab starts as a preview and the pin has
  // something to change.
  rig.open_file(rig.file("a.txt"));
  rig.frame();
  TabStripRequests pin;
  pin.toggle_pin = 0;
  rig.ui().frame([&](ui::Context& ctx) { e.apply_strip_requests(ctx, pin); });
  EXPECT_TRUE(e.tabs()[0].pinned);
  EXPECT_FALSE(e.tabs()[0].preview) << "a pinned tab is no casual one";
  // The opener's answer is an optional message: a text is a failure and becomes the tab's notice,
  // nullopt is success and removes the notice an earlier failure left.
  rig.set_opener_answer("Could not open it: none");
  TabStripRequests open;
  open.open_externally = 0;
  rig.ui().frame([&](ui::Context& ctx) { e.apply_strip_requests(ctx, open); });
  EXPECT_EQ(e.tabs()[0].file.notice, std::optional<std::string>("Could not open it: none"));
  rig.frame();
  EXPECT_TRUE(has_text(rig.ui().texts(), "Could not open it: none"));
  rig.set_opener_answer(std::nullopt);
  rig.ui().frame([&](ui::Context& ctx) { e.apply_strip_requests(ctx, open); });
  EXPECT_FALSE(e.tabs()[0].file.notice) << "success clears it";
}

TEST(EditorFrame, ADragFromTheFirstToTheFifthPlaceMovesOnePlacePerFrame) {
  EditorRig rig(1400, 600);
  Editor& e = rig.editor();
  for (const char* n : {"one.txt", "two.txt", "three.txt", "four.txt", "five.txt", "six.txt"}) rig.open_kept(n);
  // Opening leaves the last tab active. The first is made active here so that the check after the
  // drag can tell whether the active index moved along with its tab.
  e.set_active(0);
  rig.frame();
  // These points come from the layout of the last drawn frame, so a frame has to run before they
  // are asked for. The press goes on the label, clear of the tab's other controls.
  const auto [x0, y] = rig.tab_label_point(0);
  const auto [x4, y4] = rig.tab_centre(4);
  rig.ui().move(x0, y);
  rig.frame();
  rig.ui().press();
  rig.frame();
  // The pointer goes over the fifth tab and stays there: the frame the drag
  // starts in moves the tab one place, each frame after it one more.
  rig.ui().move(x4, y);
  std::vector<std::size_t> places;
  // From place 0 to place 4 takes four frames. The two extra frames show that the tab then rests
  // under the pointer and neither overshoots nor swaps back.
  for (int i = 0; i < 6; ++i) {
    rig.frame();
    ASSERT_TRUE(e.dragging_tab()) << "frame " << i;
    places.push_back(*e.dragging_tab());
  }
  EXPECT_EQ(places, (std::vector<std::size_t>{1, 2, 3, 4, 4, 4}));
  // The five tabs up to the target each shift by one: one.txt goes from 0 to 4, two.txt to
  // five.txt each move one to the left, and six.txt keeps its place.
  EXPECT_EQ(rig.names(), (std::vector<std::string>{"two.txt", "three.txt", "four.txt", "five.txt", "one.txt", "six.txt"}));
  EXPECT_EQ(e.tabs()[e.active()].file.path.filename(), "one.txt") << "the active tab follows";
  rig.ui().release();
  rig.frame();
  EXPECT_FALSE(e.dragging_tab());
  EXPECT_EQ(rig.names()[4], "one.txt");
}

TEST(EditorFrame, ReleasingMidwayStopsTheTabWhereItIs) {
  EditorRig rig(1400, 600);
  Editor& e = rig.editor();
  for (const char* n : {"one.txt", "two.txt", "three.txt", "four.txt", "five.txt"}) rig.open_kept(n);
  rig.frame();
  const auto [x0, y] = rig.tab_label_point(0);
  const auto [x4, y4] = rig.tab_centre(4);
  rig.ui().move(x0, y);
  rig.frame();
  rig.ui().press();
  rig.frame();
  rig.ui().move(x4, y);
  // Two frames with the pointer over the fifth tab give two moves, 0 to 1 and 1 to 2. The release
  // comes before the third, so one.txt ends between three.txt and four.txt.
  rig.frame();
  rig.frame();
  rig.ui().release();
  rig.frame();
  // One more frame after the release, in which a drag that had not ended would move the tab again.
  rig.frame();
  EXPECT_FALSE(e.dragging_tab());
  EXPECT_EQ(rig.names(), (std::vector<std::string>{"two.txt", "three.txt", "one.txt", "four.txt", "five.txt"}));
}

TEST(EditorFrame, TheSidePanelClosesAt359PointsAndStaysClosed) {
  EditorRig rig(359, 600);
  Editor& e = rig.editor();
  rig.open_kept("a.txt");
  e.side_panel_open = true;
  // The host window's padding leaves 343 points: below 360.
  rig.frame();
  // Drawing itself clears the public flag when there is too little room; the width is not merely
  // hidden for that frame. This is why a wider window does not bring the panel back.
  EXPECT_FALSE(e.side_panel_open);
  // A closed panel still takes a narrow strip of 28 points, against 280 when it is open.
  EXPECT_EQ(e.layout().side_panel_width, 28);
  // The window is widened under the same editor, so the only thing that could keep the panel
  // closed is the flag cleared above.
  ImGui::GetIO().DisplaySize = ImVec2(1200, 600);
  rig.frame();
  rig.frame();
  EXPECT_FALSE(e.side_panel_open) << "it stays off until reopened";
  e.side_panel_open = true;
  rig.frame();
  EXPECT_TRUE(e.side_panel_open);
  EXPECT_EQ(e.layout().side_panel_width, 280);
}

TEST(EditorFrame, TwoHundredTabsDrawAndScroll) {
  EditorRig rig;
  Editor& e = rig.editor();
  for (int i = 0; i < 200; ++i) rig.open_kept("f" + std::to_string(i) + ".txt");
  rig.frame();
  rig.frame();
  EXPECT_EQ(e.tabs().size(), 200u);
  // The layout has a rectangle for every tab, also for those scrolled out of sight, so its indices
  // match those of tabs().
  EXPECT_EQ(e.layout().tabs.size(), 200u);
  EXPECT_GT(e.layout().tabs.back().rect.x1, 1000) << "the strip runs past the window and scrolls";
}

TEST(EditorStrip, MarksButtonsAndCloseControls) {
  EditorRig rig(1600, 500);
  Editor& e = rig.editor();
  // The eye is drawn only while this is set; the same flag is cleared further down to see it go.
  e.previews_offered = true;
  // The upper-case extensions here and in the next name check that file types are matched without
  // regard to case.
  rig.open_kept("README.MD");
  rig.open_kept("page.HTM");
  rig.open_kept("report.pdf");
  rig.open_kept("index.html");
  rig.open_kept("plain.txt");
  rig.frame();
  auto texts = rig.ui().texts();
  EXPECT_EQ(count_text(texts, kEye), 1u) << "only the Markdown file";
  EXPECT_EQ(count_text(texts, kGlobe), 2u) << "HTM and html";
  EXPECT_GE(count_text(texts, kExternal), 1u) << "the PDF";
  // One close button for each of the five tabs, none of which is pinned yet.
  EXPECT_EQ(count_text(texts, kClose), 5u);
  // The strip's buttons by file type (html is not a system document).
  EXPECT_TRUE(tab_buttons_for("a/README.MD").preview);
  EXPECT_FALSE(tab_buttons_for("a/notes.txt").preview);
  EXPECT_TRUE(tab_buttons_for("x.HTM").browser);
  EXPECT_FALSE(tab_buttons_for("x.HTM").external);
  EXPECT_TRUE(tab_buttons_for("x.pdf").external);
  EXPECT_FALSE(tab_buttons_for("x.pdf").browser);
  const TabButtons html = tab_buttons_for("x.html");
  EXPECT_TRUE(html.browser);
  EXPECT_FALSE(html.external);
  EXPECT_FALSE(html.preview);

  // Until the preview window is built the strip offers no eye.
  e.previews_offered = false;
  rig.frame();
  EXPECT_EQ(count_text(rig.ui().texts(), kEye), 0u);

  // A pinned tab shows the pin, no unsaved dot and no close button.
  e.tabs()[4].pinned = true;
  // The edit makes the pinned tab dirty as well, so the pin is drawn in the state where an
  // unpinned tab would carry the unsaved dot.
  e.tabs()[4].file.document.insert(0, std::string_view("x"));
  rig.frame();
  texts = rig.ui().texts();
  EXPECT_EQ(count_text(texts, kPin), 1u);
  // Five tabs less the pinned one.
  EXPECT_EQ(count_text(texts, kClose), 4u);
}

TEST(EditorStrip, ThePreviewNameIsSlantedAndTheMenuFitsTheTab) {
  EditorRig rig;
  rig.open_kept("kept.txt");
  rig.open_file(rig.file("casual.txt"));
  rig.frame();
  const auto slanted = rig.ui().slanted_texts();
  EXPECT_TRUE(has_text(slanted, "casual.txt"));
  EXPECT_FALSE(has_text(slanted, "kept.txt"));

  // A tab that is both preview and pinned is built by hand, since pinning through the strip ends
  // the preview. It shows that the two menu entries depend on separate flags.
  OpenTab pinned_preview;
  pinned_preview.preview = true;
  pinned_preview.pinned = true;
  const auto items = tab_menu_items(pinned_preview);
  EXPECT_NE(std::find(items.begin(), items.end(), "Unpin"), items.end());
  EXPECT_NE(std::find(items.begin(), items.end(), "Keep open"), items.end());
  OpenTab plain;
  const auto plain_items = tab_menu_items(plain);
  // The whole list is compared, so order counts too. A plain tab offers "Pin" in place of "Unpin"
  // and has no "Keep open", which belongs to preview tabs.
  EXPECT_EQ(plain_items, (std::vector<std::string>{std::string(kExternal) + "  Open in default app", "", "Pin", "Close",
                                                   "Close others"}));

  // A secondary click opens the menu; "Keep open" there keeps the tab.
  const auto [x, y] = rig.tab_label_point(1);
  rig.ui().move(x, y);
  rig.frame();
  // Button 1 is the secondary one; press() without an argument is the primary.
  rig.ui().press(1);
  rig.frame();
  rig.ui().release(1);
  rig.frame();
  rig.frame();
  ASSERT_TRUE(has_text(rig.ui().texts(), "Keep open")) << "the menu is open";
  EXPECT_TRUE(has_text(rig.ui().texts(), "Close others"));
}

TEST(EditorStrip, ADoubleClickKeepsAPreviewTab) {
  EditorRig rig;
  Editor& e = rig.editor();
  rig.open_file(rig.file("casual.txt"));
  rig.frame();
  const auto [x, y] = rig.tab_label_point(0);
  rig.ui().move(x, y);
  rig.frame();
  rig.ui().double_press();
  rig.frame();
  rig.ui().release();
  rig.frame();
  // open_file made this a preview tab, and the double click on its label cleared the flag without
  // a menu or a request set by hand.
  EXPECT_FALSE(e.tabs()[0].preview);
}

// A small PNG (a solid colour) as bytes.
std::string solid_png(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, const stdfs::path& dir) {
  // Builds the pixels in memory, writes them with the program's own image writer and reads the
  // file back as bytes, so callers can store them under another name or alter them first.
  ui::RgbaImage img;
  img.width = w;
  img.height = h;
  // Four bytes a pixel. The cast comes first so that the whole product is computed in std::size_t
  // and not in int.
  img.pixels.resize(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < img.pixels.size(); i += 4) {
    img.pixels[i] = r;
    img.pixels[i + 1] = g;
    img.pixels[i + 2] = b;
    img.pixels[i + 3] = 255;
  }
  const stdfs::path tmp = dir / "solid-tmp.png";
  // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning a
  // string cannot do.
  EXPECT_TRUE(ui::write_image_file(tmp, img).ok());
  std::string bytes = vessarin::testing::read_text(tmp);
  // The name is the same on every call, so the file is removed before the next one and does not
  // stay among the test's own files.
  stdfs::remove(tmp);
  return bytes;
}

TEST(EditorImages, ShownAfterTheJobAndTooLargeFilesShowTheNotice) {
  EditorRig rig;
  Editor& e = rig.editor();
  const stdfs::path png = rig.file("pic.png", solid_png(40, 30, 255, 0, 0, rig.root()));
  rig.open_file(png);
  rig.frame();
  EXPECT_TRUE(has_text(rig.ui().texts(), "Reload"));
  EXPECT_TRUE(has_text(rig.ui().texts(), "Open"));
  // The decoded picture reaches the layout only while frames are drawn, so the wait has to draw
  // one on each try; waiting alone would never see it.
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    rig.frame();
    return e.layout().picture.has_value();
  }));
  // The picture is drawn at its own 40 by 30 and is not stretched to the body.
  EXPECT_FLOAT_EQ(e.layout().picture->width(), 40);
  EXPECT_FLOAT_EQ(e.layout().picture->height(), 30);

  // Exactly 64 MiB is shown; one byte more is the notice. The bytes past
  // the picture's end are ignored by the decoder.
  e.tabs()[0].preview = false;
  const stdfs::path exact = rig.file("exact.png", solid_png(8, 8, 0, 255, 0, rig.root()));
  // Growing the file adds zero bytes after the picture, which changes the size on disk but not the
  // image.
  stdfs::resize_file(exact, kMaxImageBytes);
  rig.open_file(exact);
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    rig.frame();
    return e.layout().picture.has_value();
  }));
  // Index 1 relies on pic.png having stayed at 0. Each tab is taken out of preview before the next
  // file is opened, so that the new file gets a tab of its own.
  e.tabs()[1].preview = false;
  const stdfs::path over = rig.file("over.png", solid_png(8, 8, 0, 255, 0, rig.root()));
  stdfs::resize_file(over, kMaxImageBytes + 1);
  rig.open_file(over);
  // A single frame and no wait: the size on disk alone decides this, before any decoding. One byte
  // over the limit still rounds to 64.00 MB in the text.
  rig.frame();
  EXPECT_TRUE(has_text(rig.ui().texts(), "This image is 64.00 MB \u2014 too large to preview."));
  EXPECT_TRUE(has_text(rig.ui().texts(), "Open it in an external viewer instead."));
  EXPECT_TRUE(has_text(rig.ui().texts(), "64.00 MB"));
  EXPECT_FALSE(e.layout().picture);
}

// The CRC-32 that PNG chunks carry, computed bit by bit with the reflected polynomial and inverted
// at both ends. Empty input gives 0, and the four bytes "IEND" give 0xAE426082.
std::uint32_t png_crc(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    // Through uint8_t first, because a char above 0x7F may be negative and would otherwise spread
    // ones over the upper 24 bits.
    crc ^= static_cast<std::uint8_t>(c);
    // 0u - (crc & 1u) is a mask: all ones when the low bit is set, zero when it is not. The
    // polynomial is thus mixed in only for a set bit, without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

// Overwrites four bytes in place, highest first, and does not lengthen the string, so at + 3 must
// lie inside it. For example 30000 is 0x7530 and is stored as 00 00 75 30.
void put_be32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
}

// The PNG's IHDR chunk rewritten to declare `w` x `h` (with its CRC): a file
// of a few bytes that claims a canvas of gigabytes.
std::string with_declared_size(std::string png, std::uint32_t w, std::uint32_t h) {
  // Signature (8), length (4), "IHDR" (4), then width and height.
  put_be32(png, 16, w);
  put_be32(png, 20, h);
  // The CRC covers the chunk's type and its 13 data bytes: 17 bytes from offset 12, ending at 29,
  // where it is stored. It has to be computed after both sizes are written, or a decoder that
  // checks it would reject the chunk for the CRC instead of the size.
  put_be32(png, 29, png_crc(std::string_view(png).substr(12, 17)));
  return png;
}

TEST(EditorImages, AHugeDeclaredCanvasIsNeverDecodedAndBadBytesSayOneLine) {
  EditorRig rig;
  Editor& e = rig.editor();
  const stdfs::path huge =
      rig.file("huge.png", with_declared_size(solid_png(4, 4, 1, 2, 3, rig.root()), 30000, 30000));
  rig.open_file(huge);
  // The file itself is tiny and passes the size limit, so this refusal comes from the declared
  // canvas: 30000 x 30000 x 4 bytes is 3.6 GB.
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    rig.frame();
    return has_text(rig.ui().texts(), "too large to preview.");
  }));
  const ImageLoad load = load_image_file(huge, kAssumedMaxTextureSide);
  EXPECT_EQ(load.state, ShownImage::State::TooLarge);
  // The declared size is still reported with the refusal, while no pixels are held.
  EXPECT_EQ(load.width, 30000);
  EXPECT_FALSE(load.pixels);
  // A side past what GL takes is refused the same way.
  const stdfs::path wide = rig.file("wide.png", solid_png(64, 2, 1, 2, 3, rig.root()));
  // The limit is inclusive: a 64-pixel side is refused at 32 and accepted at 64.
  EXPECT_EQ(load_image_file(wide, 32).state, ShownImage::State::TooLarge);
  EXPECT_EQ(load_image_file(wide, 64).state, ShownImage::State::Ready);

  e.tabs()[0].preview = false;
  // A correct PNG signature with no chunk after it, so the file starts like a PNG and fails only
  // when its contents are read.
  const stdfs::path broken = rig.file("broken.png", "\x89PNG\r\n\x1a\nnot really");
  rig.open_file(broken);
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    rig.frame();
    return has_text(rig.ui().texts(), "Could not show this image:");
  }));
  std::size_t lines = 0;
  // Each comparison adds 0 or 1, which counts the drawn texts that hold the message; has_text
  // could not tell one from two.
  for (const std::string& t : rig.ui().texts()) lines += t.find("Could not show this image:") != std::string::npos;
  EXPECT_EQ(lines, 1u);
}

TEST(EditorImages, ReloadForgetsThePicture) {
  EditorRig rig;
  Editor& e = rig.editor();
  const stdfs::path png = rig.file("pic.png", solid_png(10, 10, 255, 0, 0, rig.root()));
  rig.open_file(png);
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    rig.frame();
    return e.layout().picture.has_value();
  }));
  // The new picture differs in both sides, so its width alone tells the old one from the reloaded
  // one.
  vessarin::testing::write_text(png, solid_png(20, 12, 0, 0, 255, rig.root()));
  rig.frame();
  EXPECT_FLOAT_EQ(e.layout().picture->width(), 10) << "kept until reloaded";
  rig.click(*e.layout().image_reload);
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    rig.frame();
    // The picture may be absent while the new one is being loaded, so it is tested before its
    // width is read.
    return e.layout().picture && e.layout().picture->width() == 20;
  }));
  // Closing the tab lets its picture go.
  e.close_tab(0);
  // The picture is let go while drawing, so the count is checked after a frame and not right after
  // close_tab.
  rig.frame();
  EXPECT_EQ(e.images().size(), 0u);
}

TEST(EditorOtherFiles, HeaderSizeAndTheDefaultAppButton) {
  EditorRig rig;
  Editor& e = rig.editor();
  // 2048 bytes, which the header shows as 2.00 KB.
  const stdfs::path zip = rig.file("bundle.zip", std::string(2048, 'z'));
  rig.open_file(zip);
  rig.frame();
  auto texts = rig.ui().texts();
  EXPECT_TRUE(has_text(texts, zip.string()));
  EXPECT_TRUE(has_text(texts, "2.00 KB"));
  EXPECT_TRUE(has_text(texts, "bundle.zip"));
  EXPECT_TRUE(has_text(texts, "Vessarin doesn't preview this file type."));
  EXPECT_TRUE(has_text(texts, "Open in default app"));
  rig.set_opener_answer("Could not open " + zip.string() + ": no archive tool");
  rig.click(*e.layout().open_default_app);
  // The whole list is compared: one click hands over the path exactly once.
  ASSERT_EQ(rig.opened(), std::vector<stdfs::path>{zip});
  // The click's failure message is looked for after a further frame, which draws the notice.
  rig.frame();
  EXPECT_TRUE(has_text(rig.ui().texts(), "no archive tool"));
}


// A click in the middle of the text takes the keyboard, as the operator's would.
void click_into_text(EditorRig& rig) {
  // The body's rectangle comes from the last frame, so the caller must have drawn one with the tab
  // open.
  rig.click(rig.editor().layout().body);
  // A failed ASSERT here returns from this helper only; the calling test is marked as failed but
  // runs on.
  ASSERT_TRUE(rig.editor().tabs()[rig.editor().active()].view.text.focused);
}

TEST(EditorShortcuts, AnAltChordRunsItsCommandAndTypesNoLetter) {
  struct Case {
    ui::Key key;
    const char* typed;  // what the window system types with the chord
    const char* status;
  };
  const ui::Mods alt_shift{false, true, true, false};
  for (const Case& c : {Case{ui::Key::F, "F", "Language server is not ready to format this document."},
                        Case{ui::Key::O, "O", "Language server is not ready to organize imports."}}) {
    EditorRig rig;
    rig.open_kept("a.txt", "int  x ;\n");
    rig.frame();
    click_into_text(rig);
    // The key and its letter arrive in the same frame, as they do from a window system that
    // reports a chord both as a key press and as typed text.
    rig.ui().key(c.key, alt_shift);
    rig.ui().text(c.typed);
    rig.frame();
    const OpenTab& tab = rig.editor().tabs()[0];
    EXPECT_EQ(tab.file.document.to_utf8(), "int  x ;\n") << c.typed;
    // The message shows that the command was reached; an unchanged document alone would also fit a
    // chord that was ignored.
    EXPECT_EQ(rig.editor().status_text(), c.status) << c.typed;
    // Text typed without a chord still goes in.
    rig.ui().text("z");
    rig.frame();
    EXPECT_EQ(tab.file.document.to_utf8(), "zint  x ;\n") << c.typed;
  }
}

TEST(EditorShortcuts, OnlyTheChordsLetterIsHeldBack) {
  EditorRig rig;
  rig.open_kept("a.cpp", "\n");
  rig.frame();
  click_into_text(rig);
  rig.ui().key(ui::Key::F, ui::Mods{false, true, true, false});
  rig.ui().text("abFc");
  rig.frame();
  // The F is taken out of the middle of "abFc" and the rest of that frame's text goes in, so the
  // filter must not drop the whole input.
  EXPECT_EQ(rig.editor().tabs()[0].file.document.to_utf8(), "abc\n");
}

// How a bar is closed: Escape, or its own button.
enum class CloseBy { Escape, Button };

TEST(EditorShortcuts, ClosingABarGivesTheKeyboardBackToTheText) {
  struct Case {
    ui::Key opener;
    const char* query;
    CloseBy close;
  };
  // Both bars, Find on F and Go to line on G, each closed in both ways, since either path could
  // forget to return the focus.
  for (const Case& c : {Case{ui::Key::F, "hel", CloseBy::Escape}, Case{ui::Key::G, "1", CloseBy::Escape},
                        Case{ui::Key::F, "hel", CloseBy::Button}, Case{ui::Key::G, "1", CloseBy::Button}}) {
    const std::string what = std::string(ui::key_name(c.opener)) + (c.close == CloseBy::Escape ? " Escape" : " Close");
    EditorRig rig;
    rig.open_kept("a.txt", "hello\n");
    rig.frame();
    click_into_text(rig);
    rig.ui().key(c.opener, ui::Mods::ctrl_only());
    rig.frame();
    rig.frame();  // the bar's field takes the keyboard
    rig.ui().text(c.query);
    rig.frame();
    const OpenTab& tab = rig.editor().tabs()[0];
    // The bar must really have taken the keyboard, or the check after closing would pass without
    // anything being given back.
    EXPECT_FALSE(tab.view.text.focused) << what;
    if (c.close == CloseBy::Escape) {
      rig.ui().key(ui::Key::Escape);
      rig.frame();
    } else {
      const std::vector<ImVec2> close = rig.ui().word_centres("Close");
      ASSERT_FALSE(close.empty()) << what;
      rig.click(close.front().x, close.front().y);
    }
    EXPECT_FALSE(tab.find.open) << what;
    EXPECT_FALSE(tab.find.go_to_line_open) << what;
    // The bar is already closed in the frame before; the text has the keyboard again only after
    // this one.
    rig.frame();
    EXPECT_TRUE(tab.view.text.focused) << what;
    rig.ui().text("QQQ");
    rig.frame();
    EXPECT_EQ(tab.file.document.to_utf8(), "QQQhello\n") << what;
    // One undo takes out all three letters, and it also shows that shortcuts reach the text again.
    rig.ui().key(ui::Key::Z, ui::Mods::ctrl_only());
    rig.frame();
    EXPECT_EQ(tab.file.document.to_utf8(), "hello\n") << what;
  }
}

TEST(EditorShortcuts, EscapeWithNoBarOpenLeavesTheFocusAlone) {
  EditorRig rig;
  rig.open_kept("a.txt", "hello\n");
  rig.frame();
  rig.ui().key(ui::Key::Escape);
  rig.frame();
  rig.frame();
  // Opening a file does not focus its text, and Escape gives the keyboard back only when it closes
  // a bar.
  EXPECT_FALSE(rig.editor().tabs()[0].view.text.focused);
}

// Rows are numbered from 1 and each ends with a newline. Only row 2500 gets the word, so a count
// below that holds no needle at all.
std::string hit_file_lines(std::size_t count) {
  std::string text;
  for (std::size_t i = 1; i <= count; ++i) text += "row " + std::to_string(i) + (i == 2500 ? " needle" : "") + "\n";
  return text;
}

TEST(EditorOpen, AHitInAFileNotOpenYetIsInSight) {
  struct Case {
    std::uint32_t line;
    const char* text;
    const char* drawn;  // a line in sight once it is shown
  };
  // The second case asks for a line far past the end of the 3000-row file and must land on the
  // last row.
  for (const Case& c : {Case{2500, "needle", "row 2500"}, Case{99999, nullptr, "row 3000"}}) {
    EditorRig rig;
    rig.open_kept("a.txt", "x\n");
    const stdfs::path big = rig.file("big.txt", hit_file_lines(3000));
    rig.frame();
    // A null text is turned into nullopt here, because a std::string must not be built from a null
    // pointer.
    rig.open_file(big, c.line, c.text ? std::optional<std::string>(c.text) : std::nullopt);
    for (int i = 0; i < 4; ++i) rig.frame();
    const std::vector<std::string> texts = rig.ui().texts();
    EXPECT_TRUE(has_text(texts, c.drawn)) << c.line;
    // Compared as a whole string: "row 1" is also the start of "row 10" and "row 1000", which a
    // substring search would find.
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "row 1"), texts.end()) << c.line;
  }
}

TEST(EditorOpen, AFileOpenedToTypeInTakesTheKeyboard) {
  EditorRig rig;
  const stdfs::path made = rig.file("new.txt", "");
  rig.frame();
  rig.open_file(made);
  // Asked for before the tab has been drawn even once, so the request has to last until a frame
  // can give the text the keyboard.
  rig.editor().focus_text();
  rig.frame();
  rig.frame();
  ASSERT_TRUE(rig.editor().tabs()[0].view.text.focused);
  rig.ui().text("abc");
  rig.frame();
  EXPECT_EQ(rig.editor().tabs()[0].file.document.to_utf8(), "abc");
}

}  // namespace
}  // namespace vessarin::editor
