// Workspace edits applied by the editor over real files in a temporary
// project: one document at once, more through the window and its Apply,
// every failure part-way leaving the files and the tabs as they were, and
// F2's rename from the box to the server's reply.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "editor/editor_support.hpp"
#include "editor/lsp/lsp_client.hpp"
#include "editor/rename_command.hpp"
#include "lsp/file_uri.hpp"
#include "support/files.hpp"
#include "support/wait.hpp"

namespace vessarin::editor {
namespace {

namespace stdfs = std::filesystem;
using testing::EditorRig;
using vessarin::testing::read_text;
using vessarin::testing::wait_until;
using vessarin::testing::write_text;

constexpr const char* kAllow = "Allow create/rename/delete inside this workspace";

Json text_edit(std::uint32_t l0, std::uint32_t c0, std::uint32_t l1, std::uint32_t c1, std::string text) {
  return Json{{"range", {{"start", {{"line", l0}, {"character", c0}}}, {"end", {{"line", l1}, {"character", c1}}}}},
              {"newText", std::move(text)}};
}

std::string uri(const stdfs::path& p) { return lsp::file_uri_from_path(p); }

// "changes" for each file: its first character replaced by `with`.
Json replace_first(const std::vector<stdfs::path>& files, const std::string& with) {
  Json changes = Json::object();
  for (const stdfs::path& f : files) changes[uri(f)] = Json::array({text_edit(0, 0, 0, 1, with)});
  return Json{{"changes", std::move(changes)}};
}

Json rename_op(const stdfs::path& from, const stdfs::path& to, bool overwrite = false) {
  return Json{{"kind", "rename"}, {"oldUri", uri(from)}, {"newUri", uri(to)}, {"options", {{"overwrite", overwrite}}}};
}

void frames(EditorRig& rig, int n = 3) {
  for (int i = 0; i < n; ++i) rig.frame();
}

// Frames until the plan being made and the disk half running have answered.
void settle(EditorRig& rig) {
  ASSERT_TRUE(wait_until([&] {
    rig.frame();
    return !rig.editor().workspace_edit_busy();
  }));
}

void apply_edit(EditorRig& rig, const Json& edit) {
  rig.editor().apply_workspace_edit(edit);
  settle(rig);
}

// A plan applied: a refusal found at once, else how its disk half ended.
std::optional<lsp::WorkspaceEditError> applied(EditorRig& rig, lsp::WorkspaceEditPlan plan) {
  if (auto error = rig.editor().apply_edit_plan(std::move(plan))) return error;
  settle(rig);
  return rig.editor().last_workspace_edit_error;
}

void click_button(EditorRig& rig, const std::string& label) {
  frames(rig);
  const auto& buttons = rig.editor().layout().dialog_buttons;
  const auto it = buttons.find(label);
  ASSERT_NE(it, buttons.end()) << label;
  rig.click(it->second);
  frames(rig, 2);
  settle(rig);
}

TEST(WorkspaceEditApply, OneOpenDocumentAppliesAtOnceInMemory) {
  EditorRig rig;
  rig.open_kept("a.c", "int a;\n");
  frames(rig);
  const stdfs::path a = rig.root() / "a.c";
  apply_edit(rig, replace_first({a}, "I"));
  EXPECT_FALSE(rig.editor().pending_workspace_edit);
  EXPECT_FALSE(rig.editor().edit_message);
  const OpenTab& tab = rig.editor().tabs()[0];
  EXPECT_EQ(tab.file.document.to_utf8(), "Int a;\n");
  EXPECT_TRUE(tab.dirty()) << "an open tab changes in memory only";
  EXPECT_EQ(read_text(a), "int a;\n");
  EXPECT_EQ(tab.file.document.undo_stack().size(), 1u);
  EXPECT_EQ(tab.file.selections.selections.front().head, 1u);
}

TEST(WorkspaceEditApply, TwoDocumentsWaitForTheWindowAndApplyWritesTheClosedOne) {
  EditorRig rig;
  rig.open_kept("a.c", "int a;\n");
  const stdfs::path b = rig.file("lib/b.c", "int b;\n");
  frames(rig);
  const stdfs::path a = rig.root() / "a.c";
  apply_edit(rig, replace_first({a, b}, "I"));
  ASSERT_TRUE(rig.editor().pending_workspace_edit);
  frames(rig);
  const auto& lines = rig.editor().layout().workspace_edit_lines;
  ASSERT_TRUE(lines);
  EXPECT_EQ(*lines, (std::vector<std::string>{a.string() + " (1 edits)", b.string() + " (1 edits)"}));
  EXPECT_EQ(rig.editor().layout().dialog_buttons.count(kAllow), 0u) << "text edits alone show no check box";
  EXPECT_EQ(rig.editor().tabs()[0].file.document.to_utf8(), "int a;\n") << "nothing before Apply";
  click_button(rig, "Apply");
  EXPECT_FALSE(rig.editor().pending_workspace_edit);
  EXPECT_EQ(rig.editor().tabs()[0].file.document.to_utf8(), "Int a;\n");
  EXPECT_EQ(read_text(a), "int a;\n");
  EXPECT_EQ(read_text(b), "Int b;\n");
  EXPECT_FALSE(rig.editor().edit_message);
}

TEST(WorkspaceEditApply, CancelDropsThePlanAndChangesNothing) {
  EditorRig rig;
  const stdfs::path a = rig.file("a.c", "int a;\n");
  const stdfs::path b = rig.file("b.c", "int b;\n");
  frames(rig);
  apply_edit(rig, replace_first({a, b}, "I"));
  click_button(rig, "Cancel");
  EXPECT_FALSE(rig.editor().pending_workspace_edit);
  EXPECT_EQ(read_text(a), "int a;\n");
  EXPECT_EQ(read_text(b), "int b;\n");
}

TEST(WorkspaceEditApply, EscapeDismissesTheWindowAsCancel) {
  EditorRig rig;
  const stdfs::path a = rig.file("a.c", "int a;\n");
  const stdfs::path b = rig.file("b.c", "int b;\n");
  frames(rig);
  apply_edit(rig, replace_first({a, b}, "I"));
  frames(rig);
  rig.ui().key(ui::Key::Escape);
  frames(rig);
  EXPECT_FALSE(rig.editor().pending_workspace_edit);
  EXPECT_FALSE(rig.editor().layout().workspace_edit_lines);
  EXPECT_EQ(read_text(a), "int a;\n");
}

// Five closed files and one open tab; the disk step at `k` finds its file
// changed since the plan was made.
TEST(WorkspaceEditApply, AFailureAtEachDiskStepLeavesFilesAndTabsAsTheyWere) {
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    EditorRig rig;
    rig.open_kept("open.c", "int o;\n");
    std::vector<stdfs::path> files{rig.root() / "open.c"};
    for (int i = 0; i < 5; ++i) files.push_back(rig.file("f" + std::to_string(i) + ".c", "int f;\n"));
    frames(rig);
    apply_edit(rig, replace_first(files, "X"));
    ASSERT_TRUE(rig.editor().pending_workspace_edit);
    write_text(files[1 + k], "changed elsewhere\n");
    click_button(rig, "Apply");
    ASSERT_TRUE(rig.editor().edit_message);
    EXPECT_EQ(*rig.editor().edit_message, "disk conflict");
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(read_text(files[1 + i]), i == k ? "changed elsewhere\n" : "int f;\n") << i;
    }
    const OpenTab& tab = rig.editor().tabs()[0];
    EXPECT_EQ(tab.file.document.to_utf8(), "int o;\n");
    EXPECT_FALSE(tab.dirty());
  }
}

TEST(WorkspaceEditApply, ARenameOntoAnExistingFileWithoutOverwriteUndoesTheWrites) {
  EditorRig rig;
  const stdfs::path a = rig.file("a.c", "int a;\n");
  const stdfs::path old_name = rig.file("old.c", "old\n");
  const stdfs::path taken = rig.file("taken.c", "taken\n");
  frames(rig);
  Json edit{{"documentChanges",
             Json::array({Json{{"textDocument", {{"uri", uri(a)}, {"version", nullptr}}},
                               {"edits", Json::array({text_edit(0, 0, 0, 3, "long")})}},
                          rename_op(old_name, taken)})}};
  apply_edit(rig, edit);
  ASSERT_TRUE(rig.editor().pending_workspace_edit);
  frames(rig);
  ASSERT_EQ(rig.editor().layout().dialog_buttons.count(kAllow), 1u);
  EXPECT_FALSE(rig.editor().allow_file_operations);
  // With the box off file operations are refused outright.
  click_button(rig, "Apply");
  ASSERT_TRUE(rig.editor().edit_message);
  EXPECT_EQ(*rig.editor().edit_message, "file operation outside workspace");
  EXPECT_EQ(read_text(a), "int a;\n");
  // Again with the box ticked: the rename finds its target taken.
  apply_edit(rig, edit);
  frames(rig);
  EXPECT_FALSE(rig.editor().allow_file_operations) << "the box starts off each time the window opens";
  click_button(rig, kAllow);
  EXPECT_TRUE(rig.editor().allow_file_operations);
  click_button(rig, "Apply");
  ASSERT_TRUE(rig.editor().edit_message);
  EXPECT_EQ(*rig.editor().edit_message, "disk conflict");
  EXPECT_FALSE(rig.editor().allow_file_operations);
  EXPECT_EQ(read_text(a), "int a;\n");
  EXPECT_EQ(read_text(old_name), "old\n");
  EXPECT_EQ(read_text(taken), "taken\n");
}

TEST(WorkspaceEditApply, AnOverwrittenTargetComesBackWhenALaterStepFails) {
  EditorRig rig;
  const stdfs::path from = rig.file("from.c", "from\n");
  const stdfs::path target = rig.file("target.c", "target\n");
  const stdfs::path gone = rig.root() / "never-there.c";
  frames(rig);
  rig.editor().allow_file_operations = true;
  lsp::WorkspaceEditPlan plan;
  plan.file_operations.push_back({lsp::FileOperation::Kind::Rename, from, target, true, false});
  plan.file_operations.push_back({lsp::FileOperation::Kind::Rename, gone, rig.root() / "x.c", false, false});
  const auto error = applied(rig, std::move(plan));
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, lsp::WorkspaceEditError::Io);
  EXPECT_EQ(read_text(from), "from\n");
  EXPECT_EQ(read_text(target), "target\n");
}

constexpr auto kScript = stdfs::perms(0755);

stdfs::perms mode_of(const stdfs::path& p) { return stdfs::status(p).permissions() & stdfs::perms::mask; }

// A later step fails (a rename of a file that is not there) after one that
// deleted, replaced or created a file: what was there comes back with its
// permission bits, and folders made for a created file are gone again,
// deepest first, while a folder that was there before stays.
TEST(WorkspaceEditApply, ARollbackRestoresModesAndRemovesTheFoldersItMade) {
  using Kind = lsp::FileOperation::Kind;
  struct Case {
    const char* name;
    std::vector<lsp::FileOperation> (*steps)(const stdfs::path& root);
    void (*check)(const stdfs::path& root);
  };
  const Case cases[] = {
      {"a deleted script",
       [](const stdfs::path& root) { return std::vector<lsp::FileOperation>{{Kind::Delete, root / "run.sh"}}; },
       [](const stdfs::path& root) {
         EXPECT_EQ(read_text(root / "run.sh"), "#!/bin/sh\n");
         EXPECT_EQ(mode_of(root / "run.sh"), kScript);
       }},
      {"a script replaced by a rename",
       [](const stdfs::path& root) {
         return std::vector<lsp::FileOperation>{{Kind::Rename, root / "other.c", root / "run.sh", true}};
       },
       [](const stdfs::path& root) {
         EXPECT_EQ(read_text(root / "run.sh"), "#!/bin/sh\n");
         EXPECT_EQ(mode_of(root / "run.sh"), kScript);
         EXPECT_EQ(read_text(root / "other.c"), "other\n");
       }},
      {"a file created under new folders",
       [](const stdfs::path& root) { return std::vector<lsp::FileOperation>{{Kind::Create, root / "a/b/new.c"}}; },
       [](const stdfs::path& root) { EXPECT_FALSE(stdfs::exists(root / "a")); }},
      {"two files created under new folders and one that was there",
       [](const stdfs::path& root) {
         return std::vector<lsp::FileOperation>{{Kind::Create, root / "a/b/one.c"},
                                                {Kind::Create, root / "a/c/two.c"},
                                                {Kind::Create, root / "kept/d/three.c"}};
       },
       [](const stdfs::path& root) {
         EXPECT_FALSE(stdfs::exists(root / "a"));
         EXPECT_TRUE(stdfs::is_directory(root / "kept"));
         EXPECT_FALSE(stdfs::exists(root / "kept/d"));
         EXPECT_EQ(read_text(root / "kept/there.c"), "there\n");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditorRig rig;
    const stdfs::path script = rig.file("run.sh", "#!/bin/sh\n");
    stdfs::permissions(script, kScript);
    rig.file("other.c", "other\n");
    rig.file("kept/there.c", "there\n");
    frames(rig);
    rig.editor().allow_file_operations = true;
    lsp::WorkspaceEditPlan plan;
    plan.file_operations = c.steps(rig.root());
    plan.file_operations.push_back({Kind::Rename, rig.root() / "never-there.c", rig.root() / "x.c"});
    const auto error = applied(rig, std::move(plan));
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, lsp::WorkspaceEditError::Io);
    EXPECT_TRUE(rig.editor().rollback_problems.empty()) << rig.editor().rollback_problems.front();
    c.check(rig.root());
  }
}

TEST(WorkspaceEditApply, DeleteRemovesALinkNotItsTargetAndAFolderIsRefusedFirst) {
  EditorRig rig;
  const stdfs::path real = rig.file("real.c", "real\n");
  const stdfs::path link = rig.root() / "link.c";
  stdfs::create_symlink(real, link);
  stdfs::create_directories(rig.root() / "folder");
  const stdfs::path a = rig.file("a.c", "int a;\n");
  frames(rig);
  {
    Json edit{{"documentChanges", Json::array({Json{{"kind", "delete"}, {"uri", uri(link)}}})}};
    apply_edit(rig, edit);
    ASSERT_TRUE(rig.editor().pending_workspace_edit);
    lsp::WorkspaceEditPlan plan = std::move(*rig.editor().pending_workspace_edit);
    rig.editor().pending_workspace_edit.reset();
    rig.editor().allow_file_operations = true;
    EXPECT_FALSE(applied(rig, std::move(plan)));
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(link)));
    EXPECT_EQ(read_text(real), "real\n");
  }
  {
    Json edit{{"documentChanges",
               Json::array({Json{{"textDocument", {{"uri", uri(a)}}}, {"edits", Json::array({text_edit(0, 0, 0, 1, "I")})}},
                            Json{{"kind", "delete"}, {"uri", uri(rig.root() / "folder")}}})}};
    apply_edit(rig, edit);
    ASSERT_TRUE(rig.editor().pending_workspace_edit);
    lsp::WorkspaceEditPlan plan = std::move(*rig.editor().pending_workspace_edit);
    rig.editor().allow_file_operations = true;
    const auto error = applied(rig, std::move(plan));
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, lsp::WorkspaceEditError::Io);
    EXPECT_EQ(read_text(a), "int a;\n");
    EXPECT_TRUE(stdfs::is_directory(rig.root() / "folder"));
  }
}

TEST(WorkspaceEditApply, ARenamedOpenFilesTabShowsItsNewPathAndItsServerIsToldBoth) {
  EditorRig rig;
  lsp::LspInbox inbox = make_channel<lsp::LspCommand>();
  LspClient& client = rig.editor().lsp_client();
  client.worker_config.server_override = lsp::LspWorkerConfig::ServerOverride{"/nonexistent/server", {}};
  client.command_sender = inbox;
  client.event_receiver = make_channel<lsp::LspEvent>();
  rig.open_kept("old.c", "int a;\n");
  frames(rig);
  while (inbox->try_recv()) {
  }
  const stdfs::path old_path = rig.root() / "old.c";
  const stdfs::path new_path = rig.root() / "src" / "new.c";
  stdfs::create_directories(new_path.parent_path());
  apply_edit(rig, Json{{"documentChanges", Json::array({rename_op(old_path, new_path)})}});
  frames(rig);
  click_button(rig, kAllow);
  click_button(rig, "Apply");
  EXPECT_FALSE(rig.editor().edit_message);
  EXPECT_FALSE(stdfs::exists(old_path));
  EXPECT_EQ(read_text(new_path), "int a;\n");
  EXPECT_EQ(rig.editor().tabs()[0].file.path, new_path);
  EXPECT_EQ(rig.editor().tabs()[0].view.path, new_path);
  // The new folder's root is looked up on the pool: the open follows its answer.
  std::vector<std::string> closed, opened;
  EXPECT_TRUE(wait_until([&] {
    frames(rig);
    while (auto c = inbox->try_recv()) {
      if (auto* close = std::get_if<lsp::command::DidClose>(&*c)) closed.push_back(close->uri);
      if (auto* open = std::get_if<lsp::command::DidOpen>(&*c)) opened.push_back(open->uri);
    }
    return !opened.empty();
  }));
  EXPECT_EQ(closed, std::vector<std::string>{uri(old_path)});
  EXPECT_EQ(opened, std::vector<std::string>{uri(new_path)});
}

TEST(WorkspaceEditApply, AFileOpenedAndChangedSinceThePlanIsStale) {
  EditorRig rig;
  const stdfs::path a = rig.file("a.c", "int a;\n");
  const stdfs::path b = rig.file("b.c", "int b;\n");
  frames(rig);
  apply_edit(rig, replace_first({a, b}, "I"));
  ASSERT_TRUE(rig.editor().pending_workspace_edit);
  rig.open_file(a);
  rig.editor().tabs()[0].file.document.insert(0, "//");
  click_button(rig, "Apply");
  ASSERT_TRUE(rig.editor().edit_message);
  EXPECT_EQ(*rig.editor().edit_message, "stale document version");
  EXPECT_EQ(read_text(b), "int b;\n");
  EXPECT_EQ(rig.editor().tabs()[0].file.document.to_utf8(), "//int a;\n");
}

TEST(WorkspaceEditApply, ATabEditedBeforeThePlanAnsweredIsRefusedAsStale) {
  EditorRig rig;
  rig.open_kept("a.c", "int a;\n");
  frames(rig);
  const stdfs::path a = rig.root() / "a.c";
  rig.editor().apply_workspace_edit(replace_first({a}, "I"));
  // Typed into before any frame could take the plan's answer.
  rig.editor().tabs()[0].file.document.insert(0, "//");
  settle(rig);
  ASSERT_TRUE(rig.editor().edit_message);
  EXPECT_EQ(*rig.editor().edit_message, "stale document version");
  EXPECT_EQ(rig.editor().tabs()[0].file.document.to_utf8(), "//int a;\n");
}

// While the closed files are written the tabs the plan changes take no
// keys; one closed meanwhile cannot take its part, so the written files
// are put back.
TEST(WorkspaceEditApply, TheChangedTabsAreHeldUntilTheDiskHalfAnswersAndAClosedOneUndoesIt) {
  for (const bool close : {false, true}) {
    SCOPED_TRACE(close);
    EditorRig rig;
    rig.open_kept("a.c", "int a;\n");
    const stdfs::path b = rig.file("b.c", "int b;\n");
    frames(rig);
    const stdfs::path a = rig.root() / "a.c";
    apply_edit(rig, replace_first({a, b}, "I"));
    ASSERT_TRUE(rig.editor().pending_workspace_edit);
    lsp::WorkspaceEditPlan plan = std::move(*rig.editor().pending_workspace_edit);
    rig.editor().pending_workspace_edit.reset();
    ASSERT_FALSE(rig.editor().apply_edit_plan(std::move(plan)));
    EXPECT_TRUE(rig.editor().workspace_edit_busy());
    EXPECT_TRUE(rig.editor().tabs()[0].file.edit_held);
    if (close) rig.editor().close_tab(0);
    settle(rig);
    if (close) {
      ASSERT_TRUE(rig.editor().edit_message);
      EXPECT_EQ(*rig.editor().edit_message, "stale document version");
      EXPECT_TRUE(wait_until([&] { return read_text(b) == "int b;\n"; })) << read_text(b);
      EXPECT_EQ(read_text(a), "int a;\n");
    } else {
      EXPECT_FALSE(rig.editor().edit_message);
      EXPECT_FALSE(rig.editor().tabs()[0].file.edit_held);
      EXPECT_EQ(rig.editor().tabs()[0].file.document.to_utf8(), "Int a;\n");
      EXPECT_EQ(read_text(b), "Int b;\n");
    }
  }
}

TEST(WorkspaceEditApply, RefusalsSayWhyAndChangeNothing) {
  EditorRig rig;
  const stdfs::path a = rig.file("a.c", "int a;\n");
  frames(rig);
  struct Case {
    Json edit;
    std::string message;
  };
  const std::vector<Case> cases{
      {Json{{"command", "rm"}}, "server command is not executed"},
      {replace_first({rig.root() / ".git" / "hooks" / "pre-commit"}, "#!/bin/sh\n"), "uri outside workspace"},
      {replace_first({rig.root() / ".." / "x.c"}, "x"), "path traversal"},
      {Json{{"changes", {{uri(a), Json::array({text_edit(0, 0, 0, 3, "x"), text_edit(0, 1, 0, 2, "y")})}}}},
       "overlapping edits"},
  };
  for (const Case& c : cases) {
    rig.editor().edit_message.reset();
    apply_edit(rig, c.edit);
    ASSERT_TRUE(rig.editor().edit_message) << c.message;
    EXPECT_EQ(*rig.editor().edit_message, c.message);
    EXPECT_FALSE(rig.editor().pending_workspace_edit);
  }
  EXPECT_EQ(read_text(a), "int a;\n");
  EXPECT_FALSE(stdfs::exists(rig.root() / ".git" / "hooks" / "pre-commit"));
  // The reason stands beside an open text tab until dismissed.
  rig.open_kept("shown.c", "int s;\n");
  click_button(rig, "Edit message Dismiss");
  EXPECT_FALSE(rig.editor().edit_message);
}

TEST(RenameCommand, IdentifierAtTheCaret) {
  const std::vector<std::tuple<std::string, std::size_t, std::string>> cases{
      {"foo bar", 3, "foo"}, {"foo bar", 0, "foo"}, {"foo bar", 5, "bar"}, {"  ", 1, ""}, {"", 0, ""},
      {"a_$1+b", 2, "a_$1"}, {"caf\u00e9x", 2, "caf"}, {"caf\u00e9x", 4, "x"}, {"end", 99, "end"},
  };
  for (const auto& [text, offset, expected] : cases) {
    EXPECT_EQ(identifier_at(Rope::from_utf8(text), offset), expected) << text << " @" << offset;
  }
}

TEST(RenameCommand, F2SendsTheNameAndTheReplyBecomesTheEdit) {
  EditorRig rig;
  lsp::LspInbox inbox = make_channel<lsp::LspCommand>();
  LspClient& client = rig.editor().lsp_client();
  client.worker_config.server_override = lsp::LspWorkerConfig::ServerOverride{"/nonexistent/server", {}};
  client.command_sender = inbox;
  client.event_receiver = make_channel<lsp::LspEvent>();
  rig.open_kept("main.c", "int value;\nint f() { return value; }\n");
  const stdfs::path other = rig.file("other.c", "extern int value;\n");
  frames(rig);
  // On a blank: refused.
  rig.editor().tabs()[0].file.selections.set_caret(10, false);
  rig.ui().key(ui::Key::F2);
  frames(rig, 1);
  EXPECT_FALSE(rig.editor().rename_input);
  EXPECT_EQ(rig.editor().status_text(), "Place the caret on a symbol before renaming.");
  frames(rig, 2);
  rig.editor().tabs()[0].file.selections.set_caret(6, false);
  rig.ui().key(ui::Key::F2);
  frames(rig);
  ASSERT_TRUE(rig.editor().rename_input);
  EXPECT_EQ(*rig.editor().rename_input, "value");
  EXPECT_EQ(rig.editor().status_text(), "Enter a new name, then apply the validated rename.");
  // Typed into the box, which holds the keyboard.
  rig.ui().key(ui::Key::End);
  frames(rig, 1);
  for (int i = 0; i < 5; ++i) {
    rig.ui().key(ui::Key::Backspace);
    frames(rig, 2);
  }
  rig.ui().text("amount");
  frames(rig, 1);
  EXPECT_EQ(*rig.editor().rename_input, "amount");
  click_button(rig, "Rename Apply");
  std::optional<lsp::command::Rename> sent;
  while (auto c = inbox->try_recv()) {
    if (auto* r = std::get_if<lsp::command::Rename>(&*c)) sent = *r;
  }
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->new_name, "amount");
  EXPECT_EQ(sent->line, 0u);
  EXPECT_EQ(sent->character, 6u);
  EXPECT_EQ(rig.editor().status_text(), "Renaming symbol...");
  ASSERT_TRUE(rig.editor().pending_rename);
  // A reply to another request is dropped; the matching one is applied.
  const stdfs::path main_c = rig.root() / "main.c";
  Json edit{{"changes",
             {{uri(main_c), Json::array({text_edit(0, 4, 0, 9, "amount"), text_edit(1, 17, 1, 22, "amount")})},
              {uri(other), Json::array({text_edit(0, 11, 0, 16, "amount")})}}}};
  lsp::event::Rename stale;
  stale.uri = sent->uri;
  stale.request_token = sent->request_token + 100;
  stale.version = sent->version;
  stale.result = std::make_shared<const Json>(edit);
  lsp::event::Rename reply = stale;
  reply.request_token = sent->request_token;
  client.rename_results.push_back(stale);
  frames(rig, 1);
  EXPECT_FALSE(rig.editor().pending_workspace_edit);
  client.rename_results.push_back(reply);
  frames(rig, 1);
  EXPECT_FALSE(rig.editor().rename_input);
  settle(rig);
  EXPECT_EQ(rig.editor().status_text(), "Rename edits are ready to apply.");
  ASSERT_TRUE(rig.editor().pending_workspace_edit);
  click_button(rig, "Apply");
  EXPECT_EQ(rig.editor().tabs()[0].file.document.to_utf8(), "int amount;\nint f() { return amount; }\n");
  EXPECT_EQ(read_text(other), "extern int amount;\n");
}

TEST(CodeActionCommand, CtrlPeriodAsksWithTheDiagnosticsAndAChosenFixApplies) {
  EditorRig rig;
  lsp::LspInbox inbox = make_channel<lsp::LspCommand>();
  LspClient& client = rig.editor().lsp_client();
  client.worker_config.server_override = lsp::LspWorkerConfig::ServerOverride{"/nonexistent/server", {}};
  client.command_sender = inbox;
  client.event_receiver = make_channel<lsp::LspEvent>();
  rig.open_kept("v.c", "int f(int value) { return valeu; }\n");
  frames(rig);
  const stdfs::path file = rig.root() / "v.c";
  lsp::LspDiagnostic d;
  d.uri = uri(file);
  d.message = "use of undeclared identifier 'valeu'";
  d.source = "clang";
  d.range = lsp::LspRange{0, 26, 0, 31};
  d.severity = lsp::DiagnosticSeverity::Error;
  client.diagnostics_by_uri[uri(file)] = PublishedDiagnostics{{d}, std::nullopt};
  while (inbox->try_recv()) {
  }
  rig.ui().key(ui::Key::Period, ui::Mods{.ctrl = true});
  frames(rig, 2);
  std::optional<lsp::command::CodeActions> sent;
  while (auto c = inbox->try_recv()) {
    if (auto* a = std::get_if<lsp::command::CodeActions>(&*c)) sent = *a;
  }
  ASSERT_TRUE(sent);
  EXPECT_EQ(rig.editor().status_text(), "Looking for code actions...");
  ASSERT_EQ(sent->diagnostics.size(), 1u);
  EXPECT_EQ(sent->diagnostics[0]->dump(),
            R"({"range":{"start":{"line":0,"character":26},"end":{"line":0,"character":31}},)"
            R"("message":"use of undeclared identifier 'valeu'","source":"clang","code":null})");
  EXPECT_EQ(sent->only, (std::vector<std::string>{"quickfix", "refactor", "refactor.extract", "refactor.inline",
                                                  "source"}));
  lsp::event::CodeActions reply;
  reply.uri = sent->uri;
  reply.request_token = sent->request_token;
  reply.version = sent->version;
  lsp::LspCodeAction fix;
  fix.title = "change 'valeu' to 'value'";
  fix.kind = "quickfix";
  fix.edit = std::make_shared<const Json>(Json{{"changes", {{uri(file), Json::array({text_edit(0, 26, 0, 31, "value")})}}}});
  lsp::LspCodeAction run;
  run.title = "run it";
  run.command = std::make_shared<const Json>(Json{{"command", "shell.run"}});
  reply.actions = {fix, run};
  client.code_action_results.push_back(reply);
  frames(rig, 2);
  EXPECT_EQ(rig.editor().status_text(), "2 code actions are available below.");
  ASSERT_EQ(rig.editor().code_actions.size(), 2u);
  click_button(rig, "Code action 1");
  ASSERT_TRUE(rig.editor().edit_message);
  EXPECT_EQ(*rig.editor().edit_message, "server command is not executed");
  click_button(rig, "Code action 0");
  EXPECT_FALSE(rig.editor().edit_message);
  EXPECT_EQ(rig.editor().tabs()[0].file.document.to_utf8(), "int f(int value) { return value; }\n");
}

}  // namespace
}  // namespace vessarin::editor
