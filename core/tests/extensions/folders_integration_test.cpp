// Extension folders: scopes, slugs, install sources, the starter manifest
// and new extensions on disk.
#include "extensions/folders.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "extensions/manifest.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"
#include "util/fs.hpp"

namespace vessarin::extensions {
namespace {

namespace stdfs = std::filesystem;

// Makes the missing parent folders first, since an ofstream does not create them and would write
// nothing without an error.
void put_extra_file(const stdfs::path& file) {
  stdfs::create_directories(file.parent_path());
  std::ofstream(file) << "kept";
}

// Pins both sides of each limit: 64 characters pass and 65 do not, a digit may come first, and a
// hyphen may only stand singly between other characters. So "ship-check" passes, while "-x", "x-"
// and "a--b" fail.
TEST(ExtensionFolders, SlugRule) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"ship-check", true}, {"a", true},        {std::string(64, 'a'), true}, {std::string(65, 'a'), false},
      {"Ship", false},      {"-x", false},      {"x-", false},                {"a--b", false},
      {"", false},          {"a_b", false},     {"9lives", true}};
  for (const auto& [slug, valid] : cases) EXPECT_EQ(is_valid_slug(slug), valid) << slug;
}

TEST(ExtensionFolders, ScopesPickAndCreateTheirFolder) {
  vessarin::testing::TempDir dir;
  const stdfs::path ws = dir.path() / "ws";
  const stdfs::path global = dir.path() / "user" / "extensions";
  // The scope is trimmed and its case ignored, so " Global " picks the global folder. Resolving
  // also creates that folder, as the next check shows.
  EXPECT_EQ(*resolve_extension_dir(ws, global, " Global "), global);
  EXPECT_TRUE(stdfs::is_directory(global));
  EXPECT_EQ(*resolve_extension_dir(ws, global, "PROJECT"), ws / ".vessarin" / "extensions");
  // An empty scope means the project.
  EXPECT_EQ(*resolve_extension_dir(ws, global, ""), ws / ".vessarin" / "extensions");
  EXPECT_EQ(resolve_extension_dir(ws, global, "team").error().message,
            "scope must be \"project\" or \"global\" (got team)");
  EXPECT_EQ(resolve_extension_dir(ws, std::nullopt, "global").error().message,
            "ExtCreate: no global extensions directory");
  // A regular file used as the workspace cannot hold folders, so creating the extensions folder
  // must fail. Only the start of the message is compared, because the rest depends on the path and
  // the system's error.
  std::ofstream(dir.path() / "blocker") << "x";
  EXPECT_EQ(resolve_extension_dir(dir.path() / "blocker", global, "project").error().message.rfind("cannot create ", 0),
            0u);
}

TEST(ExtensionFolders, InstallSourcesAreZipFilesOrManifestFolders) {
  vessarin::testing::TempDir dir;
  // The ending is matched without regard to case, and the content is not examined at this stage:
  // plain text is accepted here.
  std::ofstream(dir.path() / "pack.ZIP") << "not looked at";
  // A folder whose name ends in .zip is not taken as a pack. It is treated as a manifest folder
  // and turned down for having no extension.json.
  stdfs::create_directories(dir.path() / "folder.zip");
  stdfs::create_directories(dir.path() / "ext");
  std::ofstream(dir.path() / "ext" / "extension.json") << "{}";
  // A relative source is resolved against the first argument, while an absolute one is used as it
  // stands.
  EXPECT_EQ(*resolve_install_source(dir.path(), "pack.ZIP"), dir.path() / "pack.ZIP");
  EXPECT_EQ(*resolve_install_source(dir.path(), (dir.path() / "ext").string()), dir.path() / "ext");
  EXPECT_EQ(resolve_install_source(dir.path(), "folder.zip").error().message,
            "ExtInstall: " + (dir.path() / "folder.zip").string() +
                " has no extension.json (and is not a .zip share-pack)");
  EXPECT_FALSE(resolve_install_source(dir.path(), "missing"));
}

TEST(ExtensionFolders, StarterParsesBackWithAPanelAndADockable) {
  // The spaces around the name are kept in both the manifest and the panel title, and the empty
  // description is replaced by a default sentence.
  const std::string text = starter_manifest_text("dev.local.my-tool", " My Tool ", "");
  Result<Manifest> m = parse_manifest(text);
  ASSERT_TRUE(m) << m.error().message;
  EXPECT_EQ(m->name, " My Tool ");
  EXPECT_EQ(m->description, "Starter extension. Edit extension.json and Reload.");
  ASSERT_EQ(m->views.size(), 2u);
  EXPECT_EQ(m->views[0].placement, ViewPlacement::Panel);
  EXPECT_EQ(m->views[1].placement, ViewPlacement::Dock);
  EXPECT_EQ(m->views[0].title, " My Tool ");
  // The first 32 characters cover the opening brace, the whole id line and one space of the next
  // line. They pin the id as the first key, the two-space indent and the line breaks.
  EXPECT_EQ(text.substr(0, 32), "{\n  \"id\": \"dev.local.my-tool\",\n ");
  // A name made only of spaces falls back to the id.
  EXPECT_EQ(parse_manifest(starter_manifest_text("dev.local.x", "  ", "d"))->name, "dev.local.x");
}

TEST(ExtensionFolders, CreateWritesTheStarterOnceAndNamesUntitledFreely) {
  vessarin::testing::TempDir dir;
  const stdfs::path root = dir.path() / "exts";
  // The root does not exist yet, so this also covers making it along with the extension's folder.
  Result<stdfs::path> made = create_extension(root, "my-tool", "My Tool", "does things");
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(*made, root / "my-tool");
  // The id is derived from the slug: "my-tool" becomes "dev.local.my-tool".
  EXPECT_EQ(parse_manifest(*fs::read_file(root / "my-tool" / "extension.json"))->id, "dev.local.my-tool");
  EXPECT_EQ(create_extension(root, "my-tool", "", "").error().message, "extension folder `my-tool` already exists");
  // A plain file with the wanted name blocks creation just as a folder does, with the same
  // message.
  std::ofstream(root / "plain") << "x";
  EXPECT_EQ(create_extension(root, "plain", "", "").error().message, "extension folder `plain` already exists");
  EXPECT_EQ(create_extension(root, "a--b", "", "").error().message,
            "slug must be lowercase letters, digits, and hyphens (e.g. `ship-check`)");
  // The bare name is tried first and numbering starts at 2. With a folder "untitled" and a file
  // "untitled-2" in place, the next free name is "untitled-3", so files count as taken too.
  EXPECT_EQ(next_untitled_slug(root), "untitled");
  stdfs::create_directories(root / "untitled");
  std::ofstream(root / "untitled-2") << "x";
  EXPECT_EQ(next_untitled_slug(root), "untitled-3");
}

}  // namespace
}  // namespace vessarin::extensions

namespace vessarin::extensions {
namespace {

TEST(ExtensionSamples, WrittenAsTheGoldenTextsAndParse) {
  vessarin::testing::TempDir dir;
  const stdfs::path root = dir.path() / "exts";
  // Put there before the first install, so both installs meet a folder that already holds a
  // foreign file.
  put_extra_file(root / "sample" / "notes.txt");
  ASSERT_TRUE(install_samples(root));
  ASSERT_TRUE(install_samples(root));  // twice: replaced, other files kept
  const stdfs::path golden = vessarin::testing::source_dir() / "core/tests/extensions/golden";
  // Each pair names the installed folder and its golden file, which differ for the first sample:
  // folder "sample" is compared with hello.json.
  for (const auto& [folder, file] : {std::pair{"sample", "hello.json"}, std::pair{"pulse", "pulse.json"}}) {
    // cmp -s prints nothing and exits with 0 only when both files are equal byte for byte. The
    // single quotes keep paths with spaces in one piece.
    const std::string cmp = "cmp -s '" + (root / folder / "extension.json").string() + "' '" + (golden / file).string() + "'";
    EXPECT_EQ(std::system(cmp.c_str()), 0) << folder;
    Result<Manifest> m = parse_manifest(*fs::read_file(root / folder / "extension.json"));
    EXPECT_TRUE(m) << (m ? "" : m.error().message);
  }
  // The exact byte counts make any edit to a sample text show up here, so a deliberate change must
  // update the number as well as the golden file.
  EXPECT_EQ(hello_sample_manifest().size(), 763u);
  EXPECT_EQ(pulse_sample_manifest().size(), 1826u);
  EXPECT_TRUE(stdfs::exists(root / "sample" / "notes.txt"));
  EXPECT_EQ(parse_manifest(hello_sample_manifest())->id, "dev.vessarin.hello");
  EXPECT_EQ(parse_manifest(pulse_sample_manifest())->id, "dev.vessarin.pulse");
}

}  // namespace
}  // namespace vessarin::extensions
