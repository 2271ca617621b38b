// The composer's attachments over real files: documents by kind, source and
// limit with their notices; pictures made by ImageMagick read, decoded and
// scaled on the pool and appended in call order; long pastes moved out of
// the field.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <filesystem>
#include <string>
#include <vector>

#include "chat_view/composer/attachments.hpp"
#include "chat_view/composer/composer_files.hpp"
#include "files/image_data.hpp"
#include "platform/process.hpp"
#include "support/files.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "util/encoding.hpp"

namespace vessarin::agent_panel {
namespace {

namespace stdfs = std::filesystem;
using sessions::DocumentSource;
using vessarin::testing::write_text;

// One composer with two sibling folders: `ws`, which the tests pass as the project root, and
// `outside`, which lies beyond it. `dir` is the first member, so the folders exist before the
// other members are used and are removed only after those are destroyed.
struct AttachRig {
  vessarin::testing::TempDir dir{"attach"};
  ChatChannel chat;
  PanelServices services;
  ui::Context ctx;
  stdfs::path ws() const { return dir.path() / "ws"; }
  stdfs::path outside() const { return dir.path() / "outside"; }
  AttachRig() {
    stdfs::create_directories(ws());
    stdfs::create_directories(outside());
  }
  // Frames until no image or document is pending.
  void settle() {
    // Results finished on the pool reach the lists only through the two take calls, so each poll
    // plays the part of one frame. A timeout fails the test, but this ASSERT only returns from
    // settle(); the caller carries on to its own checks.
    ASSERT_TRUE(vessarin::testing::wait_until([&] {
      take_composer_images(services, chat, ctx);
      take_composer_documents(chat);
      return !chat.prompts.attachments_pending();
    }));
  }
  std::vector<std::string> doc_names() const {
    std::vector<std::string> out;
    for (const auto& d : chat.prompts.composer_documents) out.push_back(d.name);
    return out;
  }
};

// True only if the converter started, ended within 60 seconds and reported success. Each argument
// is its own argv entry, so "(" and "rgba(255,0,0,0.5)" are written here without shell quoting.
bool magick(const std::vector<std::string>& args) {
  platform::ProcessSpec spec;
  spec.argv = {"convert"};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  // Keeps ImageMagick to one thread per conversion.
  spec.env.set["MAGICK_THREAD_LIMIT"] = "1";
  spec.timeout = std::chrono::seconds(60);
  auto r = platform::run_process(spec);
  return r.ok() && r->success();
}

// The picture a data URL carries, with its MIME type.
struct Carried {
  std::string mime;
  std::uint32_t width = 0, height = 0;
};
// Takes "data:image/png;base64,..." apart: the semicolon is at 14, so the MIME type is the 9
// characters from 5, and the payload starts after the comma. The payload is really decoded, so the
// size comes from the pixels and not from anything the composer recorded. A missing prefix or
// separator, bad base64 or an undecodable picture gives nullopt.
std::optional<Carried> carried(const std::string& url) {
  const std::size_t semi = url.find(';'), comma = url.find(',');
  if (!url.starts_with("data:") || semi == std::string::npos || comma == std::string::npos) return std::nullopt;
  auto bytes = encoding::base64_decode(std::string_view(url).substr(comma + 1));
  if (!bytes) return std::nullopt;
  auto img = files::decode_picture(*bytes);
  if (!img) return std::nullopt;
  return Carried{url.substr(5, semi - 5), img->width, img->height};
}

TEST(ComposerDocuments, PastedTextsAreNamedAndCounted) {
  AttachRig rig;
  // With no name given, the name is derived from the content: the error with its "at" line becomes
  // a stack trace and the braces become JSON. The first paste gets no number, the second gets 2.
  ASSERT_TRUE(add_composer_document(rig.chat, "\n  Error: boom\n  at main", std::nullopt, DocumentSource::Paste));
  ASSERT_TRUE(add_composer_document(rig.chat, "{\"a\": 1}", std::nullopt, DocumentSource::Paste));
  // A reference to the live list, so the additions made further down show through it.
  const auto& docs = rig.chat.prompts.composer_documents;
  EXPECT_EQ(rig.doc_names(), (std::vector<std::string>{"stack-trace.txt", "pasted-json-2.txt"}));
  EXPECT_EQ(docs[1].context_path, "pasted/pasted-json-2.txt");
  EXPECT_LT(docs[0].serial, docs[1].serial);

  // Both CRLF and a lone CR become LF before counting: the 6 bytes given end up as 5 characters on
  // 3 lines. A given name is kept as it is, and the source decides the "attached/" prefix where a
  // paste has "pasted/".
  ASSERT_TRUE(add_composer_document(rig.chat, "a\r\nb\rc", std::string("notes.txt"), DocumentSource::External));
  EXPECT_EQ(*docs[2].text, "a\nb\nc");
  EXPECT_EQ(docs[2].line_count, 3u);
  EXPECT_EQ(docs[2].char_count, 5u);
  EXPECT_EQ(docs[2].context_path, "attached/notes.txt");

  // Text of nothing but whitespace is refused silently: no document, no notice, and no paste
  // number used up, as the 3 below shows.
  EXPECT_FALSE(add_composer_document(rig.chat, " \n\t ", std::nullopt, DocumentSource::Paste));
  EXPECT_EQ(docs.size(), 3u);
  EXPECT_EQ(rig.chat.prompts.composer_notice, "");

  ASSERT_TRUE(add_workspace_document(rig.chat, "src/a.rs"));
  ASSERT_TRUE(add_composer_document(rig.chat, "five", std::nullopt, DocumentSource::Paste));
  // This is the fifth document but the third paste: notes.txt and the workspace file do not
  // advance the number.
  EXPECT_EQ(docs.back().name, "pasted-text-3.txt");
  // Pasted and workspace documents share one limit of five, so both kinds are refused from here on
  // and the list stays as it was.
  EXPECT_FALSE(add_composer_document(rig.chat, "six", std::nullopt, DocumentSource::Paste));
  EXPECT_FALSE(add_workspace_document(rig.chat, "src/b.rs"));
  EXPECT_EQ(docs.size(), 5u);
  EXPECT_EQ(rig.chat.prompts.composer_notice, "At most 5 document attachments \u2014 remove one to add another.");
}

TEST(ComposerDocuments, FilesByKindPlaceAndContent) {
  AttachRig rig;
  write_text(rig.outside() / "notes.dat", "plain text\n");
  // The explicit length keeps the NUL and the two bytes after it. Without it the string would end
  // at "II*", which is plain text.
  write_text(rig.outside() / "photo.tiff", std::string("II*\0\xff\xfe", 6));
  // The byte 0xff cannot occur in UTF-8. Under a .json name this gives the UTF-8 notice, while the
  // .tiff above is turned away as neither text nor image.
  write_text(rig.outside() / "data.json", std::string("{\"a\": \"\xff\"}"));
  stdfs::create_directories(rig.ws() / "sub");
  write_text(rig.ws() / "sub" / "a.txt", "inside\n");
  write_text(rig.outside() / "a.txt", "inside\n");
  // Creating the link works even where the target does not exist, which is why the check that uses
  // it looks for the target first.
  stdfs::create_symlink("/etc/passwd", rig.ws() / "passwd-link");

  attach_file(rig.chat, rig.ctx, rig.outside() / "notes.dat", rig.ws());
  // Read on the pool: its chip waits meanwhile and the list is untouched.
  EXPECT_EQ(rig.chat.prompts.pending_composer_documents.size(), 1u);
  EXPECT_TRUE(rig.chat.prompts.composer_documents.empty());
  rig.settle();
  ASSERT_EQ(rig.chat.prompts.composer_documents.size(), 1u);
  EXPECT_EQ(rig.chat.prompts.composer_documents[0].source, DocumentSource::External);
  EXPECT_EQ(rig.chat.prompts.composer_documents[0].context_path, "attached/notes.dat");

  attach_file(rig.chat, rig.ctx, rig.outside() / "photo.tiff", rig.ws());
  rig.settle();
  EXPECT_EQ(rig.chat.prompts.composer_notice, "Not a text document or image: photo.tiff");
  attach_file(rig.chat, rig.ctx, rig.outside() / "data.json", rig.ws());
  rig.settle();
  EXPECT_TRUE(rig.chat.prompts.composer_notice.starts_with("Could not read as UTF-8 text: data.json (")) << rig.chat.prompts.composer_notice;
  // Neither failure added anything; only notes.dat is held.
  EXPECT_EQ(rig.chat.prompts.composer_documents.size(), 1u);

  attach_file(rig.chat, rig.ctx, rig.ws() / "sub" / "a.txt", rig.ws());
  rig.settle();
  // Valid only until the list grows, so each attached file gets its own reference after settling.
  const auto& ws_doc = rig.chat.prompts.composer_documents.back();
  EXPECT_EQ(ws_doc.source, DocumentSource::Workspace);
  EXPECT_EQ(ws_doc.context_path, "sub/a.txt");
  // A workspace document carries just its path relative to the root, with no text. The outside
  // file of the same name and content, attached next, does carry its text.
  EXPECT_EQ(ws_doc.text, nullptr);
  // The notice left by data.json is gone after a successful attach.
  EXPECT_EQ(rig.chat.prompts.composer_notice, "");

  attach_file(rig.chat, rig.ctx, rig.outside() / "a.txt", rig.ws());
  rig.settle();
  const auto& ext_doc = rig.chat.prompts.composer_documents.back();
  EXPECT_EQ(ext_doc.source, DocumentSource::External);
  ASSERT_NE(ext_doc.text, nullptr);
  EXPECT_EQ(*ext_doc.text, "inside\n");

  // A FIFO is never read (it would wait for a writer).
  ASSERT_EQ(::mkfifo((rig.outside() / "pipe.txt").c_str(), 0600), 0);
  // With no project root given, the file has no workspace to belong to.
  attach_file(rig.chat, rig.ctx, rig.outside() / "pipe.txt", std::nullopt);
  rig.settle();
  EXPECT_TRUE(rig.chat.prompts.composer_notice.starts_with("Could not read as UTF-8 text: pipe.txt ("))
      << rig.chat.prompts.composer_notice;

  // A picked file gone before it was read.
  attach_file(rig.chat, rig.ctx, rig.outside() / "gone.txt", std::nullopt);
  rig.settle();
  EXPECT_EQ(rig.chat.prompts.composer_notice, "Could not read as UTF-8 text: gone.txt (the file could not be read)");

  // A link inside the project to a file outside it is, canonically, outside.
  if (stdfs::exists("/etc/passwd")) {
    attach_file(rig.chat, rig.ctx, rig.ws() / "passwd-link", rig.ws());
    rig.settle();
    EXPECT_EQ(rig.chat.prompts.composer_documents.back().source, DocumentSource::External);
  }
}

TEST(ComposerImages, PicturesAreFittedAndKeptInCallOrder) {
  REQUIRE_PEER("convert");
  AttachRig rig;
  const stdfs::path d = rig.outside();
  ASSERT_TRUE(magick({"-size", "100x50", "xc:red", (d / "small.png").string()}));
  ASSERT_TRUE(magick({"-size", "3200x1600", "gradient:", (d / "wide.jpg").string()}));
  // Two frames, yellow and blue, go in; the case table expects a single picture from them.
  ASSERT_TRUE(magick({"-size", "40x20", "xc:yellow", "xc:blue", "-loop", "0", (d / "anim.gif").string()}));
  ASSERT_TRUE(magick({"-size", "300x100", "xc:green", (d / "pic.webp").string()}));
  ASSERT_TRUE(magick({"-size", "64x32", "xc:rgba(255,0,0,0.5)", "-type", "TrueColorAlpha", (d / "alpha.bmp").string()}));
  ASSERT_TRUE(magick({"-size", "120x60", "xc:cyan", "-colorspace", "CMYK", (d / "cmyk.jpg").string()}));
  // The seed comes before "plasma:" so the pattern is the same on each run. Run-length encoding in
  // a BMP needs palette pixels, hence the 16 colours, and the "BMP3:" prefix selects the version 3
  // header.
  ASSERT_TRUE(magick({"-seed", "5", "-size", "97x13", "plasma:", "-colors", "16", "-type", "Palette", "-compress",
                      "RLE", "BMP3:" + (d / "rle.bmp").string()}));
  // Icons: a 16 and a 48 pixel picture as BMP entries (the larger one is
  // taken), and a 256 pixel one stored as PNG.
  ASSERT_TRUE(magick({"-size", "48x48", "xc:rgba(0,0,255,0.5)", "(", "+clone", "-resize", "16x16", ")",
                      (d / "small.ico").string()}));
  ASSERT_TRUE(magick({"-size", "256x256", "xc:orange", (d / "big.ico").string()}));
  struct Case {
    const char* file;
    std::uint32_t width, height;
  };
  // The longer side becomes 1600 and the other follows, for small pictures as well as large:
  // 300x100 gives 1600x533, and 97x13 gives 1600x214 (1600 * 13 / 97 = 214.4). The order here is
  // the call order that the results are compared with by index.
  const Case cases[] = {{"small.png", 1600, 800},  {"wide.jpg", 1600, 800},   {"anim.gif", 1600, 800},
                        {"pic.webp", 1600, 533},   {"alpha.bmp", 1600, 800},  {"cmyk.jpg", 1600, 800},
                        {"small.ico", 1600, 1600}, {"big.ico", 1600, 1600}, {"rle.bmp", 1600, 214}};
  // An icon is no image by its name: it is attached as a picture all the same.
  for (const Case& c : cases) {
    if (stdfs::path(c.file).extension() == ".ico") {
      attach_image_file(rig.chat, rig.ctx, d / c.file);
    } else {
      attach_file(rig.chat, rig.ctx, d / c.file, std::nullopt);
    }
  }
  // Counted before the first take, so all the pictures are still waiting.
  EXPECT_EQ(rig.chat.prompts.pending_composer_images.size(), std::size(cases));
  rig.settle();
  const auto& images = rig.chat.prompts.composer_images;
  ASSERT_EQ(images.size(), std::size(cases)) << rig.chat.prompts.composer_notice;
  for (std::size_t i = 0; i < images.size(); ++i) {
    EXPECT_EQ(images[i].name, cases[i].file);
    const auto got = carried(images[i].data_url);
    ASSERT_TRUE(got) << cases[i].file;
    // Whatever format went in, the composer holds a PNG.
    EXPECT_EQ(got->mime, "image/png") << cases[i].file;
    EXPECT_EQ(got->width, cases[i].width) << cases[i].file;
    EXPECT_EQ(got->height, cases[i].height) << cases[i].file;
    // The index keeps texture names apart even for equal file names; the first one is
    // "attach-small.png-0".
    EXPECT_EQ(images[i].texture.name, "attach-" + std::string(cases[i].file) + "-" + std::to_string(i));
  }
}

TEST(ComposerImages, WhatDoesNotDecodeSaysSo) {
  REQUIRE_PEER("convert");
  AttachRig rig;
  const stdfs::path d = rig.outside();
  ASSERT_TRUE(magick({"-size", "400x300", "plasma:", (d / "full.png").string()}));
  const std::string full = vessarin::testing::read_text(d / "full.png");
  // The first third keeps the PNG header, so the picture looks valid until its pixel data breaks
  // off.
  write_text(d / "truncated.png", full.substr(0, full.size() / 3));
  write_text(d / "empty.png", "");
  // A header declaring 30000 x 30000 pixels, and nothing after it.
  std::string huge("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x75\x30\0\0\x75\x30\x08\x06\0\0\0", 29);
  huge += std::string("\0\0\0\0", 4);
  write_text(d / "huge.png", huge);
  for (const char* name : {"truncated.png", "empty.png", "huge.png"}) {
    attach_image_file(rig.chat, rig.ctx, d / name);
    rig.settle();
    EXPECT_EQ(rig.chat.prompts.composer_notice, kImageFormatNotice) << name;
    // Cleared so that the next file cannot pass on the notice of the one before.
    rig.chat.prompts.composer_notice.clear();
  }
  attach_image_file(rig.chat, rig.ctx, d / "missing.png");
  rig.settle();
  // A file that cannot be read has its own notice, distinct from one that was read but did not
  // decode.
  EXPECT_EQ(rig.chat.prompts.composer_notice, "Could not read image file: missing.png");
  EXPECT_TRUE(rig.chat.prompts.composer_images.empty());
}

TEST(LongPastes, TheLimitsAndWhereTheTextIsCut) {
  AttachRig rig;
  // 4,999 characters on 78 lines stays.
  std::string short_one;
  // 77 lines of 64 characters make 4928, and the 71 more added below reach 4999, one short of the
  // 5000 that counts as long.
  for (int i = 0; i < 77; ++i) short_one += std::string(63, 'x') + "\n";
  short_one += std::string(4999 - short_one.size(), 'y');
  ASSERT_EQ(short_one.size(), 4999u);
  EXPECT_FALSE(is_long_paste(short_one));
  EXPECT_TRUE(is_long_paste(std::string(5000, 'z')));
  // Only 79 characters, so here it is the number of lines that makes the paste long.
  EXPECT_TRUE(is_long_paste(std::string(79, '\n')));

  std::string field = "before " + short_one;
  // The field already contains the paste when this is called. A short one is left there and false
  // is returned.
  EXPECT_FALSE(attach_long_paste(rig.chat, field, short_one));
  EXPECT_EQ(field, "before " + short_one);

  const std::string eighty = [] {
    std::string s;
    for (int i = 0; i < 80; ++i) s += "line " + std::to_string(i) + "\n";
    return s;
  }();
  // About 630 characters, long by its lines alone. The paste is cut out where it stands, so the
  // spaces on both sides of it remain and "ask about  please" has two.
  field = "ask about " + eighty + " please";
  ASSERT_TRUE(attach_long_paste(rig.chat, field, eighty));
  EXPECT_EQ(field, "ask about  please");
  EXPECT_EQ(rig.chat.prompts.composer_notice, "Long paste attached as pasted-text.txt");
  ASSERT_EQ(rig.chat.prompts.composer_documents.size(), 1u);
  EXPECT_EQ(*rig.chat.prompts.composer_documents[0].text, eighty);

  const std::string five_k(5000, 'q');
  field = "x" + five_k;
  ASSERT_TRUE(attach_long_paste(rig.chat, field, five_k));
  EXPECT_EQ(field, "x");
  EXPECT_EQ(rig.chat.prompts.composer_documents.back().name, "pasted-text-2.txt");

  // With five documents held the paste stays in the field.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(add_workspace_document(rig.chat, "f" + std::to_string(i)));
  field = five_k;
  EXPECT_FALSE(attach_long_paste(rig.chat, field, five_k));
  EXPECT_EQ(field, five_k);
  EXPECT_EQ(rig.chat.prompts.composer_notice, "At most 5 document attachments \u2014 remove one to add another.");
}

TEST(ComposerDocuments, InsertingADocumentBackIntoTheMessage) {
  AttachRig rig;
  ASSERT_TRUE(add_composer_document(rig.chat, "the text", std::string("n.txt"), DocumentSource::External));
  ASSERT_TRUE(add_workspace_document(rig.chat, "src/main.rs"));
  // Both references are taken after the last addition, so nothing moves the documents while they
  // are in use.
  const auto& text_doc = rig.chat.prompts.composer_documents[0];
  const auto& ws_doc = rig.chat.prompts.composer_documents[1];
  struct Case {
    std::string message;
    bool workspace;
    std::string after;
  };
  // Document text goes on a line of its own, a workspace file as "@" and its path after a space.
  // The separator is added only if the message is not empty and does not already end with it:
  // "look" and "look\n" give the same result.
  const Case cases[] = {
      {"", false, "the text"},           {"look", false, "look\nthe text"}, {"look\n", false, "look\nthe text"},
      {"", true, "@src/main.rs"},        {"see", true, "see @src/main.rs"}, {"see ", true, "see @src/main.rs"},
  };
  for (const Case& c : cases) {
    std::string message = c.message;
    insert_document_into(message, c.workspace ? ws_doc : text_doc);
    EXPECT_EQ(message, c.after) << c.message;
  }
}

// The add menu's dialogs ask the window's chooser for several files under
// their filter; the answer comes back once, with what it is for, and a
// cancel (no paths) adds nothing.
class ListedChooser final : public widgets::FileChooser {
 public:
  explicit ListedChooser(std::vector<stdfs::path> paths) : paths_(std::move(paths)) {}
  std::vector<stdfs::path> choose(const widgets::FileChoiceRequest& request, const CancelFlag&) override {
    // The picker may call this from its job's thread while the test looks at `asked`, so both
    // sides take the lock. `paths_` needs none for that, as it is never changed after
    // construction.
    std::lock_guard lock(mu);
    asked.push_back(request);
    return paths_;
  }
  std::mutex mu;
  std::vector<widgets::FileChoiceRequest> asked;

 private:
  std::vector<stdfs::path> paths_;
};

TEST(ComposerPickers, SeveralFilesUnderTheirFilterThroughTheWindowsChooser) {
  const widgets::FileChoiceRequest images = composer_file_request(ComposerPickKind::Images);
  EXPECT_EQ(images.mode, widgets::ChooseMode::OpenFiles);
  ASSERT_EQ(images.filters.size(), 1u);
  EXPECT_EQ(images.filters[0].name, "Images");
  EXPECT_EQ(images.filters[0].patterns, (std::vector<std::string>{"*.png", "*.jpg", "*.jpeg", "*.gif", "*.webp"}));
  const widgets::FileChoiceRequest docs = composer_file_request(ComposerPickKind::Files);
  ASSERT_EQ(docs.filters.size(), 1u);
  EXPECT_EQ(docs.filters[0].name, "Documents");
  // The count and the last pattern stand in for spelling out the whole list.
  EXPECT_EQ(docs.filters[0].patterns.size(), 29u);
  EXPECT_EQ(docs.filters[0].patterns.back(), "*.patch");
  const std::vector<std::string> argv = widgets::zenity_file_selection_argv(docs);
  EXPECT_NE(std::find(argv.begin(), argv.end(), "--multiple"), argv.end());

  ui::Context ctx;
  auto gate = std::make_shared<app::PickerGate>();
  // The line break inside the second name must come through as part of one path and not split it
  // in two.
  auto chooser = std::make_shared<ListedChooser>(std::vector<stdfs::path>{"/a/one.md", "/b/two\nlines.txt"});
  ComposerFilePick pick;
  ASSERT_TRUE(pick.start(ComposerPickKind::Files, chooser, gate, ctx));
  // One dialog at a time, also for the window's other dialogs.
  EXPECT_FALSE(pick.start(ComposerPickKind::Images, chooser, gate, ctx));
  std::optional<ComposerFilePick::Choice> choice;
  // The answer arrives from another thread, so take() is polled. It hands the answer over once:
  // the next call is empty and the pick is no longer pending.
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return (choice = pick.take()).has_value(); }));
  EXPECT_EQ(choice->kind, ComposerPickKind::Files);
  EXPECT_EQ(choice->paths, (std::vector<stdfs::path>{"/a/one.md", "/b/two\nlines.txt"}));
  EXPECT_FALSE(pick.take());
  EXPECT_FALSE(pick.pending());
  {
    std::lock_guard lock(chooser->mu);
    ASSERT_EQ(chooser->asked.size(), 1u);
    EXPECT_EQ(chooser->asked[0].title, "Attach files");
  }

  // The job leaves the gate just after it posts its answer: the next dialog
  // waits for that, as a click a frame later always does.
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return !gate->busy(); }));
  auto cancelled = std::make_shared<ListedChooser>(std::vector<stdfs::path>{});
  ASSERT_TRUE(pick.start(ComposerPickKind::Images, cancelled, gate, ctx));
  // `choice` still holds the first answer here; each poll overwrites it, so the wait ends on the
  // new one.
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return (choice = pick.take()).has_value(); }));
  EXPECT_EQ(choice->kind, ComposerPickKind::Images);
  // A cancel still arrives as an answer with its kind, only without paths, so the caller can tell
  // it from a dialog that is still open.
  EXPECT_TRUE(choice->paths.empty());
}

}  // namespace
}  // namespace vessarin::agent_panel
