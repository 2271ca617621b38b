// Clipboard images pasted into a chat's composer from real X11 owners: xclip
// on a private Xvfb serves a PNG, headerless DIBs (a version 5 one and an
// 8-bit paletted one made by ImageMagick), a JPEG offered only as JPEG, a
// copied-file list and damaged or text-only content; each paste is attached
// (or refused with its notice) on a later frame, in the order asked for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "composer/clipboard_paste.hpp"
#include "chat_view/composer/attachments.hpp"
#include "files/image_data.hpp"
#include "platform/process.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "support/xvfb.hpp"
#include "util/encoding.hpp"

namespace vessarin::agent_panel {
namespace {

namespace stdfs = std::filesystem;

// Runs a program to its end and gives true only if it could be run and reported success, so a
// missing program and a failed one look alike to the caller. The result is read only after ok()
// has confirmed there is one.
bool run(std::vector<std::string> argv) {
  platform::ProcessSpec spec;
  spec.argv = std::move(argv);
  spec.env.set["MAGICK_THREAD_LIMIT"] = "1";
  spec.timeout = std::chrono::seconds(60);
  auto r = platform::run_process(spec);
  return r.ok() && r->success();
}

// Reads the file unchanged. One that cannot be opened gives an empty string, not an error.
std::string read_bytes(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the file's content. The stream is a temporary, closed at the end of the statement, so
// the bytes are written out before a program started afterwards reads them.
void write_bytes(const stdfs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

class ClipboardPaste : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PEER("Xvfb");
    REQUIRE_PEER("xclip");
    REQUIRE_PEER("convert");
    server = std::make_unique<vessarin::testing::XvfbServer>("640x480x24");
    ASSERT_TRUE(server->ok()) << server->error();
    // Copied into a string at once, because the pointer from getenv may no longer hold after the
    // setenv below.
    if (const char* old = std::getenv("DISPLAY")) old_display = old;
    // Set for the whole process, so that the xclip children and the paste code under test reach
    // the private server and not the desktop's own clipboard.
    setenv("DISPLAY", server->display().c_str(), 1);
  }
  void TearDown() override {
    // Ending the server first also ends the xclip that still serves the last offer, as it loses
    // its display.
    server.reset();
    if (old_display) {
      setenv("DISPLAY", old_display->c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
  }

  // xclip owns CLIPBOARD with the file under `target` (it serves until the
  // next owner or the server's end); back once it serves these bytes.
  void offer(const std::string& target, const stdfs::path& file) {
    // The target and file name reach the shell as positional arguments, with the extra "sh"
    // filling $0, so a name with spaces needs no quoting. The streams go to /dev/null because
    // xclip stays in the background to serve the selection, and an inherited pipe would remain
    // open with it.
    ASSERT_TRUE(run({"sh", "-c", "xclip -selection clipboard -t \"$1\" -i \"$2\" >/dev/null 2>&1 </dev/null", "sh",
                     target, file.string()}));
    // The command may return before the selection can be read, so the content is read back until
    // it equals the file. Without this wait a paste could still meet the previous owner's content.
    ASSERT_TRUE(vessarin::testing::wait_until([&] {
      const stdfs::path served = dir.path() / "served.bin";
      return run({"sh", "-c", "xclip -o -selection clipboard -t \"$1\" > \"$2\"", "sh", target, served.string()}) &&
             read_bytes(served) == read_bytes(file);
    }));
  }

  // A paste, then frames until it has been taken.
  void paste(bool quiet) {
    paste_clipboard_image(chat, ctx, quiet);
    settle();
  }
  // Plays the part of the frames: takes finished images until none is pending. focus_asked is only
  // ever set here, so one request among several calls is kept, and a test that checks it per case
  // must reset it first.
  void settle() {
    ASSERT_TRUE(vessarin::testing::wait_until([&] {
      if (take_composer_images(services, chat, ctx)) focus_asked = true;
      return chat.prompts.pending_composer_images.empty();
    }));
  }
  // Width and height of the last attached image's PNG.
  std::pair<std::uint32_t, std::uint32_t> last_size() const {
    // Needs at least one attached image, since back() on an empty vector is undefined; the tests
    // check the count before calling this.
    const std::string& url = chat.prompts.composer_images.back().data_url;
    EXPECT_TRUE(url.starts_with("data:image/png;base64,"));
    // The payload starts after the first comma: with this prefix the comma is at index 21, so
    // decoding starts at 22. Bytes that fail to decode end as the size 0 by 0, which shows up as a
    // mismatch.
    auto bytes = encoding::base64_decode(url.substr(url.find(',') + 1));
    auto img = files::decode_picture(bytes.value_or(""));
    return img ? std::pair{img->width, img->height} : std::pair{0u, 0u};
  }
  stdfs::path magick(const std::string& name, std::vector<std::string> args, const std::string& format = {}) {
    const stdfs::path out = dir.path() / name;
    // Puts the program's name first and the output last, as convert expects. A format such as
    // "BMP3:" in front of the path overrides what the file extension would select.
    args.insert(args.begin(), "convert");
    args.push_back(format + out.string());
    // A plain expectation, because googletest's fatal asserts cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(run(args));
    return out;
  }
  // ImageMagick's BMP without its 14-byte file header: headerless DIB data.
  stdfs::path dib(const std::string& name, std::vector<std::string> args, const std::string& format) {
    const stdfs::path bmp = magick(name + ".bmp", std::move(args), format);
    const stdfs::path out = dir.path() / name;
    // Dropping the first 14 bytes leaves the data starting at the info header. The BMP must be at
    // least that long, as substr throws for a start beyond the end.
    write_bytes(out, read_bytes(bmp).substr(14));
    return out;
  }

  std::unique_ptr<vessarin::testing::XvfbServer> server;
  std::optional<std::string> old_display;
  vessarin::testing::TempDir dir{"vessarin-paste"};
  ChatChannel chat;
  PanelServices services;
  ui::Context ctx;
  bool focus_asked = false;
};

TEST_F(ClipboardPaste, ImagesOfEveryOfferedFormatAttach) {
  struct Case {
    const char* what;
    std::string target;
    stdfs::path file;
    std::pair<std::uint32_t, std::uint32_t> size;
  };
  // The files are made before the loop starts. The image/bmp target appears both with headerless
  // data from dib() and with a complete BMP file from magick(), so both forms are covered. "BMP:"
  // leaves the header version to ImageMagick, while "BMP3:" fixes version 3.
  const std::vector<Case> cases = {
      {"a PNG", "image/png", magick("a.png", {"-size", "31x17", "xc:red"}), {31, 17}},
      {"a v5 DIB", "image/bmp", dib("v5.dib", {"-size", "12x9", "xc:#3366cc80"}, "BMP:"),
       {12, 9}},
      {"an 8-bit paletted DIB", "image/bmp",
       dib("pal.dib", {"-size", "20x12", "xc:", "+noise", "Random", "-type", "Palette", "-colors", "64", "-compress", "None"}, "BMP3:"),
       {20, 12}},
      {"a JPEG offered only as JPEG", "image/jpeg", magick("a.jpg", {"-size", "20x15", "xc:green"}), {20, 15}},
      {"a run-length BMP file", "image/bmp",
       magick("rle.bmp", {"-seed", "3", "-size", "97x13", "plasma:", "-colors", "16", "-type", "Palette", "-compress", "RLE"},
              "BMP3:"),
       {97, 13}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An old message is planted in each round to prove that a successful paste removes it.
    chat.prompts.composer_notice = "an older notice";
    // A fatal assert inside offer() leaves just that helper; the wrapper makes the test stop too,
    // so it does not go on to paste the wrong content.
    ASSERT_NO_FATAL_FAILURE(offer(c.target, c.file));
    focus_asked = false;
    paste(true);
    ASSERT_FALSE(chat.prompts.composer_images.empty());
    EXPECT_EQ(chat.prompts.composer_images.back().name, "Pasted image");
    // The expected size goes through the same fitting function as the product code, so the case
    // holds even where an image is scaled.
    EXPECT_EQ(last_size(), files::fit_image_size(c.size.first, c.size.second));
    EXPECT_TRUE(focus_asked);
    EXPECT_TRUE(chat.prompts.composer_notice.empty());
  }
  // The chat is shared by the rounds, so each case must have added exactly one image.
  EXPECT_EQ(chat.prompts.composer_images.size(), cases.size());
}

// The list names a text file, a JPEG and a PNG, in that order. The result must measure 14 by 11,
// which rules out the 8 by 8 PNG, and the space written as %20 shows that the paths are decoded.
TEST_F(ClipboardPaste, ACopiedFileListAttachesItsFirstImage) {
  const stdfs::path txt = dir.path() / "notes.txt";
  write_bytes(txt, "notes");
  const stdfs::path jpg = magick("shot one.jpg", {"-size", "14x11", "xc:blue"});
  const stdfs::path png = magick("later.png", {"-size", "8x8", "xc:white"});
  const stdfs::path list = dir.path() / "list.txt";
  write_bytes(list, "file://" + txt.string() + "\r\nfile://" + dir.path().string() + "/shot%20one.jpg\r\nfile://" +
                        png.string() + "\r\n");
  ASSERT_NO_FATAL_FAILURE(offer("text/uri-list", list));
  paste(false);
  ASSERT_EQ(chat.prompts.composer_images.size(), 1u);
  EXPECT_EQ(last_size(), files::fit_image_size(14, 11));

  // The same list with a damaged JPEG: nothing, and the no-image message.
  write_bytes(jpg, "\xFF\xD8\xFF\xE0 not really");
  // No new offer is needed, since the clipboard holds paths and the file is read again at each
  // paste. The intact PNG further down the list is not taken in place of the damaged JPEG.
  paste(false);
  EXPECT_EQ(chat.prompts.composer_images.size(), 1u);
  EXPECT_EQ(chat.prompts.composer_notice, kClipboardHasNoImage);
}

TEST_F(ClipboardPaste, DamagedImagesAndTextOnly) {
  const stdfs::path broken = dir.path() / "broken.png";
  write_bytes(broken, "\x89PNG\r\n\x1a\n and then nothing of use");
  ASSERT_NO_FATAL_FAILURE(offer("image/png", broken));
  // A quiet paste of an undecodable image says nothing; the same clipboard pasted loudly gives the
  // notice.
  paste(true);
  EXPECT_TRUE(chat.prompts.composer_notice.empty());  // quiet
  paste(false);
  EXPECT_EQ(chat.prompts.composer_notice, kPastedImageUndecodable);

  const stdfs::path text = dir.path() / "text.txt";
  write_bytes(text, "just words");
  ASSERT_NO_FATAL_FAILURE(offer("UTF8_STRING", text));
  chat.prompts.composer_notice = "an older notice";
  // Even a quiet paste that finds no image clears the older notice.
  paste(true);
  EXPECT_TRUE(chat.prompts.composer_notice.empty());
  paste(false);
  EXPECT_EQ(chat.prompts.composer_notice, kClipboardHasNoImage);
  EXPECT_TRUE(chat.prompts.composer_images.empty());
  // The flag is never reset in this test, so this covers each paste made so far.
  EXPECT_FALSE(focus_asked);

  // Without a display there is no clipboard to ask. The paste must still settle, with the same
  // message as a clipboard without an image.
  unsetenv("DISPLAY");
  paste(false);
  EXPECT_EQ(chat.prompts.composer_notice, kClipboardHasNoImage);
}

// Every entry goes through the one image path; what each says, and to whom
// the focus goes, is its own.
TEST_F(ClipboardPaste, EveryEntryAttachesThroughOnePathWithItsOwnTexts) {
  const stdfs::path good = magick("good.png", {"-size", "9x6", "xc:purple"});
  const stdfs::path damaged = dir.path() / "damaged.png";
  write_bytes(damaged, "\x89PNG\r\n\x1a\n cut short");
  const stdfs::path words = dir.path() / "words.txt";
  write_bytes(words, "only text on the clipboard");
  enum class Entry { File, QuietPaste, LoudPaste, Bytes };
  struct Case {
    const char* what;
    Entry entry;
    stdfs::path content;  // the file, or what xclip offers (as image/png unless it is text)
    std::string notice;
    std::string name;  // of the attached image; empty: none attached
    bool focus;
  };
  const std::string format(kImageFormatNotice);
  // An empty name stands for "nothing attached" and selects the branch at the end of the loop. The
  // unreadable file's notice holds the file name without its folder. The damaged content gives
  // three results: the format notice for a file or bytes, silence for a quiet paste and the
  // undecodable notice for a loud one.
  const std::vector<Case> cases = {
      {"a file: a good PNG", Entry::File, good, "", "good.png", false},
      {"a file: damaged bytes", Entry::File, damaged, format, "", false},
      {"a file: unreadable", Entry::File, dir.path() / "gone.png", "Could not read image file: gone.png", "", false},
      {"a quiet paste: a good PNG", Entry::QuietPaste, good, "", "Pasted image", true},
      {"a quiet paste: damaged bytes", Entry::QuietPaste, damaged, "", "", false},
      {"a quiet paste: no image", Entry::QuietPaste, words, "", "", false},
      {"a loud paste: a good PNG", Entry::LoudPaste, good, "", "Pasted image", true},
      {"a loud paste: damaged bytes", Entry::LoudPaste, damaged, std::string(kPastedImageUndecodable), "", false},
      {"a loud paste: no image", Entry::LoudPaste, words, std::string(kClipboardHasNoImage), "", false},
      {"bytes: a good PNG", Entry::Bytes, good, "", "handed", false},
      {"bytes: damaged", Entry::Bytes, damaged, format, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Images pile up over the cases, so each one is measured against the count before it.
    const std::size_t before = chat.prompts.composer_images.size();
    chat.prompts.composer_notice = "an older notice";
    focus_asked = false;
    switch (c.entry) {
      case Entry::File: attach_image_file(chat, ctx, c.content); break;
      case Entry::QuietPaste:
      case Entry::LoudPaste:
        // The case's path decides the target: the words file is offered as text, anything else as
        // a PNG, the damaged one included.
        ASSERT_NO_FATAL_FAILURE(offer(c.content == words ? "UTF8_STRING" : "image/png", c.content));
        paste_clipboard_image(chat, ctx, c.entry == Entry::QuietPaste);
        break;
      case Entry::Bytes:
        // Cleared by hand, so the empty notice expected for the good PNG does not depend on
        // add_composer_image removing the older one.
        chat.prompts.composer_notice.clear();
        add_composer_image(chat, ctx, read_bytes(c.content), "image/png", "handed");
        break;
    }
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(chat.prompts.composer_notice, c.notice);
    EXPECT_EQ(focus_asked, c.focus);
    if (c.name.empty()) {
      EXPECT_EQ(chat.prompts.composer_images.size(), before);
    } else {
      ASSERT_EQ(chat.prompts.composer_images.size(), before + 1);
      EXPECT_EQ(chat.prompts.composer_images.back().name, c.name);
      EXPECT_EQ(last_size(), files::fit_image_size(9, 6));
    }
  }
}

// Three requests are made before any is taken, with a picked file between two clipboard pastes. A
// file read that finishes before the first paste must still wait its turn, and the distinct name
// in the middle shows whether it did.
TEST_F(ClipboardPaste, PastesAttachInTheOrderAsked) {
  ASSERT_NO_FATAL_FAILURE(offer("image/png", magick("first.png", {"-size", "5x3", "xc:red"})));
  paste_clipboard_image(chat, ctx, true);
  attach_image_file(chat, ctx, magick("picked.png", {"-size", "7x4", "xc:blue"}));
  paste_clipboard_image(chat, ctx, true);
  // One call is enough for the three, as it goes on until nothing is pending.
  settle();
  ASSERT_EQ(chat.prompts.composer_images.size(), 3u);
  EXPECT_EQ(chat.prompts.composer_images[0].name, "Pasted image");
  EXPECT_EQ(chat.prompts.composer_images[1].name, "picked.png");
  EXPECT_EQ(chat.prompts.composer_images[2].name, "Pasted image");
}

}  // namespace
}  // namespace vessarin::agent_panel
