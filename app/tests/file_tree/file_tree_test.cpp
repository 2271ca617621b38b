// The tree's rows without a window: flattening under the caps, the status
// letters and their fingerprint, the rows key, reveals, the cache's trimming.
#include "file_tree/file_tree.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::app::file_tree {
namespace {

using ::vessarin::testing::TempDir;
using ::vessarin::testing::write_text;

// Turns rows into short strings and compares whole lists of them. A test lays out real files in a
// temporary folder, opens it as the workspace, changes some state (open folders, lifted caps,
// selection, pending item) and asks rows_for for the rows, giving the status letters and the
// prefix of their paths by hand. The tree keeps the listings it has read and the rows it built, so
// the tests call refresh after a change on disk. The counters in stats tell a rebuilt list from a
// reused one.
std::string describe_row(const TreeRow& row) {
  // One space per level of depth, so an open folder a inside src reads " a/-" and a closed one "
  // a/+".
  if (const auto* d = std::get_if<DirRow>(&row)) return std::string(d->depth, ' ') + d->name + (d->expanded ? "/-" : "/+");
  if (const auto* f = std::get_if<FileRow>(&row)) {
    std::string s = std::string(f->depth, ' ') + f->name;
    // The ignored flag is not part of the text, so a test of dimming has to read the row itself.
    if (f->letter) s += " " + std::string(1, static_cast<char>(f->letter));
    return s;
  }
  if (const auto* n = std::get_if<NewItemRow>(&row)) return std::string(n->depth, ' ') + (n->is_folder ? "<new folder>" : "<new file>");
  if (const auto* u = std::get_if<UnreadableRow>(&row)) return std::string(u->depth, ' ') + "(unreadable)";
  // The last kind left in the variant; a kind added without its own branch above would make
  // std::get throw here.
  const auto& m = std::get<ShowMoreRow>(row);
  return std::string(m.depth, ' ') + "Show " + std::to_string(m.hidden) + " more";
}

std::vector<std::string> describe(const SharedRows& rows) {
  std::vector<std::string> out;
  for (const TreeRow& r : *rows) out.push_back(describe_row(r));
  return out;
}

void make_files(const stdfs::path& folder, int n) {
  stdfs::create_directories(folder);
  for (int i = 0; i < n; ++i) {
    char name[16];
    // Zero padding makes name order match number order: 501 files run from f0000 to f0500, and a
    // row's index equals its file's number.
    std::snprintf(name, sizeof name, "f%04d", i);
    write_text(folder / name, "");
  }
}

TEST(FileTree, ExpandedFoldersFlattenWithTheirChildren) {
  TempDir dir;
  write_text(dir.path() / "src" / "a" / "b.rs", "");
  write_text(dir.path() / "src" / "main.rs", "");
  write_text(dir.path() / "README.md", "");
  FileTree tree;
  tree.open_workspace(dir.path());
  // By name alone src would follow README.md, so this order also shows that folders come before
  // files.
  EXPECT_EQ(describe(tree.rows_for({}, "")), (std::vector<std::string>{"src/+", "README.md"}));
  tree.toggle(dir.path() / "src");
  EXPECT_EQ(describe(tree.rows_for({}, "")), (std::vector<std::string>{"src/-", " a/+", " main.rs", "README.md"}));
  // A new file appears once the listings are read again; open folders stay open.
  write_text(dir.path() / "src" / "new.rs", "");
  EXPECT_EQ(describe(tree.rows_for({}, "")).size(), 4u);
  tree.refresh();
  EXPECT_EQ(describe(tree.rows_for({}, "")),
            (std::vector<std::string>{"src/-", " a/+", " main.rs", " new.rs", "README.md"}));
  // A folder deleted while open is unreadable after the refresh.
  stdfs::remove_all(dir.path() / "src");
  tree.refresh();
  // The root is listed again as well, so src leaves the rows altogether.
  EXPECT_EQ(describe(tree.rows_for({}, "")), (std::vector<std::string>{"README.md"}));
  // The path stays in the expanded set though the folder is gone; the first toggle takes it out
  // and the second puts it back for the flatten below.
  tree.toggle(dir.path() / "src");  // closed: it was open
  tree.toggle(dir.path() / "src");
  FlattenInput in{dir.path(), nullptr, "", &tree.expanded(), nullptr, std::nullopt};
  DirCache cache;
  // Only the root has a listing, and it still names a folder src. Row 0 is src itself, and row 1
  // stands for the children that cannot be read.
  cache[dir.path()] = std::vector<DirEntry>{{"src", dir.path() / "src", true}};
  EXPECT_EQ(describe_row(flatten_tree(cache, in)[1]), " (unreadable)");
}

TEST(FileTree, AFolderShowsFiveHundredChildrenUntilAskedForAll) {
  TempDir dir;
  make_files(dir.path(), 501);
  FileTree tree;
  tree.open_workspace(dir.path());
  std::vector<std::string> rows = describe(tree.rows_for({}, ""));
  // 500 files and the button row make 501, the same count as all 501 files without a button, so
  // the last row is what tells the two states apart.
  ASSERT_EQ(rows.size(), 501u);
  EXPECT_EQ(rows.back(), "Show 1 more");
  tree.show_all_in(dir.path());
  rows = describe(tree.rows_for({}, ""));
  EXPECT_EQ(rows.size(), 501u);
  EXPECT_EQ(rows.back(), "f0500");
}

TEST(FileTree, TheOverallCapAndAWaitingReveal) {
  struct Case {
    int files;
    std::uint64_t visible;
  };
  for (const Case& c : {Case{499, 499}, Case{500, 500}, Case{501, 500}}) {
    TempDir dir;
    make_files(dir.path(), c.files);
    FileTree tree;
    tree.open_workspace(dir.path());
    // Lifts the folder's own cap and leaves the overall one as the limit: with 501 files row_count
    // is 501 while 500 are visible.
    tree.show_all_in(dir.path());
    (void)tree.rows_for({}, "");
    EXPECT_EQ(tree.stats().row_count, static_cast<std::uint64_t>(c.files));
    EXPECT_EQ(tree.stats().visible_row_count, c.visible);
  }
  TempDir dir;
  make_files(dir.path(), 700);
  FileTree tree;
  tree.open_workspace(dir.path());
  tree.selected() = dir.path() / "f0600";
  tree.reread(dir.path());  // keeps the selection in view: a reveal of it
  (void)tree.rows_for({}, "");
  // The folder's cap still hides f0600, so it has no row. The reveal is not used up by this and
  // waits for a later build.
  EXPECT_FALSE(tree.take_reveal_index());
  tree.show_all_in(dir.path());
  (void)tree.rows_for({}, "");
  EXPECT_FALSE(tree.take_reveal_index());  // row 600 lies beyond the 500 shown
  EXPECT_TRUE(tree.reveal());
  tree.show_all();
  (void)tree.rows_for({}, "");
  // With both caps lifted the row is shown at index 600; taking the index also ends the reveal.
  EXPECT_EQ(tree.take_reveal_index(), std::optional<std::size_t>(600));
  EXPECT_FALSE(tree.reveal());
}

TEST(FileTree, RevealOpensTheFoldersInsideTheRoot) {
  TempDir dir;
  write_text(dir.path() / "src" / "a" / "b.rs", "");
  FileTree tree;
  tree.open_workspace(dir.path() / "src");
  const std::uint64_t before = tree.revision();
  tree.reveal_path(dir.path() / "src" / "a" / "b.rs");
  EXPECT_EQ(tree.revision(), before + 1);
  EXPECT_EQ(tree.selected(), std::optional(dir.path() / "src" / "a" / "b.rs"));
  // The root is in the set too, though it has no row of its own.
  EXPECT_EQ(tree.expanded(), (std::set<stdfs::path>{dir.path() / "src", dir.path() / "src" / "a"}));
  // Each opened folder has its cap lifted, and the overall cap goes too, so the target cannot be
  // left behind a button.
  EXPECT_EQ(tree.show_all_dirs(), tree.expanded());
  EXPECT_TRUE(tree.show_all_rows());
  EXPECT_EQ(describe(tree.rows_for({}, "")), (std::vector<std::string>{"a/-", " b.rs"}));
  EXPECT_EQ(tree.take_reveal_index(), std::optional<std::size_t>(1));
}

TEST(FileTree, BeginCreateNeedsAnExistingFolder) {
  TempDir dir;
  write_text(dir.path() / "file.txt", "");
  FileTree tree;
  tree.open_workspace(dir.path());
  // begin_create returns the error text, or nothing when the item is now pending.
  EXPECT_EQ(tree.begin_create(dir.path() / "file.txt", false),
            std::optional<std::string>("Cannot create here: " + (dir.path() / "file.txt").string()));
  EXPECT_FALSE(tree.creating());
  EXPECT_FALSE(tree.begin_create(dir.path(), true));
  ASSERT_TRUE(tree.creating());
  EXPECT_TRUE(tree.creating()->focus_requested);
  EXPECT_EQ(describe(tree.rows_for({}, "")), (std::vector<std::string>{"<new folder>", "file.txt"}));
  tree.cancel_create();
  EXPECT_EQ(describe(tree.rows_for({}, "")), (std::vector<std::string>{"file.txt"}));
}

TEST(FileTree, ToolbarTarget) {
  TempDir dir;
  write_text(dir.path() / "src" / "x.rs", "");
  FileTree tree;
  tree.open_workspace(dir.path());
  // Nothing selected gives the root, a selected folder gives itself, and a selected file gives the
  // folder holding it.
  EXPECT_EQ(tree.target_folder(), std::optional(dir.path()));
  tree.selected() = dir.path() / "src";
  EXPECT_EQ(tree.target_folder(), std::optional(dir.path() / "src"));
  tree.selected() = dir.path() / "src" / "x.rs";
  EXPECT_EQ(tree.target_folder(), std::optional(dir.path() / "src"));
}

TEST(FileTree, RowsAreReusedUntilTheKeyMoves) {
  TempDir dir;
  write_text(dir.path() / "a.txt", "");
  FileTree tree;
  tree.open_workspace(dir.path());
  StatusLetters letters{{"a.txt", U'M'}};
  // Holding the first rows keeps their address from being used again, so equal pointers below do
  // mean the same list.
  const SharedRows first = tree.rows_for(letters, "");
  EXPECT_EQ(tree.rows_for(letters, "").get(), first.get());
  EXPECT_EQ(tree.stats().reused_count, 1u);
  EXPECT_EQ(tree.stats().rebuilt_count, 1u);
  letters["a.txt"] = U'A';
  EXPECT_EQ(describe(tree.rows_for(letters, "")), (std::vector<std::string>{"a.txt A"}));
  EXPECT_EQ(tree.stats().rebuilt_count, 2u);
}

TEST(FileTree, StatusLettersInTheirOrderAndTheFingerprint) {
  git::GitStatusSnapshot s;
  // x.txt is both ignored and staged, both.txt both staged and conflicted: the staged M beats I,
  // and the conflict's ! beats A.
  s.ignored = {"build/", "x.txt"};
  s.staged = {{.path = "x.txt", .index = 'M'}, {.path = "both.txt", .index = 'A'}};
  s.untracked = {{.path = "new.txt", .index = '?', .working_tree = '?'}};
  s.unstaged = {{.path = "q.txt", .working_tree = '?'}, {.path = "d.txt", .working_tree = 'D'}};
  s.conflicted = {{.path = "both.txt", .index = 'U', .working_tree = 'U'}};
  const StatusLetters letters = build_status_letters(s);
  // The ignored folder's trailing slash is gone from its key, and '?' reads U from either list.
  EXPECT_EQ(letters, (StatusLetters{{"build", U'I'}, {"x.txt", U'M'}, {"both.txt", U'!'},
                                    {"new.txt", U'U'}, {"q.txt", U'U'}, {"d.txt", U'D'}}));
  git::GitStatusSnapshot reordered = s;
  std::swap(reordered.unstaged[0], reordered.unstaged[1]);
  std::swap(reordered.staged[0], reordered.staged[1]);
  EXPECT_EQ(status_fingerprint(build_status_letters(reordered)), status_fingerprint(letters));
  StatusLetters changed = letters;
  changed["d.txt"] = U'M';
  EXPECT_NE(status_fingerprint(changed), status_fingerprint(letters));
  EXPECT_NE(status_fingerprint({}), status_fingerprint(letters));
}

TEST(FileTree, IgnoredFoldersDimTheirFilesAndTheWorkspaceMayLieBelowTheTop) {
  TempDir dir;
  write_text(dir.path() / "build" / "out.o", "");
  write_text(dir.path() / "main.rs", "");
  FileTree tree;
  tree.open_workspace(dir.path());
  tree.toggle(dir.path() / "build");
  // Paths as git names them from a top one folder up.
  const StatusLetters letters{{"ws/build", U'I'}, {"ws/main.rs", U'M'}};
  EXPECT_EQ(describe(tree.rows_for(letters, "ws/")), (std::vector<std::string>{"build/-", " out.o I", "main.rs M"}));
  const auto& rows = *tree.rows_for(letters, "ws/");
  EXPECT_TRUE(std::get<DirRow>(rows[0]).ignored);
  EXPECT_TRUE(std::get<FileRow>(rows[1]).ignored);
  EXPECT_EQ(std::get<FileRow>(rows[1]).rel, "build/out.o");
  // Without letters (no repository) nothing is ignored.
  tree.refresh();
  EXPECT_EQ(describe(tree.rows_for({}, "")), (std::vector<std::string>{"build/-", " out.o", "main.rs"}));
  EXPECT_EQ(status_prefix_of(dir.path(), dir.path().parent_path()), dir.path().filename().string() + "/");
  EXPECT_EQ(status_prefix_of(dir.path(), dir.path()), "");
  EXPECT_EQ(status_prefix_of(dir.path(), {}), "");
}

TEST(FileTree, SurplusListingsAreTrimmedKeepingTheRootAndOpenFolders) {
  TempDir dir;
  FileTree tree;
  tree.open_workspace(dir.path());
  // Empty listings go straight into the cache, with no such folders on disk: 599 and the root make
  // 600.
  for (int i = 0; i < 599; ++i) tree.dir_cache()[dir.path() / ("d" + std::to_string(i))] = std::vector<DirEntry>{};
  tree.dir_cache()[dir.path()] = std::vector<DirEntry>{};
  // Opens d0, d7 and so on up to d133, so the listings that must stay are scattered among those
  // that may go.
  for (int i = 0; i < 20; ++i) tree.toggle(dir.path() / ("d" + std::to_string(i * 7)));
  tree.trim_cache();
  EXPECT_EQ(tree.dir_cache().size(), kMaxCachedListings);
  EXPECT_TRUE(tree.dir_cache().contains(dir.path()));
  for (const stdfs::path& open : tree.expanded()) EXPECT_TRUE(tree.dir_cache().contains(open)) << open;
}

TEST(FileTree, TenThousandFilesShowFiveHundred) {
  TempDir dir;
  make_files(dir.path(), 10000);
  FileTree tree;
  tree.open_workspace(dir.path());
  // The row list stays short for a large folder: 500 files and one button for the other 9500.
  const std::vector<std::string> rows = describe(tree.rows_for({}, ""));
  ASSERT_EQ(rows.size(), 501u);
  EXPECT_EQ(rows.back(), "Show 9500 more");
}

}  // namespace
}  // namespace vessarin::app::file_tree
