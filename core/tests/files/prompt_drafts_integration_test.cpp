// The prompt drafts file over real folders: its one written form, the forms
// it reads and those it refuses (moved aside, never replaced), the staging
// sweep, the staged copies of outside documents and the staged paths that
// must never leave the staging folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "files/prompt_drafts.hpp"
#include "platform/process.hpp"
#include "support/files.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"
#include "util/time.hpp"

namespace vessarin::files {
namespace {

namespace stdfs = std::filesystem;
namespace vt = vessarin::testing;

// Two drafts, the first with images and documents, the second empty.
std::vector<PromptDraft> sample_drafts() {
  std::vector<PromptDraft> drafts(2);
  drafts[0].id = 3;
  drafts[0].text = "fix the build";
  drafts[0].images = {"data:image/png;base64,AA", "data:image/png;base64,BB"};
  // The external document's staged_rel starts with 3, the id of the draft that holds it. The
  // workspace document leaves it empty.
  drafts[0].documents = {{"notes.md", "attached/notes.md", "external", "3/notes.md"}, {"a.txt", "src/a.txt", "workspace", ""}};
  // Ids 3 and 7 leave a gap, so an expected next id of 8 can only mean the largest id plus one;
  // counting the drafts would give 3.
  drafts[1].id = 7;
  return drafts;
}

// ws is a folder inside the temporary one, so a test can put files beside ws and have them count
// as outside the workspace while they still sit under the same temporary folder.
struct DraftsRig {
  vt::TempDir dir{"drafts"};
  ManualClock clock;
  stdfs::path ws() const { return dir.path() / "ws"; }
  // Members are initialised before this body runs, so ws() can already read dir here.
  DraftsRig() { stdfs::create_directories(ws() / ".vessarin"); }
  void write_file(std::string_view text) const { vt::write_text(prompt_drafts_path(ws()), text); }
};

TEST(PromptDraftsFile, TheWrittenFormKeyOrderAndEmptyList) {
  DraftsRig rig;
  ASSERT_TRUE(save_prompt_drafts(rig.ws(), {}).ok());
  // An empty list is written as two characters with no newline after them, and saving still
  // creates the file.
  EXPECT_EQ(vt::read_text(prompt_drafts_path(rig.ws())), "[]");
  const std::vector<PromptDraft> drafts = sample_drafts();
  ASSERT_TRUE(save_prompt_drafts(rig.ws(), drafts).ok());
  const std::string text = vt::read_text(prompt_drafts_path(rig.ws()));
  // The prefix fixes the two-space indent and the order id, text, images, with each image on a
  // line of its own.
  EXPECT_TRUE(text.starts_with("[\n  {\n    \"id\": 3,\n    \"text\": \"fix the build\",\n    \"images\": [\n      \"data:")) << text;
  // find returns the first hit, so these order checks look at the first draft, the one that has
  // images and documents.
  EXPECT_LT(text.find("\"id\": 3"), text.find("\"text\""));
  EXPECT_LT(text.find("\"images\""), text.find("\"documents\""));
  EXPECT_LT(text.find("\"name\""), text.find("\"context_path\""));
  EXPECT_LT(text.find("\"source\""), text.find("\"staged_rel\""));
  // No sample string holds the word null, so a hit here would be a written null value.
  EXPECT_EQ(text.find("null"), std::string::npos);
  // Only the second draft has both lists empty, so this match shows that empty lists are written
  // as [] and not left out.
  EXPECT_NE(text.find("\"images\": [],\n    \"documents\": []"), std::string::npos) << text;
  const PromptDraftsLoad load = load_prompt_drafts(rig.ws(), rig.clock);
  EXPECT_EQ(load.drafts, drafts);
  EXPECT_EQ(load.next_id, 8u);
}

// Another program's JSON reader sees the same key order and no null.
TEST(PromptDraftsFile, PythonsReaderSeesTheKeyOrder) {
  REQUIRE_PEER("python3");
  DraftsRig rig;
  ASSERT_TRUE(save_prompt_drafts(rig.ws(), sample_drafts()).ok());
  platform::ProcessSpec spec;
  // json.load fills each dict in the order of the text, so list(x) compares key order and not only
  // which keys exist. The *2 demands all four keys of the empty second draft too.
  spec.argv = {"python3", "-c",
               "import json,sys; d=json.load(open(sys.argv[1])); "
               "assert [list(x) for x in d]==[['id','text','images','documents']]*2; "
               "assert list(d[0]['documents'][0])==['name','context_path','source','staged_rel']; print('ok')",
               prompt_drafts_path(rig.ws()).string()};
  auto r = platform::run_process(spec);
  // ok() does not tell how the script ended. A failed Python assert shows up below as a missing
  // "ok", with its traceback taken from stderr_text.
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->stdout_text, "ok\n") << r->stderr_text;
}

TEST(PromptDraftsFile, AcceptedAndRefusedForms) {
  struct Case {
    const char* text;
    bool accepted;
    std::size_t drafts;
  };
  // The accepted rows allow unknown keys, any key order, left-out lists and a left-out staged_rel.
  // They also allow arrays in place of objects, read by position as id, text, images, documents,
  // where trailing values may be absent. The refused rows include a missing text, an object at the
  // top, a negative or fractional id, a null, a repeated key, characters after the list and an
  // image that is a number.
  const Case cases[] = {
      {"  [ ]  ", true, 0},
      {R"([{"text":"t","id":4,"extra":1}])", true, 1},
      {R"([{"id":1,"text":"t","documents":[{"name":"n","context_path":"c","source":"workspace"}]}])", true, 1},
      {R"([[2,"positional"],[3,"x",["data:a"],[["n","attached/n","external","3/n"]]]])", true, 2},
      {R"([{"id":1}])", false, 0},
      {R"({"id":1,"text":"t"})", false, 0},
      {R"([{"id":-1,"text":"t"}])", false, 0},
      {R"([{"id":1.5,"text":"t"}])", false, 0},
      {R"([{"id":1,"text":null}])", false, 0},
      {R"([{"id":1,"id":2,"text":"t"}])", false, 0},
      {R"([{"id":1,"text":"t","documents":[{"name":"n","source":"paste"}]}])", false, 0},
      {R"([{"id":1,"text":"t"}] x)", false, 0},
      {R"([{"id":1,"text":"t","images":[3]}])", false, 0},
  };
  for (const Case& c : cases) {
    auto r = parse_prompt_drafts(c.text);
    EXPECT_EQ(r.ok(), c.accepted) << c.text;
    // The count is compared only for accepted texts; the 0 in the refused rows is never looked at.
    if (r.ok()) {
      EXPECT_EQ(r->size(), c.drafts) << c.text;
    }
  }
  auto positional = parse_prompt_drafts(R"([[3,"x",["data:a"],[["n","attached/n","external","3/n"]]]])");
  ASSERT_TRUE(positional.ok());
  EXPECT_EQ((*positional)[0].documents[0].staged_rel, "3/n");
  // The forms mix: the draft is an object while its document is an array. With three values
  // instead of four, staged_rel stays empty, and an empty text is still a text.
  auto no_staged = parse_prompt_drafts(R"([{"id":1,"text":"","documents":[["n","c","workspace"]]}])");
  ASSERT_TRUE(no_staged.ok());
  EXPECT_EQ((*no_staged)[0].documents[0].staged_rel, "");
  EXPECT_TRUE((*no_staged)[0].images.empty());
}

// The file is written and read without a JSON tree; the text must stay the
// library's own pretty form, and any form the library reads must read the
// same, escapes, white space and non-ASCII text included.
TEST(PromptDraftsFile, TheWrittenTextIsTheLibrarysFormAndReadsBackWhateverItsSpacing) {
  // The strings cover characters JSON must escape, control characters, UTF-8 of two, three and
  // four bytes, and U+D7FF, the last code point before the surrogates. The nul is appended as a
  // char because a C string literal converted to std::string would end at it.
  const std::string texts[] = {
      "",
      "plain",
      "quote \" and backslash \\ and slash /",
      "lines\nand\ttabs\r\n",
      std::string("control \x01\x1f and nul ") + '\0' + " inside",
      "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xed\x9f\xbf",
      "del \x7f",
  };
  std::vector<PromptDraft> drafts;
  std::uint64_t id = 1;
  for (const std::string& t : texts) {
    PromptDraft d;
    d.id = id++;
    d.text = t;
    // Ids run from 1 to 7, so drafts 2, 4 and 6 get images, 3 and 6 get documents, and 1, 5 and 7
    // keep both lists empty. Reusing t in these fields sends the quotes, line breaks and non-ASCII
    // text through more than the text field.
    if (d.id % 2 == 0) d.images = {"data:image/png;base64,QUJD", t};
    if (d.id % 3 == 0) d.documents = {{t, "attached/" + t, "external", "3/n"}, {"a", "b", "workspace", ""}};
    drafts.push_back(std::move(d));
  }
  // The last id becomes 18446744073709551615, which a reader going through a double could not keep
  // exactly. It is set after the loop, so it has no part in the choice of lists above.
  drafts.back().id = std::numeric_limits<std::uint64_t>::max();

  // The same drafts are built as a library tree, with keys inserted in the written order, because
  // the comparison below is byte for byte and so covers key order as well.
  Json oracle = Json::array();
  for (const PromptDraft& d : drafts) {
    Json docs = Json::array();
    for (const PromptDraftDoc& doc : d.documents) {
      docs.push_back({{"name", doc.name}, {"context_path", doc.context_path}, {"source", doc.source},
                      {"staged_rel", doc.staged_rel}});
    }
    oracle.push_back({{"id", d.id}, {"text", d.text}, {"images", d.images}, {"documents", std::move(docs)}});
  }
  const std::string text = prompt_drafts_text(drafts);
  EXPECT_EQ(text, json::dump_pretty(oracle));

  const std::string spaced = oracle.dump(4);
  const std::string compact = json::dump_compact(oracle);
  std::string ascii_escaped = oracle.dump(-1, ' ', /*ensure_ascii=*/true);
  for (const std::string& form : {text, spaced, compact, ascii_escaped, " \r\n\t" + text + "\n"}) {
    auto back = parse_prompt_drafts(form);
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(*back, drafts);
  }

  // What the library refuses stays refused, whichever reader looked first.
  const std::string refused[] = {
      R"([{"id":01,"text":"t","images":[],"documents":[]}])",
      R"([{"id":1e2,"text":"t","images":[],"documents":[]}])",
      R"([{"id":18446744073709551616,"text":"t","images":[],"documents":[]}])",
      std::string(R"([{"id":1,"text":"bad )") + "\xc3(" + R"(","images":[],"documents":[]}])",
      std::string(R"([{"id":1,"text":"overlong )") + "\xc0\xaf" + R"(","images":[],"documents":[]}])",
      std::string(R"([{"id":1,"text":"raw )") + "\n" + R"( line","images":[],"documents":[]}])",
      R"([{"id":1,"text":"bad \q escape","images":[],"documents":[]}])",
      R"([{"id":1,"text":"lone \udc00","images":[],"documents":[]}])",
      R"([{"id":1,"text":"t","images":["unterminated],"documents":[]}])",
      R"([{"id":1,"text":"t","images":[],"documents":[]},])",
      R"([{"id":1,"text":"t","images":[],"documents":[]}]])",
  };
  // The id 1e2 equals 100 but is not written as an integer, and 18446744073709551616 is one above
  // the largest id accepted earlier. Other rows break UTF-8 (a lead byte followed by a bracket, an
  // overlong slash) or JSON itself (a leading zero, a raw newline, a low surrogate alone, a
  // trailing comma).
  for (const std::string& r : refused) EXPECT_FALSE(parse_prompt_drafts(r).ok()) << r;
}

TEST(PromptDraftsFile, NextIdsAndTheSweep) {
  DraftsRig rig;
  // No file: none, id 1, every numbered staging folder gone.
  stdfs::create_directories(draft_staging_dir(rig.ws(), 9));
  // Loading also sweeps. Without a file no id is in use, so folder 9 belongs to no draft and goes.
  PromptDraftsLoad load = load_prompt_drafts(rig.ws(), rig.clock);
  EXPECT_TRUE(load.drafts.empty());
  EXPECT_EQ(load.next_id, 1u);
  // A missing file is a normal start and is not reported as one moved aside.
  EXPECT_FALSE(load.moved_to);
  EXPECT_FALSE(stdfs::exists(draft_staging_dir(rig.ws(), 9)));

  rig.write_file(R"([{"id":3,"text":"a"},{"id":7,"text":"b"}])");
  // Only 3 and 7 are ids in the file, so 5 is the folder the sweep has to remove.
  for (int id : {3, 5, 7}) stdfs::create_directories(draft_staging_dir(rig.ws(), id));
  // Two entries the sweep must leave alone: a folder whose name is not a number, and below it a
  // numbered name that is a plain file.
  stdfs::create_directories(draft_attachments_dir(rig.ws()) / "notes");
  vt::write_text(draft_attachments_dir(rig.ws()) / "11", "a file, not a folder");
  // A numbered link to a folder elsewhere: never followed into.
  stdfs::create_directories(rig.dir.path() / "elsewhere");
  vt::write_text(rig.dir.path() / "elsewhere" / "keep.txt", "keep");
  stdfs::create_directory_symlink(rig.dir.path() / "elsewhere", draft_attachments_dir(rig.ws()) / "12");
  load = load_prompt_drafts(rig.ws(), rig.clock);
  ASSERT_EQ(load.drafts.size(), 2u);
  // The next id comes from the drafts alone: entries named 11 and 12 lie in the attachments
  // folder, yet the answer is 7 + 1 = 8.
  EXPECT_EQ(load.next_id, 8u);
  EXPECT_TRUE(stdfs::exists(draft_staging_dir(rig.ws(), 3)));
  EXPECT_TRUE(stdfs::exists(draft_staging_dir(rig.ws(), 7)));
  EXPECT_FALSE(stdfs::exists(draft_staging_dir(rig.ws(), 5)));
  EXPECT_TRUE(stdfs::exists(draft_attachments_dir(rig.ws()) / "notes"));
  EXPECT_TRUE(stdfs::exists(draft_attachments_dir(rig.ws()) / "11"));
  EXPECT_TRUE(stdfs::exists(rig.dir.path() / "elsewhere" / "keep.txt"));

  // The largest id stays itself.
  std::vector<PromptDraft> top(1);
  // One more than this value would wrap round to 0, so the function must return it unchanged.
  top[0].id = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(next_draft_id(top), std::numeric_limits<std::uint64_t>::max());
}

TEST(PromptDraftsFile, AFileThatDoesNotReadIsMovedAsideAndNothingSwept) {
  DraftsRig rig;
  // This is valid JSON, but the draft has no text, so the whole file is refused.
  rig.write_file(R"([{"id":3}])");
  stdfs::create_directories(draft_staging_dir(rig.ws(), 3));
  const PromptDraftsLoad load = load_prompt_drafts(rig.ws(), rig.clock);
  EXPECT_TRUE(load.drafts.empty());
  ASSERT_TRUE(load.moved_to);
  EXPECT_EQ(vt::read_text(*load.moved_to), R"([{"id":3}])");
  EXPECT_TRUE(load.moved_to->filename().string().starts_with("prompt-drafts.json.corrupt-"));
  // With the old path empty, a later save cannot overwrite the text that did not read.
  EXPECT_FALSE(stdfs::exists(prompt_drafts_path(rig.ws())));
  // The returned list is empty, and a sweep based on it would delete folder 3, as it deleted 9 in
  // the test above. The moved file still names draft 3, so its folder has to stay.
  EXPECT_TRUE(stdfs::exists(draft_staging_dir(rig.ws(), 3)));
}

TEST(PromptDraftsFile, ManyDraftsAndALargePictureRoundTrip) {
  DraftsRig rig;
  std::vector<PromptDraft> drafts(10'000);
  for (std::size_t i = 0; i < drafts.size(); ++i) {
    // Ids start at 1 while the texts count from 0, so the last draft has id 10000 and text "draft
    // 9999", and the next id is 10001.
    drafts[i].id = i + 1;
    drafts[i].text = "draft " + std::to_string(i);
  }
  drafts[0].images = {"data:image/png;base64," + std::string(50u * 1024 * 1024, 'A')};
  ASSERT_TRUE(save_prompt_drafts(rig.ws(), drafts).ok());
  const PromptDraftsLoad load = load_prompt_drafts(rig.ws(), rig.clock);
  ASSERT_EQ(load.drafts.size(), drafts.size());
  // Comparing sizes keeps a failed check from printing two strings of 50 MiB each.
  EXPECT_EQ(load.drafts[0].images[0].size(), drafts[0].images[0].size());
  EXPECT_EQ(load.drafts.back().text, "draft 9999");
  EXPECT_EQ(load.next_id, 10'001u);
}

TEST(PromptDraftsStaging, OutsideDocumentsAreStagedUnderFreeNames) {
  DraftsRig rig;
  // The folder lies beside ws, so its files are external. Two of them share one file name, which
  // forces a clash in the staging folder.
  const stdfs::path out = rig.dir.path() / "out";
  stdfs::create_directories(out / "b");
  vt::write_text(out / "my report (final).md", "first");
  vt::write_text(out / "b" / "my report (final).md", "second");
  vt::write_text(rig.ws() / "src" / "a.rs", "fn a() {}");
  vt::write_text(out / "blob.dat", std::string("\xff\xfe", 2));
  std::vector<PromptDraft> drafts(1);
  drafts[0].id = 4;
  // Five paths give three documents: a.rs is listed twice but attached once, and blob.dat, whose
  // bytes are not valid UTF-8, is left out.
  attach_files_to_draft(drafts, rig.ws(), 4,
                        {out / "my report (final).md", out / "b" / "my report (final).md", rig.ws() / "src" / "a.rs",
                         rig.ws() / "src" / "a.rs", out / "blob.dat"},
                        false);
  const auto& docs = drafts[0].documents;
  ASSERT_EQ(docs.size(), 3u);
  // The name and context_path keep the spelling of the source file. Only the staged name is
  // changed: the space and both brackets each become an underscore.
  EXPECT_EQ(docs[0], (PromptDraftDoc{"my report (final).md", "attached/my report (final).md", "external",
                                     "4/my_report__final_.md"}));
  // The second file of the same name gets -2 before its extension, and the read below shows that
  // its own content was copied.
  EXPECT_EQ(docs[1].staged_rel, "4/my_report__final_-2.md");
  EXPECT_EQ(vt::read_text(draft_staging_dir(rig.ws(), 4) / "my_report__final_-2.md"), "second");
  // A file inside the workspace is referred to by its relative path, with no staged copy.
  EXPECT_EQ(docs[2], (PromptDraftDoc{"a.rs", "src/a.rs", "workspace", ""}));
  // Images only: the documents are skipped.
  attach_files_to_draft(drafts, rig.ws(), 4, {out / "my report (final).md"}, true);
  EXPECT_EQ(drafts[0].documents.size(), 3u);
  // A sixth document is dropped and ends the call.
  for (int i = 0; i < 4; ++i) vt::write_text(out / ("n" + std::to_string(i) + ".txt"), "n");
  // Three documents are attached already, so n0 and n1 fill the draft to five. n2 is then neither
  // listed nor copied into the folder.
  attach_files_to_draft(drafts, rig.ws(), 4, {out / "n0.txt", out / "n1.txt", out / "n2.txt", out / "n3.txt"}, false);
  EXPECT_EQ(drafts[0].documents.size(), 5u);
  EXPECT_FALSE(stdfs::exists(draft_staging_dir(rig.ws(), 4) / "n2.txt"));
  // No such draft: nothing.
  attach_files_to_draft(drafts, rig.ws(), 99, {out / "n0.txt"}, false);
  EXPECT_FALSE(stdfs::exists(draft_staging_dir(rig.ws(), 99)));
}

TEST(PromptDraftsStaging, AllNamesTakenSkipsTheFileAndOverwritesNothing) {
  DraftsRig rig;
  const stdfs::path out = rig.dir.path() / "out";
  vt::write_text(out / "x.txt", "new");
  const stdfs::path dir = draft_staging_dir(rig.ws(), 2);
  stdfs::create_directories(dir);
  vt::write_text(dir / "x.txt", "old");
  // Together with x.txt this occupies each name up to x-999.txt. Numbering starts at 2 because the
  // first copy has no number.
  for (int n = 2; n <= 999; ++n) vt::write_text(dir / ("x-" + std::to_string(n) + ".txt"), "old");
  std::vector<PromptDraft> drafts(1);
  drafts[0].id = 2;
  attach_files_to_draft(drafts, rig.ws(), 2, {out / "x.txt"}, false);
  EXPECT_TRUE(drafts[0].documents.empty());
  EXPECT_EQ(vt::read_text(dir / "x.txt"), "old");
  EXPECT_EQ(vt::read_text(dir / "x-999.txt"), "old");
}

TEST(PromptDraftsStaging, StagedPathsNeverLeaveTheStagingFolder) {
  DraftsRig rig;
  const stdfs::path dir = draft_staging_dir(rig.ws(), 3);
  stdfs::create_directories(dir);
  // Draft 4 gets a real file, so "4/x" and "3/../4/x" below must be refused for where they lead
  // and not because nothing is there.
  stdfs::create_directories(draft_staging_dir(rig.ws(), 4));
  vt::write_text(dir / "ok.md", "ok");
  vt::write_text(draft_staging_dir(rig.ws(), 4) / "x", "other draft");
  const stdfs::path secret = rig.dir.path() / "secret.txt";
  vt::write_text(secret, "secret");
  // The link has an ordinary name inside the right folder; only its target lies outside.
  stdfs::create_symlink(secret, dir / "link-out");
  EXPECT_TRUE(resolve_staged_document(rig.ws(), 3, "3/ok.md"));
  for (const char* bad : {"../../etc/passwd", "3/../4/x", "/abs", "3/link-out", "4/x", "3/", "3/..", "3/a b"}) {
    EXPECT_FALSE(resolve_staged_document(rig.ws(), 3, bad)) << bad;
    // Removal gets the same paths as the lookup. The checks after the loop show that neither the
    // secret nor the other draft's file was deleted through them.
    remove_staged_document(rig.ws(), 3, bad);
  }
  EXPECT_TRUE(stdfs::exists(secret));
  EXPECT_TRUE(stdfs::exists(draft_staging_dir(rig.ws(), 4) / "x"));
  remove_staged_document(rig.ws(), 3, "3/ok.md");
  EXPECT_FALSE(stdfs::exists(dir / "ok.md"));
  // The folder still holds link-out at this point, so removing it must delete the link and leave
  // its target.
  remove_draft_staging(rig.ws(), 3);
  EXPECT_FALSE(stdfs::exists(dir));
  EXPECT_TRUE(stdfs::exists(secret));

  // A draft-attachments that is a link is neither staged into, read nor swept.
  DraftsRig linked;
  const stdfs::path target = linked.dir.path() / "target";
  stdfs::create_directories(target / "5");
  vt::write_text(target / "5" / "f.txt", "f");
  stdfs::create_directory_symlink(target, draft_attachments_dir(linked.ws()));
  EXPECT_FALSE(resolve_staged_document(linked.ws(), 5, "5/f.txt"));
  (void)load_prompt_drafts(linked.ws(), linked.clock);
  // No drafts file exists here, so the load just above counts folder 5 as unused, and this call
  // names it outright. Both would delete f.txt if they went through the link.
  remove_draft_staging(linked.ws(), 5);
  EXPECT_TRUE(stdfs::exists(target / "5" / "f.txt"));
  vt::write_text(linked.dir.path() / "doc.txt", "d");
  std::vector<PromptDraft> drafts(1);
  drafts[0].id = 6;
  // The document itself could be staged; the linked attachments folder is what stops it. No
  // document is listed and no folder 6 appears behind the link.
  attach_files_to_draft(drafts, linked.ws(), 6, {linked.dir.path() / "doc.txt"}, false);
  EXPECT_TRUE(drafts[0].documents.empty());
  EXPECT_FALSE(stdfs::exists(target / "6"));
}

TEST(PromptDraftsStaging, PicturesBecomePngDataUrls) {
  REQUIRE_PEER("convert");
  DraftsRig rig;
  const stdfs::path pic = rig.dir.path() / "p.jpg";
  platform::ProcessSpec spec;
  spec.argv = {"convert", "-size", "100x50", "xc:red", pic.string()};
  auto r = platform::run_process(spec);
  ASSERT_TRUE(r.ok() && r->success());
  vt::write_text(rig.dir.path() / "broken.png", "not a picture");
  std::vector<PromptDraft> drafts(1);
  drafts[0].id = 1;
  // The broken picture is dropped in spite of its .png name, while the good one, given twice, is
  // kept twice. Pictures are still attached in images-only mode.
  attach_files_to_draft(drafts, rig.ws(), 1, {pic, rig.dir.path() / "broken.png", pic}, true);
  ASSERT_EQ(drafts[0].images.size(), 2u);
  // iVBOR is how the PNG signature begins in base64, so the JPEG was really re-encoded and not
  // just relabelled.
  EXPECT_TRUE(drafts[0].images[0].starts_with("data:image/png;base64,iVBOR"));
}

}  // namespace
}  // namespace vessarin::files
