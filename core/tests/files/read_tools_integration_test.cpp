// Read, ReadImage, ReadExternal and ExternalGlob on real files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>

#include "files/file_tools.hpp"
#include "files/files_test_support.hpp"
#include "tools/base/overflow_store.hpp"

namespace vessarin::files {
namespace {

using testing::TempDir;
using testing::write_text;

Json J(const char* text) { return Json::parse(text); }
Json read_args(const std::string& path) { return Json{{"file_path", path}}; }

class ReadTool : public ::testing::Test {
 protected:
  TempDir ws{"vessarin-ws"};
  TempDir outside{"vessarin-outside"};
  agent::RunContext ctx = testing::context_for(ws.path());
  // Read's cache belongs to the run the call is part of.
  agent::Run run;
  // call is built from ctx and the address of run, so it must be declared after both. Tests that
  // reuse call stay in one run and therefore see the effect of their earlier reads.
  tools::ToolCallContext call{ctx, &run, {}};
};

std::string numbered_file(int lines) {
  std::string text;
  for (int i = 1; i <= lines; ++i) {
    if (i % 100 == 1) {
      text += "pub fn f" + std::to_string(i) + "() {}\n";
    } else {
      text += "    let v" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    }
  }
  return text;
}

TEST_F(ReadTool, NumberedLinesThenIdenticalNotice) {
  write_text(ws / "src/a.rs", "fn main() {\n    println!(\"hi\");\n}\n");
  auto first = read_tool(read_args("src/a.rs"), call);
  ASSERT_TRUE(first.ok) << first.text;
  // Numbers are right-aligned in five columns and followed by a tab. The newline at the end of the
  // file opens a fourth, empty line, which is numbered as well.
  EXPECT_EQ(first.text, "    1\tfn main() {\n    2\t    println!(\"hi\");\n    3\t}\n    4\t");

  auto again = read_tool(read_args("src/a.rs"), call);
  EXPECT_TRUE(again.ok);
  EXPECT_EQ(again.text,
            "Identical to your earlier Read of src/a.rs this run and the file is unchanged \u2014 skipping the re-dump "
            "to save context. Call Read with offset/limit if you need a specific section again.");

  // Another run has its own cache, and a call outside any run has none.
  agent::Run other_run;
  EXPECT_EQ(read_tool(read_args("src/a.rs"), tools::ToolCallContext{ctx, &other_run, {}}).text, first.text);
  // Two rounds are needed: the second would get the short notice if a call without a run kept any
  // cache.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(read_tool(read_args("src/a.rs"), tools::call_context_without_run(ctx)).text, first.text);
  }

  // The path was already read in this run, but its content has changed, so the full text must come
  // back instead of the notice.
  write_text(ws / "src/a.rs", "fn main() {}\n");
  EXPECT_EQ(read_tool(read_args("src/a.rs"), call).text, "    1\tfn main() {}\n    2\t");
}

TEST_F(ReadTool, LongFilePagingFooterOutlineAndCoveredNotice) {
  write_text(ws / "big.rs", numbered_file(5000));
  auto first = read_tool(read_args("big.rs"), call);
  ASSERT_TRUE(first.ok);
  // Without a limit, 2000 lines are shown. The total is 5001 because the empty line after the last
  // newline counts, and the next offset is the last shown line plus one.
  const std::string footer =
      " 2000\t    let v2000 = 2000;\n\n\u2026[showed lines 1-2000 of 5001; call Read again with offset=2001 to "
      "continue]\n\nOutline \u2014 read a section with offset=N:\n      1: pub fn f1() {}\n    101: pub fn f101() {}";
  EXPECT_NE(first.text.find(footer), std::string::npos) << first.text.substr(first.text.size() - 600);
  EXPECT_NE(first.text.find("\n   4901: pub fn f4901() {}"), std::string::npos);
  EXPECT_EQ(first.text.find("more"), std::string::npos);  // 50 declarations: all shown

  auto covered = read_tool(J(R"({"file_path":"big.rs","offset":50,"limit":10})"), call);
  EXPECT_EQ(covered.text,
            "Covered by your earlier Read of big.rs this run with offset=1 and limit=2000; the file is unchanged "
            "\u2014 skipping the re-dump to save context. Continue with offset=2001 if you need later lines. Only pass "
            "fresh: true if this earlier dump was compacted away (once).");

  // This span starts just past the earlier one, so it is shown in full. A later page carries the
  // paging footer but no outline.
  auto next = read_tool(J(R"({"file_path":"big.rs","offset":2001})"), call);
  ASSERT_TRUE(next.ok);
  EXPECT_TRUE(next.text.starts_with(" 2001\t"));
  EXPECT_EQ(next.text.find("Outline"), std::string::npos);
  EXPECT_NE(next.text.find("[showed lines 2001-4000 of 5001; call Read again with offset=4001"), std::string::npos);

  auto past = read_tool(J(R"({"file_path":"big.rs","offset":9000})"), call);
  EXPECT_TRUE(past.ok);
  EXPECT_EQ(past.text, "");
}

TEST_F(ReadTool, FreshRereadOnlyOnce) {
  write_text(ws / "a.txt", "x\n");
  auto fresh = J(R"({"file_path":"a.txt","fresh":true})");
  EXPECT_EQ(read_tool(fresh, call).text, "    1\tx\n    2\t");
  // The second fresh read of the same offset is turned down while the file is unchanged. The
  // suggested offset is 1 + 2000, taken from the default limit even though this file is far
  // shorter.
  EXPECT_EQ(read_tool(fresh, call).text,
            "You already re-read a.txt at offset=1 this run and the file is unchanged. Do not pass fresh:true again "
            "\u2014 that refills context and can crash the run. Continue with offset=2001 (no fresh), or pick a "
            "different span.");
  EXPECT_EQ(read_tool(J(R"({"file_path":"a.txt","offset":2})"), call).text, "    2\t");
}

TEST_F(ReadTool, BadArgumentsAndPaths) {
  write_text(outside / "secret.txt", "outside\n");
  write_text(ws / ".env", "KEY=1\n");
  // The length is given because the bytes include a nul, at which a plain literal would end.
  write_text(ws / "bin.dat", std::string("\xff\xfe\x00x", 4));
  stdfs::create_directories(ws / "dir");
  stdfs::create_directory_symlink(outside.path(), ws / "out");
  stdfs::create_symlink(outside / "secret.txt", ws / "file-link.txt");
  // The link names itself, so resolving anything below it fails with the system's error for too
  // many links.
  stdfs::create_symlink(ws / "loop", ws / "loop");
  // A harmless name for the .env file inside the workspace. The refusal must follow the link to
  // its target, while the message keeps the name that was asked for.
  stdfs::create_symlink(ws / ".env", ws / "notes.txt");
  const std::string parent = ws.path().parent_path().string();
  const std::string out = outside.path().string();

  // Messages are compared whole. Arguments that are an array or a string count as having no keys.
  // The row ending in "2/a" leads to a sibling folder whose path begins with the workspace path as
  // text, so a plain prefix comparison would wrongly let it in. The id_rsa and server.PEM files do
  // not exist, yet they are refused as secrets, so the name is judged before the file is opened,
  // and regardless of case.
  struct Case {
    Json args;
    std::string error;
  } cases[] = {
      {J(R"({"paht":1})"), "Read: missing file_path (received arg keys: [paht])"},
      {J(R"([1,2])"), "Read: missing file_path (received arg keys: [])"},
      {J(R"("a.txt")"), "Read: missing file_path (received arg keys: [])"},
      {J(R"({"file_path":5,"limit":"x"})"), "Read: missing file_path (received arg keys: [file_path, limit])"},
      {read_args("../x"), "Refused: ../x resolves outside the workspace (" + parent + "/x)."},
      {read_args(out + "/secret.txt"),
       "Refused: " + out + "/secret.txt resolves outside the workspace (" + out + "/secret.txt)."},
      {read_args("src/../../" + ws.path().filename().string() + "2/a"),
       "Refused: src/../../" + ws.path().filename().string() + "2/a resolves outside the workspace (" +
           ws.path().string() + "2/a)."},
      {read_args("out/secret.txt"),
       "Refused: out/secret.txt resolves through a link outside the workspace (" + out + "/secret.txt)."},
      {read_args("file-link.txt"),
       "Refused: file-link.txt resolves through a link outside the workspace (" + out + "/secret.txt)."},
      {read_args("loop/x"), "Refused: cannot resolve loop/x safely within the workspace: Too many levels of symbolic links"},
      {read_args(".env"),
       "Read refused: .env looks like a secrets/credentials file, so reading it could leak credentials into the "
       "model context. Ask the operator for any value you need, or reference it via an environment variable "
       "instead."},
      {read_args("notes.txt"),
       "Read refused: notes.txt looks like a secrets/credentials file, so reading it could leak credentials into "
       "the model context. Ask the operator for any value you need, or reference it via an environment variable "
       "instead."},
      {read_args("keys/id_rsa"),
       "Read refused: keys/id_rsa looks like a secrets/credentials file, so reading it could leak credentials into "
       "the model context. Ask the operator for any value you need, or reference it via an environment variable "
       "instead."},
      {read_args("certs/server.PEM"),
       "Read refused: certs/server.PEM looks like a secrets/credentials file, so reading it could leak credentials "
       "into the model context. Ask the operator for any value you need, or reference it via an environment "
       "variable instead."},
      {read_args("bin.dat"), "file is not valid UTF-8 text"},
      {read_args("missing.txt"), "No such file or directory"},
      {read_args("dir"), "Is a directory"},
      {read_args("trh_nope"), "unknown or expired tool-result handle: trh_nope. It is not a workspace file."},
  };
  for (const auto& c : cases) {
    auto r = read_tool(c.args, call);
    EXPECT_FALSE(r.ok) << c.args.dump();
    EXPECT_EQ(r.text, c.error) << c.args.dump();
  }
}

TEST_F(ReadTool, CaseSensitivePaths) {
  write_text(ws / "src/Main.rs", "x\n");
  EXPECT_TRUE(read_tool(read_args("src/Main.rs"), call).ok);
  // Only the case of one letter differs, and the file must be reported as missing even though the
  // exact spelling was just read.
  auto lower = read_tool(read_args("src/main.rs"), call);
  EXPECT_FALSE(lower.ok);
  EXPECT_EQ(lower.text, "No such file or directory");
  // Inside through an absolute path spelled exactly; a differently cased root is another folder.
  EXPECT_TRUE(read_tool(read_args((ws / "src/Main.rs").string()), call).ok);
}

TEST_F(ReadTool, CrlfLinesKeepTheirCarriageReturn) {
  write_text(ws / "w.txt", "a\r\nb\r\n");
  // Lines are split at the newline alone, so the carriage return stays as the last character of
  // each line shown.
  EXPECT_EQ(read_tool(read_args("w.txt"), call).text, "    1\ta\r\n    2\tb\r\n    3\t");
}

TEST_F(ReadTool, ExampleEnvFileIsMasked) {
  // Unlike .env, which is refused outright, the example file can be read. Its key value is
  // replaced, while the harmless DEBUG line stays as it is.
  write_text(ws / ".env.example", "API_KEY = 'abc123def9'\nDEBUG=1\n");
  auto r = read_tool(read_args(".env.example"), call);
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text.find("abc123def9"), std::string::npos);
  EXPECT_NE(r.text.find("[REDACTED]"), std::string::npos);
  EXPECT_NE(r.text.find("DEBUG=1"), std::string::npos);
}

TEST_F(ReadTool, ToolResultHandles) {
  std::string big;
  // The rows add up to 3,090 bytes, and with the empty line after the last newline Read counts 401
  // lines.
  for (int i = 0; i < 400; ++i) big += "row " + std::to_string(i) + "\n";
  // The call returns a notice instead of the text. The stored result is then found through the
  // index, whose id is the handle.
  const std::string notice = tools::spill_tool_result(ws.path(), "Bash", big, 100);
  ASSERT_TRUE(notice.starts_with(tools::kOverflowNoticePrefix));
  const auto index = tools::load_tool_result_index(tools::tool_results_dir(ws.path()));
  ASSERT_EQ(index.size(), 1u);
  const std::string id = index[0].id;

  // A handle may come bare, after "handle:", or in backticks. Json(ref).dump() adds the quotes and
  // escapes. Each call is made outside a run, so the later spellings cannot be answered with an
  // "already read" notice.
  for (const std::string& ref : {id, "handle:" + id, "handle: `" + id + "`"}) {
    auto r = read_tool(J(("{\"file_path\":" + Json(ref).dump() + ",\"limit\":2}").c_str()),
                       tools::call_context_without_run(testing::context_for(ws.path())));
    ASSERT_TRUE(r.ok) << ref << ": " << r.text;
    EXPECT_TRUE(r.text.starts_with("    1\trow 0\n    2\trow 1\n\n\u2026[showed lines 1-2 of 401")) << r.text;
  }
  // Only the stored file is deleted and the index entry stays, so an entry alone must not make a
  // handle valid.
  stdfs::remove(ws.path() / index[0].path);
  EXPECT_EQ(read_tool(read_args(id), call).text,
            "unknown or expired tool-result handle: " + id + ". It is not a workspace file.");
}

TEST_F(ReadTool, ProactiveRecallOnFirstRead) {
  write_text(ws / "src/lib.rs", "x\n");
  write_text(ws / ".vessarin/brain/memories.json", R"({"schemaVersion":1,"memories":[
    {"id":"m1","kind":"lesson","status":"active","text":"t1","summary":"  Keep lib small  ","relatedFiles":["src/LIB.rs"],"recallCount":2,"updatedAt":"2024-01-01"},
    {"id":"m2","kind":"warning","status":"active","text":"  Careful with lib  ","summary":"","relatedFiles":["other/lib.rs"],"recallCount":5,"updatedAt":"2024-01-01"},
    {"id":"m3","kind":"event","status":"active","text":"ev","relatedFiles":["lib.rs"],"recallCount":9},
    {"id":"m4","kind":"fact","status":"archived","text":"old","relatedFiles":["lib.rs"],"recallCount":9},
    {"id":"m5","kind":"fact","status":"active","text":"unrelated","relatedFiles":["main.rs"],"recallCount":9}]})");
  // m1 matches although the case of its path differs, and m2 by the file name alone, from another
  // folder. m2 has no summary, so its text is used; both are trimmed. The event m3, the archived
  // m4 and m5, which is tied to another file, are left out in spite of their higher counts.
  auto r = read_tool(read_args("src/lib.rs"), call);
  EXPECT_EQ(r.text,
            "    1\tx\n    2\t\n\n\u2014 Proactive recall: 2 prior memories tied to this file \u2014\n- [warning] "
            "Careful with lib (m2)\n- [lesson] Keep lib small (m1)");
  // The recall block comes with the first read of a file; a second read in the same run must not
  // repeat it.
  auto again = read_tool(J(R"({"file_path":"src/lib.rs","offset":2})"), call);
  EXPECT_EQ(again.text, "    2\t");
}

TEST_F(ReadTool, TheGivenMemoryLoaderReplacesTheStoreFile) {
  write_text(ws / "src/lib.rs", "x\n");
  // No memory file is written in this test, so the recalled line can come only from this loader.
  // It ignores the path it is given.
  const ProjectMemoryLoader loader = [](const stdfs::path&) {
    RecallRecord r;
    r.id = "m9";
    r.kind = "lesson";
    r.status = "active";
    r.summary = "From the memory service";
    r.related_files = {"lib.rs"};
    return std::vector<RecallRecord>{r};
  };
  EXPECT_EQ(read_tool(read_args("src/lib.rs"), call, loader).text,
            "    1\tx\n    2\t\n\n\u2014 Proactive recall: 1 prior memory tied to this file \u2014\n- [lesson] From the "
            "memory service (m9)");
}

TEST_F(ReadTool, ReadExternalAndExternalGlob) {
  write_text(outside / "ref.txt", "one\ntwo\n");
  write_text(outside / "keys/server.pem", "k");
  for (int i = 0; i < 250; ++i) {
    char name[32];
    // Three digits with leading zeros make the order by name equal the order by number, which the
    // checks on the first and last match below depend on.
    std::snprintf(name, sizeof name, "src/f%03d.rs", i);
    write_text(outside / name, "x");
  }
  const std::string out = outside.path().string();

  auto r = read_external_tool(read_args(out + "/ref.txt"), ctx);
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, "Read-only external reference: " + out + "/ref.txt\n    1\tone\n    2\ttwo\n    3\t");
  // The path may also be passed as "path" instead of "file_path". The footer names ReadExternal,
  // not Read, as the tool to call again.
  auto paged = read_external_tool(J(("{\"path\":\"" + out + "/ref.txt\",\"limit\":1}").c_str()), ctx);
  EXPECT_EQ(paged.text, "Read-only external reference: " + out +
                            "/ref.txt\n    1\tone\n\n\u2026[showed lines 1-1 of 3; call ReadExternal again with "
                            "offset=2 to continue]");

  // The next calls each fail at a different check: a relative path, a folder, a secret-looking
  // name and no path at all.
  EXPECT_EQ(read_external_tool(read_args("ref.txt"), ctx).text,
            "ReadExternal: path must be absolute so it cannot be confused with a workspace file.");
  EXPECT_EQ(read_external_tool(read_args(out), ctx).text,
            "ReadExternal: " + out + " is not a regular file. Pass a file path, not a folder.");
  EXPECT_EQ(read_external_tool(read_args(out + "/keys/server.pem"), ctx).text,
            "ReadExternal refused: " + out + "/keys/server.pem looks like a secrets/credentials file.");
  EXPECT_EQ(read_external_tool(J("{}"), ctx).text, "ReadExternal: missing file_path (received arg keys: [])");

  auto glob = external_glob_tool(J(("{\"pattern\":\"**/*.rs\",\"path\":\"" + out + "\"}").c_str()), ctx);
  ASSERT_TRUE(glob.ok) << glob.text;
  // Of the 250 matching files the first 200 are listed, f000 to f199, so f200 must not appear.
  EXPECT_TRUE(glob.text.starts_with("Read-only external references under " + out + ":\n" + out + "/src/f000.rs\n"));
  EXPECT_TRUE(glob.text.ends_with(out + "/src/f199.rs"));
  EXPECT_EQ(glob.text.find("f200"), std::string::npos);

  // The one match is withheld, but its count is reported, so the result differs from a pattern
  // that matched nothing at all.
  auto pem = external_glob_tool(J(("{\"pattern\":\"**/*.pem\",\"path\":\"" + out + "\"}").c_str()), ctx);
  EXPECT_EQ(pem.text, "No external files matched **/*.pem under " + out + ". 1 secret-shaped match(es) omitted.");
  EXPECT_EQ(external_glob_tool(J(R"({"path":"/tmp"})"), ctx).text, "ExternalGlob: missing pattern");
  EXPECT_EQ(external_glob_tool(J(R"({"pattern":"*"})"), ctx).text,
            "ExternalGlob: missing path \u2014 pass an absolute local project/folder path.");
  EXPECT_EQ(external_glob_tool(J(("{\"pattern\":\"*\",\"path\":\"" + out + "/ref.txt\"}").c_str()), ctx).text,
            "ExternalGlob: " + out + "/ref.txt is not a folder. Pass the related project directory.");
}

TEST(FileTools, RegisteredUnderTheirCanonicalNames) {
  tools::ToolRegistry registry;
  register_file_tools(registry);
  for (const char* name :
       {"Read", "ReadImage", "ReadExternal", "ExternalGlob", "Write", "Edit", "MultiEdit", "Restore", "ApplyPatch"}) {
    EXPECT_TRUE(registry.handler(name)) << name;
  }
  TempDir ws{"vessarin-reg"};
  write_text(ws / "a.txt", "x\n");
  auto read = registry.handler("Read");
  ASSERT_TRUE(read);
  // A registered handler is called directly, outside a run, to show that the name leads to a
  // working Read and not just to some entry.
  EXPECT_EQ((*read)(read_args("a.txt"), tools::call_context_without_run(testing::context_for(ws.path()))).text, "    1\tx\n    2\t");
  auto docs = registry.docs_path_check();
  ASSERT_TRUE(docs);
  // The star applies to the result of the call, not to docs: the check must return a value and
  // that value must be true.
  EXPECT_TRUE(*docs(ws.path(), "docs/a.md"));
}

TEST(FileWalk, SkipsLinksAndDependencyFolders) {
  TempDir ws{"vessarin-walk"};
  write_text(ws / "a.txt", "");
  write_text(ws / "node_modules/x.js", "");
  write_text(ws / "sub/node_modules/y.js", "");
  // Dependency folders are skipped at the top and deeper down, but only when spelled exactly:
  // Node_Modules is walked like any other folder.
  write_text(ws / "Node_Modules/z.js", "");
  write_text(ws / "sub/b.txt", "");
  stdfs::create_directory_symlink(ws / "sub", ws / "link-dir");
  stdfs::create_symlink(ws / "a.txt", ws / "link.txt");
  auto walk = walk_search_files(ws.path(), ws.path(), 100);
  std::vector<std::string> rels;
  for (const auto& f : walk.files) rels.push_back(f.rel);
  // The walk promises no order here, so the paths are sorted first. Upper case sorts before lower
  // case, which puts Node_Modules in front.
  std::sort(rels.begin(), rels.end());
  EXPECT_EQ(rels, (std::vector<std::string>{"Node_Modules/z.js", "a.txt", "sub/b.txt"}));
  EXPECT_FALSE(walk.capped);

  // With a limit of 0 nothing is returned, and capped tells the caller that files were left out.
  auto capped = walk_search_files(ws.path(), ws.path(), 0);
  EXPECT_TRUE(capped.files.empty());
  EXPECT_TRUE(capped.capped);
  // When the starting point is itself a file, it is returned even with a limit of 0, and its path
  // is still relative to the workspace.
  auto single = walk_search_files(ws.path(), ws / "a.txt", 0);
  ASSERT_EQ(single.files.size(), 1u);
  EXPECT_EQ(single.files[0].rel, "a.txt");
}

}  // namespace
}  // namespace vessarin::files
